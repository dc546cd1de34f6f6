#pragma once
// The record stencil and the result table it owns: the columns a list of field definitions
// calls for, and the rows an extraction puts in them.

#include "records/Extractor.h"
#include "records/uIBFieldDefs.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// An in-memory table of columns defined at run time. A cell keeps its text and what kind of
// value it is, so a NULL stays apart from an empty text and exports can type their columns.
class TRecordTable {
  public:
    // A column of text (up to 255 characters, as an SQL export declares it).
    void AddColumn(const std::string& name);
    // A column typed as a relation's field.
    void AddColumn(const TExtractColumn& column) { FColumns.push_back(column); }
    // Gives a column the type of the field it shows.
    void TypeColumn(size_t i, const TFieldDesc& desc);
    void Open() { FOpen = true; }
    bool IsOpen() const { return FOpen; }
    size_t ColumnCount() const { return FColumns.size(); }
    const std::string& ColumnName(size_t i) const { return FColumns[i].Name; }
    const std::vector<TExtractColumn>& Columns() const { return FColumns; }

    // A row of texts, one per column; missing ones are NULL.
    void AppendRow(const std::vector<std::string>& values);
    // A decoded row; its cells fill the columns from the first.
    void AppendRow(const TExtractedRow& row);
    size_t RowCount() const { return FRows.size(); }
    const TExtractedRow& Row(size_t row) const { return FRows[row]; }
    std::string_view Value(size_t row, size_t column) const;
    TValueKind Kind(size_t row, size_t column) const;

    // Iteration as a data set offers it.
    void First() { FCursor = 0; }
    void Next() { ++FCursor; }
    bool Eof() const { return FCursor >= FRows.size(); }
    std::string_view FieldAsText(size_t column) const {
        return Eof() ? std::string_view() : Value(FCursor, column);
    }

    // What the rows are of: a relation's name, for exports that name their table.
    std::string Name;

  private:
    std::vector<TExtractColumn> FColumns;
    std::vector<TExtractedRow> FRows;
    size_t FCursor = 0;
    bool FOpen = false;
};

class TStensil {
  public:
    // The columns Field0 .. FieldN, one more than the longest list has definitions.
    explicit TStensil(std::vector<const TIBFieldDefList*> lists);
    TRecordTable& ResultTable() { return *FTable; }

  private:
    void BuildColumns();

    std::vector<const TIBFieldDefList*> FLists;
    std::unique_ptr<TRecordTable> FTable;
};

// The export line of a row: every value followed by ";", then CR LF.
std::string ExportLine(const TRecordTable& table, size_t row);

// Field definition lists from the relation's stored formats (automatic extraction); a
// position given twice is reported through duplicate and skipped.
class TFieldFormat;
std::vector<std::unique_ptr<TIBFieldDefList>> DefinitionsFromFormats(const TFieldFormat& formats,
                                                                     const std::function<void()>& duplicate);

} // namespace morvane
