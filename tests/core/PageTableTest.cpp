/*
 * Tests how the analyser opens files it builds with TDbBuilder, and how its page table works.
 * TBaseFile::Open either accepts a file or throws EError with a fixed message. Open may call a
 * page size query when the stated size cannot be used, and reports progress once per page. Each
 * page becomes a TMemTable entry holding type, flags, relation and sequence. The analyser shows
 * that table through type and relation filters and sort columns, which the tests read back through
 * GetCellText.
 */
#include "core/uBaseTools.h"
#include "platform/Errors.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace morvane;
using test::TDbBuilder;
using test::TTempDir;

namespace {

// One header scenario. Answer is what the page size query returns, with nullopt meaning a refusal.
// Accepted says whether Open succeeds, Asked whether the query must be called, and PageSize is the
// size expected after opening.
struct THeaderCase {
    const char* Name;
    uint16_t StoredPageSize;
    uint16_t ODS;
    std::optional<int> Answer; // what the page size question answers
    bool Accepted;
    bool Asked;
    uint16_t PageSize;
};

// Parses every visible row of one column as an integer. stoi throws on an empty cell, so this is
// only used on columns that always hold a number.
std::vector<int> Column(const TAnalyser& a, int column) {
    std::vector<int> out;
    for (size_t r = 0; r < a.VisibleCount(); ++r)
        out.push_back(std::stoi(a.GetCellText(column, r)));
    return out;
}

std::vector<int> PageNumbers(const TAnalyser& a) {
    return Column(a, 0);
}

} // namespace

// The builder writes three 4096-byte pages, 12288 bytes in all. The expected page count is whole
// pages of the accepted size: 12288 / 3000 gives 4, and an answer of 2048 gives 6. A stated 16384
// is larger than the whole file and is refused without asking.
TEST(Analyser, HeaderAcceptanceRules) {
    const THeaderCase cases[] = {
        {"known ODS, usual size", 4096, 10, std::nullopt, true, false, 4096},
        {"known ODS, odd size", 3000, 10, std::nullopt, true, false, 3000},
        {"ODS 6, stated size", 1024, 6, std::nullopt, true, false, 1024},
        // Below the smallest page the stated size is not trusted, whatever the version.
        {"ODS 6, size below a page asks", 1000, 6, 1024, true, true, 1024},
        {"ODS 11, tiny size asks", 12, 11, std::nullopt, false, true, 0},
        {"known ODS, size 1 asks", 1, 10, 2048, true, true, 2048},
        {"known ODS, size 0 asks", 0, 10, 4096, true, true, 4096},
        {"an answer below a page is refused", 1, 10, 512, false, true, 0},
        {"known ODS, a page larger than the file", 16384, 10, std::nullopt, false, false, 0},
        {"Firebird ODS, listed size", 8192, 0x800A, std::nullopt, true, false, 8192},
        {"Firebird ODS, size 0 asks", 0, 0x800A, 2048, true, true, 2048},
        {"unknown size, question refused", 3000, 0x800C, std::nullopt, false, true, 0},
        {"ODS 5 unknown size asks", 4000, 5, 1024, true, true, 1024},
    };
    for (const THeaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TDbBuilder b(4096);
        b.Header(c.StoredPageSize, c.ODS).Typed(1, 2).Typed(2, 5);
        const std::string path = b.Write(dir.File("db.fdb"));
        TBaseFile file;
        bool asked = false;
        const TPageSizeQuery query = [&] {
            asked = true;
            return c.Answer;
        };
        // A refused file must leave the TBaseFile closed with no analyser. The test then also
        // checks whether the query was called.
        if (c.Accepted) {
            TAnalyser* a = file.Open(path, {}, query);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->PageSize(), c.PageSize);
            EXPECT_EQ(a->ODSVersion(), c.ODS);
            EXPECT_EQ(a->PageCount(), 3u * 4096u / c.PageSize);
            EXPECT_TRUE(file.IsOpen());
        } else {
            try {
                file.Open(path, {}, query);
                FAIL();
            } catch (const EError& e) {
                EXPECT_STREQ(e.what(), "It seems that file is not valid database!");
            }
            EXPECT_FALSE(file.IsOpen());
            EXPECT_EQ(file.Analyser(), nullptr);
        }
        EXPECT_EQ(asked, c.Asked);
    }
}

