// The file's map: where a page's cell lies and which page lies under a point, at the edges of rows,
// columns and the file; what a cell keeps of a page and of the check's findings.
#include "records/PageMap.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(PageMap, ThePageUnderAPoint) {
    struct Case {
        int64_t Pages;
        int Cell, Width;
        int64_t X, Y, Page;
    };
    const Case cases[] = {
        {100, 8, 80, 0, 0, 0},                      // the first cell's corner
        {100, 8, 80, 7, 7, 0},                      // its last pixel
        {100, 8, 80, 8, 0, 1},                      // the next cell
        {100, 8, 80, 79, 8, 19},                    // the last column of the second row
        {100, 8, 85, 80, 0, -1},                    // right of the last whole column: no cell
        {100, 8, 80, 0, 80, -1},                    // below the last row
        {95, 8, 80, 32, 72, 94},                    // the last row is short: its fifth cell is page 94
        {95, 8, 80, 40, 72, -1},                    // ...and past it there is none
        {100, 8, 5, 3, 16, 2},                      // narrower than a cell: one column still
        {100, 8, 80, -1, 0, -1},                    // left of the map
        {2'000'000, 1, 1000, 999, 1999, 1'999'999}, // the last page of a large file, cells of a pixel
    };
    for (const Case& c : cases) {
        const TMapLayout layout{c.Pages, c.Cell, c.Width};
        EXPECT_EQ(layout.PageAt(c.X, c.Y), c.Page) << c.Pages << " " << c.Width << " " << c.X << "," << c.Y;
        if (c.Page >= 0) {
            const auto [x, y] = layout.CellOrigin(c.Page);
            EXPECT_EQ(layout.PageAt(x, y), c.Page);
            EXPECT_EQ(layout.PageAt(x + c.Cell - 1, y + c.Cell - 1), c.Page);
        }
    }
    EXPECT_EQ((TMapLayout{95, 8, 80}.Rows()), 10);
    EXPECT_EQ((TMapLayout{95, 8, 80}.Height()), 80);
    EXPECT_EQ((TMapLayout{0, 8, 80}.Rows()), 0);
}

TEST(PageMap, CellsKeepTypeRelationAndFindings) {
    TMemTable table(6);
    const auto entry = [](uint8_t type, int32_t relation) {
        TRecordEntry e;
        e.Type = type;
        e.Relation = relation;
        return e;
    };
    table.SetEntry(0, entry(ptHeader, -1));
    table.SetEntry(1, entry(ptData, 128));
    table.SetEntry(2, entry(ptData, 0xFFFF)); // a relation word of all ones is still a relation
    table.SetEntry(3, entry(ptBlob, -1));
    table.SetEntry(4, entry(ptBlob, -1));
    table.SetEntry(5, entry(ptPointer, 0));
    TPageMap map = TPageMap::FromTable(table);
    ASSERT_EQ(map.Size(), 6u);
    EXPECT_EQ(map.Cell(1).Type, ptData);
    EXPECT_EQ(map.Relation(0), std::nullopt);
    EXPECT_EQ(map.Relation(1), 128);
    EXPECT_EQ(map.Relation(2), 0xFFFF);
    EXPECT_EQ(map.Relation(5), 0);

    // The table whose blobs list a page names it; a page's own word is not overruled.
    map.SetOwner(3, 130);
    map.SetOwner(1, 130);
    map.SetOwner(6, 130); // outside
    map.SetOwner(4, -1);  // no relation
    EXPECT_EQ(map.Relation(3), 130);
    EXPECT_EQ(map.Relation(1), 128);
    EXPECT_EQ(map.Relation(4), std::nullopt);

    map.Mark(1, false);
    map.Mark(1, true);
    map.Mark(2, true);
    map.Mark(2, false); // an error stays one
    map.Mark(4, false);
    map.Mark(-1, true);
    map.Mark(6, true);
    EXPECT_EQ(map.Cell(1).Marks & (kCellError | kCellWarning), kCellError);
    EXPECT_EQ(map.Cell(2).Marks & (kCellError | kCellWarning), kCellError);
    EXPECT_EQ(map.Cell(4).Marks & (kCellError | kCellWarning), kCellWarning);
    EXPECT_EQ(map.MarkedPages(), 3);
    map.ClearMarks();
    EXPECT_EQ(map.MarkedPages(), 0);
    EXPECT_EQ(map.Relation(1), 128); // the marks go, the relations stay
}
