/*
 * Holds extracted rows in a TRecordTable whose columns are added at run time. Each row keeps one
 * text buffer, and each cell records a Begin and End span in it together with a value kind.
 * TStensil sizes such a table from field definition lists, with one text column per position plus
 * one, then opens it. DefinitionsFromFormats turns stored format descriptors into those lists, and
 * ExportLine writes a row as semicolon-separated text.
 */
#include "records/uStencil.h"

#include "records/uFormats.h"

#include <algorithm>

namespace morvane {

void TRecordTable::AddColumn(const std::string& name) {
    TExtractColumn column;
    column.Name = name;
    column.FieldId = static_cast<int>(FColumns.size());
    column.Desc.Type = ftVarying;
    // Room for 255 bytes of text plus the 2 bytes a VARYING field's length takes.
    column.Desc.Length = 2 + 255;
    FColumns.push_back(std::move(column));
}

void TRecordTable::TypeColumn(size_t i, const TFieldDesc& desc) {
    FColumns.at(i).Desc = desc;
}

void TRecordTable::AppendRow(const std::vector<std::string>& values) {
    TExtractedRow row;
    row.Cells.resize(FColumns.size());
    // Values past the last column are dropped, and columns with no value keep default cells, which
    // read as NULL.
    for (size_t i = 0; i < values.size() && i < FColumns.size(); ++i) {
        row.Cells[i].Kind = TValueKind::Text;
        row.Cells[i].Begin = row.Text.size();
        row.Text += values[i];
        row.Cells[i].End = row.Text.size();
    }
    FRows.push_back(std::move(row));
}

void TRecordTable::AppendRow(const TExtractedRow& row) {
    FRows.push_back(row);
    // Resized to the column count: surplus cells are cut and missing ones are added as default
    // cells.
    FRows.back().Cells.resize(FColumns.size());
}

std::string_view TRecordTable::Value(size_t row, size_t column) const {
    const TExtractedRow& r = FRows.at(row);
    // A column past the row's cells reads as empty text, and Kind gives NULL for it.
    return column < r.Cells.size() ? r.Value(column) : std::string_view();
}

TValueKind TRecordTable::Kind(size_t row, size_t column) const {
    const TExtractedRow& r = FRows.at(row);
    return column < r.Cells.size() ? r.Cells[column].Kind : TValueKind::Null;
}

TStensil::TStensil(std::vector<const TIBFieldDefList*> lists)
    : FLists(std::move(lists)), FTable(std::make_unique<TRecordTable>()) {
    BuildColumns();
}

void TStensil::BuildColumns() {
    size_t m = 0;
    for (const TIBFieldDefList* list : FLists)
        m = std::max(m, list->Count());
    // Inclusive bound: lists of at most 3 definitions give Field0 to Field3, four columns; no
    // lists at all give Field0 alone.
    for (size_t i = 0; i <= m; ++i)
        FTable->AddColumn("Field" + std::to_string(i));
    FTable->Open();
}

std::string ExportLine(const TRecordTable& table, size_t row) {
    std::string line;
    for (size_t c = 0; c < table.ColumnCount(); ++c) {
        line += table.Value(row, c);
        line += ';';
    }
    return line + "\r\n";
}

std::vector<std::unique_ptr<TIBFieldDefList>> DefinitionsFromFormats(const TFieldFormat& formats,
                                                                     const std::function<void()>& duplicate) {
    std::vector<std::unique_ptr<TIBFieldDefList>> lists;
    for (size_t i = 0; i < formats.FormatCount(); ++i) {
        auto list = std::make_unique<TIBFieldDefList>();
        list->FormatNumber = formats.FormatNumber(i);
        for (size_t j = 0; j < formats.FieldCount(i); ++j) {
            const TFieldDescriptor& d = formats.GetDescriptor(i, j);
            // Bytes 2 and 3 hold the length and bytes 8 and 9 the low half of the offset, both
            // little-endian.
            const auto length = static_cast<int32_t>(d[2] | d[3] << 8);
            const auto offset = static_cast<int32_t>(d[8] | d[9] << 8);
            // For example, fieldV0n3 is the fourth descriptor of the first format.
            const std::string name = "fieldV" + std::to_string(i) + "n" + std::to_string(j);
            if (list->AddField(name, d[0], offset, static_cast<int32_t>(j), length,
                               static_cast<int8_t>(d[1])) == -1 &&
                duplicate)
                duplicate();
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

} // namespace morvane