// A missing file makes Open return nullptr rather than throw. The 100 trailing bytes after page 9
// do not count as a page, and a row past the last page reads as an empty cell.
TEST(Analyser, MissingFileOpensNothingAndPartialPageIsNotCounted) {
    TTempDir dir;
    TBaseFile file;
    EXPECT_EQ(file.Open(dir.File("absent.fdb")), nullptr);
    EXPECT_FALSE(file.IsOpen());

    TDbBuilder b(4096);
    b.Page(9);
    const std::string path = b.Write(dir.File("db.fdb"), 100);
    TAnalyser* a = file.Open(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->PageCount(), 10u);
    EXPECT_EQ(a->VisibleCount(), 10u);
    EXPECT_EQ(a->GetCellText(0, 9), "9");
    EXPECT_EQ(a->GetCellText(0, 10), "");
}

// A file shorter than one page holds no database: refused without asking for a page size.
TEST(Analyser, AFileShorterThanOnePageIsRefused) {
    // Each file is page 0 cut to Size bytes. Even a stated size of 0, which asks in the case
    // above, is refused at 1000 bytes without calling the query.
    TTempDir dir;
    struct Case {
        size_t Size;
        uint16_t StatedPageSize;
        bool Accepted;
    } cases[] = {{0, 1024, false},    {60, 1024, false},  {1023, 1024, false}, {1024, 1024, true},
                 {4095, 4096, false}, {4096, 4096, true}, {1000, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        TDbBuilder b(c.StatedPageSize ? c.StatedPageSize : 1024);
        b.Header(c.StatedPageSize, 10);
        test::Bytes bytes = b.Page(0);
        bytes.resize(c.Size);
        const std::string path = dir.File("short" + std::to_string(c.Size));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        TBaseFile file;
        bool asked = false;
        const TPageSizeQuery query = [&]() -> std::optional<int> {
            asked = true;
            return 1024;
        };
        if (c.Accepted) {
            TAnalyser* a = file.Open(path, {}, query);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->PageCount(), 1u);
        } else {
            try {
                file.Open(path, {}, query);
                FAIL();
            } catch (const EError& e) {
                EXPECT_STREQ(e.what(), "It seems that file is not valid database!");
            }
            EXPECT_FALSE(file.IsOpen());
        }
        EXPECT_FALSE(asked);
    }
}

// A damaged page size word must not make the page table grow with the file's bytes.
TEST(Analyser, ATinyStatedPageSizeDoesNotSizeThePageTable) {
    // 1024 pages of 8192 bytes make 8 MiB. With a stated size of 1 and no query, Open throws. Once
    // 8192 is answered, the table holds 1024 entries and not one per byte.
    TTempDir dir;
    TDbBuilder b(8192, 10);
    b.Header(1, 10).Page(1023); // 8 MiB
    const std::string path = b.Write(dir.File("tiny.fdb"));
    TBaseFile file;
    EXPECT_THROW(file.Open(path), EError); // nobody to ask
    TAnalyser* a = file.Open(path, {}, [] { return std::optional<int>(8192); });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->PageCount(), 1024u);
    EXPECT_EQ(a->PageTable().EntryCount(), 1024u);
}

// Positions run from 0 to 100, one per page, and end at 100. With three pages this gives 33, 66,
// 100, which is 100*(i+1)/3 truncated.
TEST(Analyser, ProgressRunsToOneHundredBeforeEachPage) {
    TTempDir dir;
    struct Case {
        int Pages;
        std::vector<int> Positions;
    } cases[] = {{1, {100}}, {3, {33, 66, 100}}, {4, {25, 50, 75, 100}}};
    for (const Case& c : cases) {
        TDbBuilder b(1024);
        b.Page(c.Pages - 1);
        const std::string path = b.Write(dir.File("p" + std::to_string(c.Pages)));
        std::vector<int> seen;
        TBaseFile file;
        file.Open(path, [&](int lo, int hi, int pos) {
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, 100);
            seen.push_back(pos);
        });
        EXPECT_EQ(seen, c.Positions);
    }
}

