#pragma once
// Rows of a table as the engine's SELECT returns them and as the extractor decodes them, in one
// comparable text form: each value cast to text by the engine, escaped alike on both sides, one
// string a row with the cells apart; NULL has a mark of its own.

#include <string>
#include <vector>

namespace morvane::test {

extern const std::string kCellSep, kNullCell;

struct TEngineColumn {
    std::string Name;
    std::string Cast = "VARCHAR(8000)"; // what the engine casts the value to
    bool Float = false;                 // compared as numbers: the engine prints its own digits
    int Binary = 0;                     // a binary value of up to this many bytes, byte by byte
};

// The table's rows from the engine, on a database it may write to (its reads clean old versions
// away), in the order of their keys.
std::vector<std::vector<std::string>> EngineRows(const std::string& database, const std::string& table,
                                                 const std::vector<TEngineColumn>& columns);
// The extractor's rows of the table, in file order (by its stored formats, else by those its
// metadata makes, as for the system relations); problems it reported are added to problems.
std::vector<std::vector<std::string>> ExtractedRows(const std::string& database, const std::string& table,
                                                    std::vector<std::string>* problems = nullptr);
// The columns of the table as the extractor names them, typed for the comparison; arrays, which
// the engine cannot cast to text, are left out (with their index in skipped).
std::vector<TEngineColumn> ExtractedColumns(const std::string& database, const std::string& table,
                                            std::vector<size_t>* skipped = nullptr);
// Both sides as sorted lists of rows, floats rounded alike, the skipped columns removed from ours.
void ExpectSameRows(std::vector<std::vector<std::string>> ours, std::vector<std::vector<std::string>> engine,
                    const std::vector<TEngineColumn>& columns, const std::vector<size_t>& skipped,
                    const std::string& what);

} // namespace morvane::test
