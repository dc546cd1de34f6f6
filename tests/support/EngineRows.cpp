/*
 * Puts a table's rows into one text form from two sides so a test can compare them. The engine
 * side runs one isql-fb query per column and frames each cell with markers, so values spanning
 * lines can still be cut out of the output. Columns are joined into rows by position, which
 * depends on every query ordering by RDB$DB_KEY. The extractor side opens the file read-only and
 * escapes each value as the SQL does. ExtractedColumns gives the descriptors that shape both the
 * queries and the normalising in ExpectSameRows, which sorts both sides before comparing.
 */
#include "support/EngineRows.h"

#include "core/Charsets.h"
#include "records/Extractor.h"
#include "records/SystemTables.h"
#include "support/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvane::test {

const std::string kCellSep = "\x01", kNullCell = "\x02";

namespace {

const std::string kEnd = "\x03";

// Mirrors the REPLACE chain in CellQuery, so "a", newline, "b" becomes a, backslash, n, b on both
// sides.
std::string Escape(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The byte values of a binary cell, "0.65.0.66": the engine of these tests has no hex function.
std::string ByteList(const std::string& hex) {
    // Reads two hex digits at a time, so an odd final digit is dropped; stoi throws on anything
    // that is not hex.
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (out.empty() ? "" : ".") + std::to_string(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string RoundedFloat(const std::string& text) {
    char b[64];
    // Six significant digits, so 3.14159265 and 3.1415927 both become 3.14159; stod throws on text
    // that is not a number.
    std::snprintf(b, sizeof b, "%.6g", std::stod(text));
    return b;
}

std::string CellQuery(const TEngineColumn& c) {
    const std::string col = "\"" + c.Name + "\"";
    std::string value = "CAST(" + col + " AS " + c.Cast + ")";
    // Appends '.' and the byte's code for each position up to Binary, each guarded by OCTET_LENGTH
    // so shorter values stop early; FROM 2 drops the leading dot, so with Binary 3 the value AB
    // gives 65.66.
    if (c.Binary) {
        value = "SUBSTRING(''";
        for (int k = 1; k <= c.Binary; ++k)
            value += " || IIF(OCTET_LENGTH(" + col + ") >= " + std::to_string(k) +
                     ", '.' || ASCII_VAL(SUBSTRING(" + col + " FROM " + std::to_string(k) + " FOR 1)), '')";
        // Without this test a NULL would come out as an empty string from the IIF chain, not NULL,
        // and COALESCE would not mark it.
        value = "IIF(" + col + " IS NULL, NULL, " + value + " FROM 2))";
    }
    // The backslash is doubled first, otherwise the backslashes added for LF and CR would be
    // doubled too; NULL becomes ASCII 2, the same as kNullCell.
    return "COALESCE(REPLACE(REPLACE(REPLACE(" + value +
           ", '\\', '\\\\'), ASCII_CHAR(10), '\\n'), ASCII_CHAR(13), '\\r'), ASCII_CHAR(2))";
}

std::vector<std::string> ColumnCells(const std::string& database, const std::string& table,
                                     const TEngineColumn& c) {
    const std::string out =
        RunIsqlOn(database, "SET LIST ON;\nSELECT 'ROW' || ASCII_CHAR(1) || " + CellQuery(c) +
                                " || ASCII_CHAR(3) AS R FROM \"" + table + "\" ORDER BY RDB$DB_KEY;\n");
    std::vector<std::string> cells;
    size_t at = 0;
    while ((at = out.find("ROW" + kCellSep, at)) != std::string::npos) {
        const size_t end = out.find(kEnd, at);
        if (end == std::string::npos) break;
        // The cell starts 4 bytes in, after "ROW" and the separator.
        cells.push_back(out.substr(at + 4, end - at - 4));
        at = end;
    }
    // No cells are accepted only when isql reported no failed statement.
    EXPECT_TRUE(cells.size() || out.find("Statement failed") == std::string::npos) << out.substr(0, 1000);
    return cells;
}

} // namespace

std::vector<std::vector<std::string>> EngineRows(const std::string& database, const std::string& table,
                                                 const std::vector<TEngineColumn>& columns) {
    std::vector<std::vector<std::string>> rows;
    for (size_t c = 0; c < columns.size(); ++c) {
        const std::vector<std::string> cells = ColumnCells(database, table, columns[c]);
        // The first column sets the row count; a later column with a different count is reported,
        // and only the rows both share are filled.
        if (c == 0) rows.resize(cells.size());
        EXPECT_EQ(cells.size(), rows.size())
            << table << "." << columns[c].Name << " " << testing::PrintToString(cells);
        for (size_t r = 0; r < rows.size() && r < cells.size(); ++r)
            rows[r].push_back(cells[r]);
    }
    return rows;
}

std::vector<std::vector<std::string>> ExtractedRows(const std::string& database, const std::string& table,
                                                    std::vector<std::string>* problems) {
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(database));
    std::vector<std::vector<std::string>> rows;
    const auto relation = db.FindRelation(table);
    EXPECT_TRUE(relation) << table;
    if (!relation) return rows;
    const std::unique_ptr<TRelationExtractor> made = MakeExtractor(db, *relation, {});
    TRelationExtractor& x = *made;
    x.Run([&](const TRowVersion&, const TExtractedRow& row) {
        std::vector<std::string> cells;
        for (size_t i = 0; i < row.Cells.size(); ++i)
            cells.push_back(row.Cells[i].Kind == TValueKind::Null ? kNullCell : Escape(row.Value(i)));
        rows.push_back(cells);
    });
    // Problems are appended to what the caller already holds.
    if (problems)
        problems->insert(problems->end(), x.Report().Scan.Problems.begin(), x.Report().Scan.Problems.end());
    return rows;
}

std::vector<TEngineColumn> ExtractedColumns(const std::string& database, const std::string& table,
                                            std::vector<size_t>* skipped) {
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(database));
    std::vector<TEngineColumn> columns;
    const auto relation = db.FindRelation(table);
    if (!relation) return columns;
    const std::unique_ptr<TRelationExtractor> made = MakeExtractor(db, *relation, {});
    const TRelationExtractor& x = *made;
    for (size_t i = 0; i < x.Columns().size(); ++i) {
        const TFieldDesc& d = x.Columns()[i].Desc;
        // These columns get no TEngineColumn; their index goes to skipped so ExpectSameRows can
        // drop them from the extractor's rows.
        if (d.Type == ftArray || (d.Type == ftBlob && !d.IsTextBlob())) {
            if (skipped) skipped->push_back(i);
            continue;
        }
        TEngineColumn c;
        c.Name = x.Columns()[i].Name;
        c.Float = d.Type == ftFloat || d.Type == ftDouble;
        // Octets text is compared byte by byte up to its declared length, the byte count CellQuery
        // spells out.
        if (d.IsText() && d.Charset() == kCharsetOctets) c.Binary = d.Length;
        columns.push_back(c);
    }
    return columns;
}

void ExpectSameRows(std::vector<std::vector<std::string>> ours, std::vector<std::vector<std::string>> engine,
                    const std::vector<TEngineColumn>& columns, const std::vector<size_t>& skipped,
                    const std::string& what) {
    auto normalise = [&](std::vector<std::vector<std::string>>& rows, bool mine) {
        for (auto& row : rows) {
            // Erasing from the highest index down keeps the lower indices valid: skipped {1, 3}
            // erases 3, then 1.
            if (mine)
                for (auto s = skipped.rbegin(); s != skipped.rend(); ++s)
                    if (*s < row.size()) row.erase(row.begin() + static_cast<long>(*s));
            for (size_t c = 0; c < row.size() && c < columns.size(); ++c) {
                // The null mark is left alone, since stod would throw on it.
                if (row[c] == kNullCell) continue;
                if (columns[c].Float) row[c] = RoundedFloat(row[c]);
                // Only our side is converted; the engine's query already gives a dot list.
                if (mine && columns[c].Binary) row[c] = ByteList(row[c]);
            }
        }
        // Sorting makes the comparison ignore the difference between file order and key order.
        std::sort(rows.begin(), rows.end());
    };
    normalise(ours, true);
    normalise(engine, false);
    ASSERT_EQ(ours.size(), engine.size()) << what;
    for (size_t r = 0; r < ours.size(); ++r)
        EXPECT_EQ(ours[r], engine[r]) << what << " row " << r;
}

} // namespace morvane::test