// Page 1 holds data for relation 65535 with sequence 7, and page 2 is an index root for relation
// 12 with sequence -1. Pages of types 4 and 7 carry relation 12 at offsets 26 and 28. Type 8 holds
// the same word at 26 and is still given -1.
TEST(Analyser, EntriesCarryRelationOfEveryPageThatNamesOne) {
    TTempDir dir;
    TDbBuilder b(1024);
    b.Data(1, 0xFFFF, 7, {}).IndexRoot(2, 12).Data(3, 12, -2, {}).Typed(4, 4, 0x81);
    b.Typed(5, 4).Put16(5, 26, 12).Typed(6, 7).Put16(6, 28, 12).Typed(7, 8).Put16(7, 26, 12);
    TBaseFile file;
    TAnalyser* a = file.Open(b.Write(dir.File("db")));
    const TMemTable& t = a->PageTable();
    EXPECT_EQ(t.Entry(1).Relation, 65535);
    EXPECT_EQ(t.Entry(1).Sequence, 7);
    EXPECT_EQ(t.Entry(2).Relation, 12);
    EXPECT_EQ(t.Entry(2).Sequence, -1);
    EXPECT_EQ(t.Entry(3).Sequence, -2);
    EXPECT_EQ(t.Entry(4).Relation, 0); // a pointer page names its relation, here 0
    EXPECT_EQ(t.Entry(4).Flags, 0x81);
    EXPECT_EQ(t.Entry(5).Relation, 12);
    EXPECT_EQ(t.Entry(6).Relation, 12);
    EXPECT_EQ(t.Entry(7).Relation, -1); // a blob page names none
    // The relations listed are those with data pages.
    ASSERT_EQ(t.RelationCount(), 2u);
    EXPECT_EQ(t.RelationAt(0), 12);
    EXPECT_EQ(t.RelationAt(1), 65535);
    // RelationString pads the relation number to seven digits.
    EXPECT_EQ(t.RelationString(1), "0065535");
    EXPECT_EQ(t.RelationString(0), "0000012");

    // Without the second argument the filter shows only data pages, so page 1 of relation 65535
    // never appears. With it, pages 2, 5 and 6, which name relation 12, join data page 3.
    a->SetRelationFilter(12);
    EXPECT_EQ(PageNumbers(*a), (std::vector<int>{3})); // its data pages
    a->SetRelationFilter(12, true);
    EXPECT_EQ(PageNumbers(*a), (std::vector<int>{2, 3, 5, 6})); // every page that names it
    EXPECT_EQ(a->GetCellText(4, 0), "12");
    a->SetRelationFilter(-1);
    a->SetSortColumn(4); // by relation, pages of none last, each relation's by page number
    std::vector<std::string> relations;
    for (size_t row = 0; row < a->VisibleCount(); ++row)
        relations.push_back(a->GetCellText(4, row));
    // Relation 0 (page 4) comes first, then relation 12's pages 2, 3, 5, 6, then relation 65535
    // (page 1). Pages 0 and 7, which name no relation, come last in page order.
    EXPECT_EQ(PageNumbers(*a), (std::vector<int>{4, 2, 3, 5, 6, 1, 0, 7}));
    EXPECT_EQ(relations.front(), "0");
    EXPECT_EQ(relations.back(), "");
}

// Eleven pages of 1024 bytes. Page 5 is never written and so has type 0. Pages 6 and 10 have type
// codes above 10.
class PageTableView : public testing::Test {
  protected:
    void SetUp() override {
        // page: 0 header, 1 PIP, 2 data r12, 3 index root r12, 4 data r12, 5 type 0,
        // 6 type 0x85, 7 data r30, 8 data r12, 9 TIP, 10 type 11
        TDbBuilder b(1024);
        b.Typed(1, 2)
            .Data(2, 12, 0, {})
            .IndexRoot(3, 12)
            .Data(4, 12, 1, {})
            .Typed(6, 0x85)
            .Data(7, 30, 0, {})
            .Data(8, 12, 2, {})
            .Typed(9, 3, 2)
            .Typed(10, 11, 1);
        b.Typed(0, 1, 3);
        Analyser = File.Open(b.Write(Dir.File("db")));
        ASSERT_NE(Analyser, nullptr);
    }
    TTempDir Dir;
    TBaseFile File;
    TAnalyser* Analyser = nullptr;
};

// Toggling codes 0 to 10 hides all eleven pages. Toggling 0 shows page 5 and also pages 6 and 10,
// whose codes 0x85 and 11 fall outside 0 to 10. Three toggles of 5 leave data pages shown, and a
// fourth hides them again.
TEST_F(PageTableView, TypeFilterTogglesAndUndefinedCoversHighBytes) {
    TAnalyser& a = *Analyser;
    EXPECT_EQ(a.VisibleCount(), 11u);
    for (int code = 0; code <= 10; ++code)
        a.ToggleTypeFilter(code);
    EXPECT_EQ(a.VisibleCount(), 0u);
    a.ToggleTypeFilter(0);
    EXPECT_EQ(PageNumbers(a), (std::vector<int>{5, 6, 10}));
    a.ToggleTypeFilter(5);
    a.ToggleTypeFilter(5);
    a.ToggleTypeFilter(5);
    EXPECT_EQ(PageNumbers(a), (std::vector<int>{2, 4, 5, 6, 7, 8, 10}));
    a.ToggleTypeFilter(5);
    EXPECT_EQ(PageNumbers(a), (std::vector<int>{5, 6, 10}));
}

