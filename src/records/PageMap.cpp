/*
 * Builds the map's cells and turns pixel positions into pages. FromTable sets every cell's type
 * and relation from the page table; SetOwner then fills a relation only where none is marked, so a
 * page's own claim wins. Mark and ClearMarks touch only the warning and error bits. TMapLayout
 * lays pages out row by row through Columns.
 */
#include "records/PageMap.h"

#include <algorithm>

namespace morvane {

TPageMap TPageMap::FromTable(const TMemTable& table) {
    TPageMap map(table.EntryCount());
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        const TRecordEntry& e = table.Entry(p);
        map.SetCell(p, e.Type, e.Relation);
    }
    return map;
}

void TPageMap::SetCell(size_t page, uint8_t type, int32_t relation) {
    TPageCell& c = FCells.at(page);
    c.Type = type;
    // A relation outside 0 to 0xFFFF, such as -1, stores 0 and clears kCellRelation, so Relation
    // reports none rather than a cut-down value.
    const bool known = relation >= 0 && relation <= 0xFFFF;
    c.Relation = known ? static_cast<uint16_t>(relation) : 0;
    c.Marks = static_cast<uint8_t>((c.Marks & ~kCellRelation) | (known ? kCellRelation : 0));
}

std::optional<int32_t> TPageMap::Relation(size_t page) const {
    const TPageCell& c = FCells.at(page);
    if (!(c.Marks & kCellRelation)) return std::nullopt;
    return c.Relation;
}

void TPageMap::SetOwner(int64_t page, int32_t relation) {
    if (page < 0 || static_cast<uint64_t>(page) >= FCells.size() || relation < 0 || relation > 0xFFFF) return;
    TPageCell& c = FCells[static_cast<size_t>(page)];
    if (c.Marks & kCellRelation) return;
    c.Relation = static_cast<uint16_t>(relation);
    c.Marks |= kCellRelation;
}

void TPageMap::Mark(int64_t page, bool error) {
    if (page < 0 || static_cast<uint64_t>(page) >= FCells.size()) return;
    TPageCell& c = FCells[static_cast<size_t>(page)];
    if (error) {
        // An error replaces a warning; a later warning on an error page is dropped.
        c.Marks = static_cast<uint8_t>((c.Marks & ~kCellWarning) | kCellError);
    } else if (!(c.Marks & kCellError)) {
        c.Marks |= kCellWarning;
    }
}

void TPageMap::ClearMarks() {
    for (TPageCell& c : FCells)
        c.Marks &= kCellRelation;
}

int64_t TPageMap::MarkedPages() const {
    return std::count_if(FCells.begin(), FCells.end(),
                         [](const TPageCell& c) { return (c.Marks & (kCellWarning | kCellError)) != 0; });
}

int64_t TMapLayout::Columns() const {
    // Width 100 and Cell 8 give 12 columns; a Width of 5 still gives 1.
    return Cell > 0 ? std::max<int64_t>(1, Width / Cell) : 1;
}

int64_t TMapLayout::Rows() const {
    // Rounds up: 100 pages in 12 columns need 9 rows.
    return (Pages + Columns() - 1) / Columns();
}

int64_t TMapLayout::PageAt(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || Cell <= 0) return -1;
    const int64_t column = x / Cell, row = y / Cell;
    // Width 100, Cell 8: x from 96 to 99 is column 12, past the last column, so -1.
    if (column >= Columns()) return -1;
    const int64_t page = row * Columns() + column;
    return page < Pages ? page : -1;
}

std::pair<int64_t, int64_t> TMapLayout::CellOrigin(int64_t page) const {
    // Page 25 with 12 columns and Cell 8 lies at column 1, row 2: (8, 16).
    return {page % Columns() * Cell, page / Columns() * Cell};
}

} // namespace morvane
