#pragma once
// A map of the file: one cell of four bytes per page, so that a file of millions of pages is held in
// one array and drawn from it a visible stretch at a time. A cell keeps the page's type byte and the
// relation that holds the page: the one the page names itself (data, pointer, index root and B-tree
// pages), or the table whose blobs list it (blob pages name none). Pages the check found fault with
// are marked.

#include "core/uBaseTools.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

struct TPageCell {
    uint8_t Type = 0;
    uint8_t Marks = 0; // kCellRelation, kCellWarning, kCellError
    uint16_t Relation = 0;
};
static_assert(sizeof(TPageCell) == 4, "a map cell stays four bytes");

constexpr uint8_t kCellRelation = 0x01; // Relation holds the page's relation
constexpr uint8_t kCellWarning = 0x02;
constexpr uint8_t kCellError = 0x04;

class TPageMap {
  public:
    TPageMap() = default;
    // pages cells of type 0 that no relation holds.
    explicit TPageMap(size_t pages) : FCells(pages) {}
    // Every page as the page table classified it.
    static TPageMap FromTable(const TMemTable& table);

    size_t Size() const { return FCells.size(); }
    const TPageCell& Cell(size_t page) const { return FCells[page]; }
    // relation: -1, or any value a 16-bit relation word cannot hold, for none.
    void SetCell(size_t page, uint8_t type, int32_t relation);
    std::optional<int32_t> Relation(size_t page) const;
    // A page a table holds that does not name its table itself. A page outside the map, or one
    // that names a relation, stays as it is: what a page says of itself is not overruled.
    void SetOwner(int64_t page, int32_t relation);
    // A finding of the check on the page; an error outweighs a warning. Pages outside are ignored.
    void Mark(int64_t page, bool error);
    void ClearMarks();
    int64_t MarkedPages() const;

  private:
    std::vector<TPageCell> FCells;
};

// Where the cells lie: squares of Cell pixels, as many to a row as Width holds (at least one),
// page 0 at the top left, rows downwards. Positions are of the whole map, not of what is shown.
struct TMapLayout {
    int64_t Pages = 0;
    int Cell = 8;
    int Width = 0;

    int64_t Columns() const;
    int64_t Rows() const;
    int64_t Height() const { return Rows() * Cell; }
    // The page whose cell holds the point; -1 where no page's cell does.
    int64_t PageAt(int64_t x, int64_t y) const;
    // The top left corner of a page's cell.
    std::pair<int64_t, int64_t> CellOrigin(int64_t page) const;
};

} // namespace morvane