// CountRelationPages counts data and index root pages (2, 3, 4, 8). RelationPageAt indexes those
// pages in page order and returns 0 for an index outside 0 to 3. After clearing the relation, the
// type filter again hides data pages 2, 4, 7 and 8, leaving 7.
TEST_F(PageTableView, RelationFilterListsDataPagesOrEveryPageAndCountsDataAndIndexRoot) {
    TAnalyser& a = *Analyser;
    a.ToggleTypeFilter(5); // the type filter is not consulted while a relation is chosen
    a.SetRelationFilter(12, true);
    EXPECT_EQ(PageNumbers(a), (std::vector<int>{2, 3, 4, 8}));
    a.SetRelationFilter(12);
    EXPECT_EQ(PageNumbers(a), (std::vector<int>{2, 4, 8}));
    EXPECT_EQ(a.CountRelationPages(12), 4);
    EXPECT_EQ(a.RelationPageAt(12, 0), 2);
    EXPECT_EQ(a.RelationPageAt(12, 1), 3);
    EXPECT_EQ(a.RelationPageAt(12, 3), 8);
    EXPECT_EQ(a.RelationPageAt(12, 4), 0);
    EXPECT_EQ(a.RelationPageAt(12, -1), 0);
    EXPECT_EQ(a.CountRelationPages(99), 0);
    a.SetRelationFilter(-1);
    EXPECT_EQ(a.VisibleCount(), 7u); // the four data pages are still filtered out
}

// The count includes the page at the index itself. Data pages are 2, 4, 7 and 8, so index 2 gives
// 1 and index 8 gives 4. An index past the table stops at the total.
TEST_F(PageTableView, TypeSequenceCountsPagesOfATypeUpToAnIndex) {
    const TMemTable& t = Analyser->PageTable();
    EXPECT_EQ(t.TypeSequence(5, 1), 0);
    EXPECT_EQ(t.TypeSequence(5, 2), 1);
    EXPECT_EQ(t.TypeSequence(5, 8), 4);
    EXPECT_EQ(t.TypeSequence(5, 1000), 4);
    EXPECT_EQ(t.TypeSequence(2, 1), 1);
    EXPECT_EQ(t.EntryType(6), 0x85);
}

// Sorting twice by the same column must give the same order and keep all eleven pages. Column 0
// restores page order.
TEST_F(PageTableView, SortByTypeAndFlagsGroupsKeysAndRepeatsIdempotently) {
    TAnalyser& a = *Analyser;
    a.SetSortColumn(1);
    std::vector<int> types;
    for (int p : PageNumbers(a))
        types.push_back(a.PageTable().Entry(p).Type);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    const auto once = PageNumbers(a);
    a.SetSortColumn(1);
    EXPECT_EQ(PageNumbers(a), once);
    std::multiset<int> all(once.begin(), once.end());
    EXPECT_EQ(all.size(), 11u);
    a.SetSortColumn(2);
    const auto flags = Column(a, 2);
    EXPECT_TRUE(std::is_sorted(flags.begin(), flags.end()));
    a.SetSortColumn(0);
    const auto pages = PageNumbers(a);
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
}

// Equal keys keep page order: the pages of one type (or one flags value) stay listed by number.
TEST(PageTable, SortHandlesManyEqualKeysAndLargeTablesKeepingPageOrder) {
    // Types (i*7)%3 take three values and flags i%5 take five, so each key repeats tens of
    // thousands of times. The loop requires ties to stay in ascending page order.
    TMemTable t(200000);
    for (size_t i = 0; i < t.EntryCount(); ++i)
        t.SetEntry(i,
                   TRecordEntry{0, static_cast<uint8_t>((i * 7) % 3), static_cast<uint8_t>(i % 5), 0, 0, -1, -1});
    for (uint8_t column : {1, 2}) {
        t.SetSortColumn(column);
        ASSERT_EQ(t.VisibleCount(), 200000u);
        for (size_t r = 1; r < t.VisibleCount(); ++r) {
            const TRecordEntry a = t.VisibleEntry(r - 1);
            const TRecordEntry b = t.VisibleEntry(r);
            const int ka = column == 1 ? a.Type : a.Flags, kb = column == 1 ? b.Type : b.Flags;
            ASSERT_LE(ka, kb) << "row " << r;
            if (ka == kb) {
                ASSERT_LT(a.PageNumber, b.PageNumber) << "row " << r << ", column " << int(column);
            }
        }
    }
    t.SetSortColumn(0);
    for (size_t r = 0; r < t.VisibleCount(); ++r)
        ASSERT_EQ(t.VisibleEntry(r).PageNumber, static_cast<int32_t>(r));
}
