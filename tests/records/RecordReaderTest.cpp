// The record decoders on small built pages, at their exact boundaries: pieces of a record joined
// in chain order (the last piece's header differs between versions), older versions rebuilt from
// their differences, and null flags honoured in every version.
#include "records/RecordReader.h"
#include "pages/DataPage.h"
#include "records/Extractor.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

using namespace morvane;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;
using test::TTempDir;

namespace {

uint16_t SlotOffset(TDbBuilder& b, int page, int line) {
    const Bytes& p = b.Page(page);
    return static_cast<uint16_t>(p[24 + 4 * line] | p[25 + 4 * line] << 8);
}

// Points the record at page/line to the next piece of it.
void Continue(TDbBuilder& b, int page, int line, int nextPage, int nextLine) {
    const uint16_t at = SlotOffset(b, page, line);
    b.Put32(page, at + 16, static_cast<uint32_t>(nextPage))
        .Put16(page, at + 20, static_cast<uint16_t>(nextLine));
}

Bytes Sequence(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

struct TOpened {
    TTempDir Dir;
    TBaseFile File;
    std::unique_ptr<TPageSource> Pages;
    explicit TOpened(TDbBuilder& b) {
        File.ReadOnly = true;
        Pages = std::make_unique<TPageSource>(*File.Open(b.Write(Dir.File("db"))));
    }
};

} // namespace

// A record of three pieces: the head (22-byte header naming the next piece), a middle piece (the
// same header), and the last piece, whose header is 13 bytes from ODS 11 on (as every tail piece
// of the real ODS 11 files has it) and taken to be 22 before.
TEST(RecordReader, PiecesAreJoinedInChainOrderBeforeUnpacking) {
    for (const uint16_t ods : {uint16_t(10), uint16_t(0x800B), uint16_t(0x800C)}) {
        SCOPED_TRACE(ods);
        const Bytes raw = Sequence(900);
        const Bytes packed = test::Pack(raw);
        ASSERT_GT(packed.size(), 600u);
        const size_t a = 250, m = 250; // the head and middle pieces take this much of the packed bytes
        const int tail = ods == 10 ? 22 : 13;
        TDbBuilder b(1024, ods);
        b.Data(3, 128, 0,
               {TRecordSpec{Bytes(packed.begin(), packed.begin() + a), uint16_t(rfIncomplete | rfLarge), 7,
                            false, 22}});
        b.Data(5, 128, 1,
               {TRecordSpec{{}, 0, 0, true}, TRecordSpec{Bytes(packed.begin() + a, packed.begin() + a + m),
                                                         uint16_t(rfFragment | rfIncomplete), 0, false, 22}});
        b.Data(4, 128, 2,
               {TRecordSpec{Bytes(packed.begin() + a + m, packed.end()), rfFragment, 0, false, tail}});
        Continue(b, 3, 0, 5, 1);
        Continue(b, 5, 1, 4, 0);
        TOpened db(b);
        TRecordReader reader(*db.Pages);
        TStoredRecord r;
        ASSERT_TRUE(reader.Read(3, 0, r));
        EXPECT_TRUE(r.Complete()) << r.Problem;
        EXPECT_EQ(r.Data, raw);
        EXPECT_EQ(r.Head.Transaction, 7u);
        // A piece is no record of its own.
        EXPECT_FALSE(reader.Read(3, 1, r));
    }
}

TEST(RecordReader, ABrokenChainKeepsWhatItReadAndSaysWhy) {
    const Bytes raw(300, 'x');
    TDbBuilder b(1024, 0x800C);
    b.Data(1, 128, 0,
           {TRecordSpec{Bytes{10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, rfIncomplete, 1, false,
                        22}});
    Continue(b, 1, 0, 9, 0); // past the end of the file
    b.Data(2, 128, 1, {TRecordSpec{Bytes{3, 'k', 'l', 'm'}, rfIncomplete, 1, false, 22}});
    Continue(b, 2, 0, 2, 0); // itself: a loop
    TOpened db(b);
    TRecordReader reader(*db.Pages);
    TStoredRecord r;
    ASSERT_TRUE(reader.Read(1, 0, r));
    EXPECT_EQ(r.Data, Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
    EXPECT_NE(r.Problem.find("page 9, slot 0 does not exist"), std::string::npos) << r.Problem;
    ASSERT_TRUE(reader.Read(2, 0, r));
    EXPECT_FALSE(r.Complete());
}

// An older version kept as differences: positive counts take that many bytes of the differences,
// negative ones keep the newer version's bytes.
TEST(RecordReader, OlderVersionsAreRebuiltFromTheirDifferences) {
    struct Case {
        Bytes Newer, Differences, Older;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6}, {uint8_t(-2), 2, 9, 9}, {1, 2, 9, 9, 5, 6}},
        {{1, 2, 3}, {}, {1, 2, 3}},
        {{1, 2, 3}, {5, 7, 7, 7, 7, 7}, {7, 7, 7}},              // longer than the record: cut at its end
        {{1, 2, 3}, {uint8_t(-100), 1, 9}, {1, 2, 3}},           // a skip past the end ends it
        {{1, 2, 3, 4}, {1, 8, uint8_t(-1), 2, 8}, {8, 2, 8, 4}}, // a count cut short by the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyDifferences(c.Newer, c.Differences), c.Older) << testing::PrintToString(c.Differences);

    // On pages: the newer version says its older one keeps differences (flag 32); those are packed.
    const Bytes newer = {0, 0, 0, 0, 33, 0, 0, 0, 'n', 'e', 'w'};
    const Bytes differences = {uint8_t(-4), 1, 3, uint8_t(-6)}; // the older one had 3 where 33 stands
    TDbBuilder b(1024, 0x800C);
    b.Data(1, 128, 0,
           {TRecordSpec{test::Pack(newer), rfOlderIsDelta, 10},
            TRecordSpec{test::Pack(differences), rfOldVersion, 8}});
    const uint16_t at = SlotOffset(b, 1, 0);
    b.Put32(1, at + 4, 1).Put16(1, at + 8, 1); // back pointer: page 1, slot 1
    TOpened db(b);
    TRecordReader reader(*db.Pages);
    TStoredRecord current, older;
    ASSERT_TRUE(reader.Read(1, 0, current));
    ASSERT_TRUE(reader.ReadOlder(current, older));
    EXPECT_EQ(older.Data, Bytes({0, 0, 0, 0, 3, 0, 0, 0, 'n', 'e', 'w'}));
    EXPECT_EQ(older.Head.Transaction, 8u);
    EXPECT_FALSE(reader.ReadOlder(older, current)); // the oldest has none behind it
}

// An ODS 10 file's relation laid out by its stored format, with no system relations to name it:
// its fields are named by number, and a field whose null flag is set is NULL whatever its bytes.
namespace {

// Relation 8's page 1: the format record of relation 128 and its descriptor blob (INTEGER at 4,
// VARCHAR(10) at 8).
void FormatOf128(TDbBuilder& b) {
    Bytes format(16, 0);
    format[4] = 128;
    format[6] = 1;
    format[8] = 8;  // blob id: relation 8
    format[12] = 1; // record number 1
    Bytes descriptors = {9, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3, 0, 12, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    Bytes blob(28, 0);
    blob[10] = 0x10; // a blob
    blob[20] = uint8_t(descriptors.size());
    blob.push_back(uint8_t(descriptors.size()));
    blob.push_back(0);
    blob.insert(blob.end(), descriptors.begin(), descriptors.end());
    b.Data(
        1, 8, 0,
        {TRecordSpec{test::Pack(format), 0, 1}, TRecordSpec{Bytes(blob.begin() + 13, blob.end()), 0x10, 0}});
}

std::vector<std::string> Rows(TRelationExtractor& x) {
    std::vector<std::string> rows;
    x.Run([&](const TRowVersion&, const TExtractedRow& row) {
        std::string line;
        for (size_t i = 0; i < row.Cells.size(); ++i)
            line += row.Cells[i].Kind == TValueKind::Null ? "<null>;" : std::string(row.Value(i)) + ";";
        rows.push_back(line);
    });
    return rows;
}

} // namespace

TEST(RecordReader, NullFlagsHoldInEveryVersion) {
    TDbBuilder b(1024, 10);
    FormatOf128(b);
    // Rows: both fields set; the varying one NULL (flag bit 1) over garbage bytes; both NULL.
    const Bytes both = {0, 0, 0, 0, 42, 0, 0, 0, 2, 0, 'h', 'i'};
    const Bytes nullText = {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 'g', 'a', 'r', 'b', 'a', 'g', 'e'};
    const Bytes bothNull = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    b.Data(2, 128, 0,
           {TRecordSpec{test::Pack(both), 0, 1}, TRecordSpec{test::Pack(nullText), 0, 1},
            TRecordSpec{test::Pack(bothNull), 0, 1}});
    for (int line = 0; line < 3; ++line) // each row of format 1
        b.Page(2)[SlotOffset(b, 2, line) + 12] = 1;
    TOpened db(b);
    TDatabaseRecords records(db.Pages->Analyser());
    TRelationExtractor x(records, 128);
    ASSERT_EQ(x.Columns().size(), 2u);
    EXPECT_EQ(x.Columns()[0].Name, "FIELD_0");
    EXPECT_EQ(Rows(x), (std::vector<std::string>{"42;hi;", "7;<null>;", "<null>;<null>;"}));
    EXPECT_TRUE(x.Report().Scan.Problems.empty()) << x.Report().Scan.Problems.front();
}

// A damaged slot array naming one record from every slot: one row, the other slots reported; the
// page's description shows the record's bytes once.
TEST(RecordReader, SlotsNamingOneRecordGiveItOnce) {
    TDbBuilder b(4096, 10);
    FormatOf128(b);
    const Bytes row = {0, 0, 0, 0, 42, 0, 0, 0, 2, 0, 'h', 'i'};
    b.Data(2, 128, 0, {TRecordSpec{test::Pack(row), 0, 1}});
    const uint16_t at = SlotOffset(b, 2, 0);
    const uint16_t length = static_cast<uint16_t>(b.Page(2)[26] | b.Page(2)[27] << 8);
    b.Page(2)[at + 12] = 1;
    const int slots = 900;
    b.Put16(2, 22, slots);
    for (int line = 1; line < slots; ++line)
        b.Put16(2, 24 + 4 * line, at).Put16(2, 26 + 4 * line, length);
    TOpened db(b);
    TDatabaseRecords records(db.Pages->Analyser());
    TRelationExtractor x(records, 128);
    EXPECT_EQ(Rows(x), (std::vector<std::string>{"42;hi;"}));
    EXPECT_EQ(x.Report().Scan.ProblemCount, slots - 1);
    ASSERT_FALSE(x.Report().Scan.Problems.empty());
    EXPECT_EQ(x.Report().Scan.Problems.front(), "page 2, slot 1: names the same bytes as slot 0; read once");

    const TPageView view = DescribeDataPage(b.Page(2), db.Pages->Version());
    ASSERT_EQ(view.Grids.size(), 1u);
    ASSERT_EQ(view.Grids[0].Rows.size(), size_t(slots));
    EXPECT_EQ(view.Grids[0].Rows[0][6], "000000002a00000002006869");
    EXPECT_EQ(view.Grids[0].Rows[slots - 1][6], "as slot 0");
}

// A record header found at a page's very end (as carving a garbled page finds them) whose flags
// say both "the last piece of a record" (a 13-byte header) and "a long transaction" (whose high
// part a whole header keeps at 14): it is read within its 13 bytes, never past the page.
TEST(RecordReader, AHeaderAtThePagesEndIsReadWithinItsBytesWhateverItsFlags) {
    for (const uint16_t word : {uint16_t(0x800C), uint16_t(0x800D)}) {
        const TOdsVersion v = TOdsVersion::Make(word, 0, 8192);
        ASSERT_TRUE(v.HasScnPages());
        std::vector<uint8_t> page(8192, 0);
        const uint16_t at = 8192 - 13;
        page[at] = 0x78; // transaction 0x12345678
        page[at + 1] = 0x56;
        page[at + 2] = 0x34;
        page[at + 3] = 0x12;
        page[at + 10] = rfFragment;
        page[at + 11] = rfLongTransaction >> 8;
        TRecordHead head;
        ASSERT_TRUE(ReadRecordHead(page, at, 13, v, head)) << word;
        EXPECT_EQ(head.Size, 13);
        EXPECT_EQ(head.Transaction, 0x12345678u);
        // A whole header of a long transaction is 16 bytes: 13 are too few.
        page[at + 10] = 0;
        EXPECT_FALSE(ReadRecordHead(page, at, 13, v, head));
    }
}
