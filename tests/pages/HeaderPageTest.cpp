/*
 * Checks the reading of the header page. HeaderRows turns a raw header record into named rows laid
 * out by the ODS version, formatting the creation moment with the function passed in. HeaderItems
 * lists the variable items that follow the fixed part, and DescribeHeaderPage gives the whole
 * view. The helpers build a zeroed 1024-byte record and write little-endian fields at given
 * offsets. VersionOf reads the version from the record itself, so the words each test writes at
 * offsets 16, 18 and 64 choose the layout. Cases cover creation dates, flag meanings per version,
 * implementation codes, short reads, the newer offsets and unknown layouts.
 */
#include "pages/HeaderPage.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

using THeaderRecord = std::vector<uint8_t>;

THeaderRecord Blank() {
    return THeaderRecord(1024, 0);
}

TOdsVersion VersionOf(const THeaderRecord& r) {
    return TOdsVersion::FromHeader(r.data(), r.size(), 1024);
}

// Writes value little-endian into width bytes; bits above width are dropped.
void Put(THeaderRecord& r, int offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        r[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Returns the first row with that name, or a marker that lets a test assert that a row is absent.
std::string Value(const THeaderRecord& r, const std::string& name) {
    for (const THeaderRow& row : HeaderRows(r, VersionOf(r), CreationIsoText))
        if (row.Name == name) return row.Value;
    return "<no such row>";
}

} // namespace

// Days count from 1858-11-17 and ticks are 1/10000 s, so 432000000 ticks is 12 hours. A zero tick
// count prints the date alone. The all-ones case prints a year past 9999 in full.
TEST(HeaderPage, CreationMomentExamples) {
    struct Case {
        uint32_t Days, Ticks;
        const char* Text;
    } cases[] = {
        {15018, 0, "1899-12-30"},
        {51544, 432000000, "2000-01-01 12:00:00"},
        {0, 0, "1858-11-17"},
        {0, 432000000, "1858-11-17 12:00:00"},
        {51544, 864000000 + 36000000, "2000-01-02 01:00:00"}, // ticks past a day carry
        {61384, 497910000, "2026-12-10 13:49:51"},
        {0xFFFFFFFF, 0xFFFFFFFF, "11761079-12-10 23:18:16"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreationIsoText(CreationMoment(c.Days, c.Ticks)), c.Text) << c.Days;
}

// Offset 16 holds the page size and 18 the version word 10. 36 holds the next transaction, 42 the
// flags, 60 the implementation code, 68 the page buffers and 52 the next attachment.
TEST(HeaderPage, TwentyEightRowsInOrderWithTheirValues) {
    THeaderRecord r = Blank();
    Put(r, 16, 8192, 2);
    Put(r, 18, 10, 2);
    Put(r, 36, 0xFFFFFFFF, 4);
    Put(r, 42, 0x0300, 2);
    Put(r, 60, 8, 2);
    Put(r, 68, 0x00012710, 4); // bytes 10 27 01 00: only the 16 bits at 68 count
    Put(r, 52, 77, 4);
    const auto rows = HeaderRows(r, VersionOf(r), CreationIsoText);
    ASSERT_EQ(rows.size(), 28u);
    const char* names[] = {"Implementation",
                           "Shadow file",
                           "Forced write ON",
                           "Short-term journal",
                           "Long-term journal",
                           "Calc checksums",
                           "Reserve for versions ",
                           "Disable cache",
                           "DB is shutdown",
                           "Use dialect 3",
                           "Read Only",
                           "Page number of next hdr page",
                           "Sequence number of file",
                           "Page size of database",
                           "Page buffers for database cache",
                           "Page number of PAGES relation",
                           "Version of on-disk structure",
                           "Update version of ODS",
                           "Update version of ODS at creation",
                           "Oldest interesting transaction",
                           "Oldest transaction thought active",
                           "Next transaction id",
                           "Oldest snapshot of active transactions",
                           "Bumped transaction id for log optimization",
                           "Date and Time of creation",
                           "Next attachment id",
                           "Event count for shadow synchronization",
                           "offset of HDR_end in page"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].Name, names[i]) << i;
    // Implementation code 8, written at offset 60.
    EXPECT_EQ(rows[0].Value, "OS/2, Windows NT, Novell NetWare");
    // Flags 0x0300 set 0x100 and 0x200, which turn rows 9 and 10 on.
    for (int i = 1; i <= 10; ++i)
        // Bits 0x10 and 0x20 say "no checksums" and "no reserve": clear, their rows say Yes.
        EXPECT_EQ(rows[static_cast<size_t>(i)].Value, i == 5 || i == 6 || i == 9 || i == 10 ? "Yes" : "No")
            << i;
    EXPECT_EQ(Value(r, "Page size of database"), "8192");
    EXPECT_EQ(Value(r, "Version of on-disk structure"), "10");
    EXPECT_EQ(Value(r, "Next transaction id"), "4294967295");
    EXPECT_EQ(Value(r, "Page buffers for database cache"), "10000");
    EXPECT_EQ(Value(r, "Next attachment id"), "77");
    EXPECT_EQ(Value(r, "Date and Time of creation"), "1858-11-17");
    // 0xFC00 clears 0x100 and 0x200 and sets only bits that none of rows 1 to 10 reads at ODS 10.
    Put(r, 42, 0xFC00, 2);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(HeaderRows(r, VersionOf(r), CreationIsoText)[static_cast<size_t>(i)].Value,
                  i == 5 || i == 6 ? "Yes" : "No");
}

// Codes 3, 6, 9 and 14 are reserved, and 16 and 65535 get the same name as code 0.
TEST(HeaderPage, ImplementationCodes) {
    struct Case {
        unsigned Code;
        const char* Text;
    } cases[] = {{0, "Windows 9x"},  {1, "Apollo"},      {3, "Reserved"},
                 {6, "Reserved"},    {9, "Reserved"},    {14, "Reserved"},
                 {15, "DEC O SF/1"}, {16, "Windows 9x"}, {65535, "Windows 9x"}};
    for (const Case& c : cases)
        EXPECT_STREQ(ImplementationName(c.Code), c.Text) << c.Code;
}

TEST(HeaderPage, AShortPageLeavesTheRestOfTheRecordZero) {
    // The stream holds 18 bytes: a 1 at byte 0, then 00 04 at bytes 16 and 17, which is a page
    // size of 1024.
    TMemoryStream s(std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04});
    // The missing bytes read as zero, so the next transaction is 0.
    const THeaderRecord r = ReadHeaderBytes(s, 1024);
    EXPECT_EQ(Value(r, "Page size of database"), "1024");
    EXPECT_EQ(Value(r, "Next transaction id"), "0");
}

namespace {

// A minimal header: page size 1024, version word at 18 and minor version at 64.
THeaderRecord Firebird(uint16_t word, uint16_t minor) {
    THeaderRecord r = Blank();
    Put(r, 16, 1024, 2);
    Put(r, 18, word, 2);
    Put(r, 64, minor, 2);
    return r;
}

} // namespace

// Firebird 3 to 5 keep the rows whose field still exists, at its own offset, and add their own.
TEST(HeaderPage, TheNewerVersionsReadTheirOwnOffsets) {
    // ODS 12 (0x800C) and ODS 13 (0x800D) put the high words and the crypt plugin name at
    // different offsets, given by traHigh, attHigh and plugin.
    for (const bool ods13 : {false, true}) {
        SCOPED_TRACE(ods13 ? "ODS 13" : "ODS 12");
        THeaderRecord r = Firebird(ods13 ? 0x800D : 0x800C, ods13 ? 1 : 2);
        const int traHigh = ods13 ? 120 : 124, attHigh = ods13 ? 116 : 120, plugin = ods13 ? 84 : 88;
        r[60] = 1, r[61] = 1, r[62] = 1, r[63] = 0; // x64, Linux, gcc, little-endian
        Put(r, 68, 100000, 4);
        Put(r, 36, 5, 4);
        Put(r, traHigh, 2, 2); // the next transaction's high word
        Put(r, 28, 7, 4);
        Put(r, 72, 9, 4);
        Put(r, 52, 0xFFFFFFFF, 4);
        Put(r, attHigh, 1, 2);
        const std::string name = "ChaCha";
        std::copy(name.begin(), name.end(), r.begin() + plugin);
        EXPECT_EQ(Value(r, "Implementation"), "x64 / Linux / gcc");
        EXPECT_EQ(Value(r, "Compatibility flags"), "0 (little-endian)");
        EXPECT_EQ(Value(r, "Update version of ODS"), ods13 ? "1" : "2");
        // The page buffers are read in full 32 bits here.
        EXPECT_EQ(Value(r, "Page buffers for database cache"), "100000");
        // (2 << 32) + 5 = 8589934597, and (1 << 32) + 0xFFFFFFFF = 8589934591.
        EXPECT_EQ(Value(r, "Next transaction id"), "8589934597");
        EXPECT_EQ(Value(r, "Oldest interesting transaction"), "7");
        EXPECT_EQ(Value(r, "Oldest snapshot of active transactions"), "9");
        EXPECT_EQ(Value(r, "Next attachment id"), "8589934591");
        EXPECT_EQ(Value(r, "Crypt plugin"), name);
        EXPECT_EQ(Value(r, "Replica mode"), ods13 ? "none" : "<no such row>");
        EXPECT_EQ(Value(r, "Top crypt page"), ods13 ? "<no such row>" : "0");
        for (const char* gone :
             {"Short-term journal", "Long-term journal", "Disable cache", "Calc checksums",
              "Update version of ODS at creation", "Bumped transaction id for log optimization"})
            EXPECT_EQ(Value(r, gone), "<no such row>") << gone;
    }
}

// The flag word is at offset 42. The same bit means different things before and from ODS 12.
// 0x0130 is no checksums, no reserve and dialect 3. 0x0C00 sets both backup bits and is shown as
// unknown with its decimal value, 3072.
TEST(HeaderPage, FlagRowsSayWhatTheirLabelsName) {
    struct Case {
        uint16_t Word, Flags;
        std::vector<std::pair<const char*, const char*>> Rows;
    } cases[] = {
        // Up to ODS 11: 0x10 means no checksums, 0x20 no reserve.
        {10, 0x0130, {{"Calc checksums", "No"}, {"Reserve for versions ", "No"}, {"Use dialect 3", "Yes"}}},
        {10, 0x0000, {{"Calc checksums", "Yes"}, {"Reserve for versions ", "Yes"}, {"DB is shutdown", "No"}}},
        {0x800B, 0x1000, {{"DB is shutdown", "Yes"}}}, // Firebird 2's full shutdown bit
        {10, 0x1000, {{"DB is shutdown", "No"}}},
        // From ODS 12: their own bits.
        {0x800C,
         0x0010,
         {{"Use dialect 3", "Yes"}, {"Reserve for versions ", "Yes"}, {"Shutdown mode", "none"}}},
        {0x800C, 0x0008, {{"Reserve for versions ", "No"}, {"Use dialect 3", "No"}}},
        {0x800C, 0x0020, {{"Read Only", "Yes"}}},
        {0x800C, 0x0044, {{"Encrypted", "Yes"}, {"Crypt in progress", "Yes"}}},
        {0x800C, 0x0080, {{"DB is shutdown", "Yes"}, {"Shutdown mode", "multi"}}},
        {0x800C, 0x1000, {{"DB is shutdown", "Yes"}, {"Shutdown mode", "full"}}},
        {0x800C, 0x1080, {{"Shutdown mode", "single"}}},
        {0x800C, 0x0400, {{"Backup state", "stalled"}}},
        {0x800C, 0x0800, {{"Backup state", "merge"}}},
        {0x800C, 0x0C00, {{"Backup state", "unknown (3072)"}}},
        {0x800D, 0x2000, {{"Replica mode", "read-only"}}},
        {0x800D, 0x4000, {{"Replica mode", "read-write"}}},
    };
    for (const Case& c : cases) {
        THeaderRecord r = Firebird(c.Word, 0);
        Put(r, 42, c.Flags, 2);
        for (const auto& [row, value] : c.Rows)
            EXPECT_EQ(Value(r, row), value) << c.Word << " flags " << c.Flags << " " << row;
    }
}

// ODS 10 keeps only the low 16 bits: 100000 - 65536 = 34464. 0x800B reads all 32 bits.
TEST(HeaderPage, PageBuffersAreSixteenBitsOnlyInTheOldestFiles) {
    for (const auto& [word, text] :
         std::vector<std::pair<uint16_t, const char*>>{{10, "34464"}, {0x800B, "100000"}}) {
        THeaderRecord r = Firebird(word, 0);
        Put(r, 68, 100000, 4);
        EXPECT_EQ(Value(r, "Page buffers for database cache"), text) << word;
    }
}

// The items after the fixed header, one by one, as each version numbers them.
TEST(HeaderPage, VariableHeaderDataIsListedItemByItem) {
    THeaderRecord r = Firebird(0x800D, 0);
    const std::vector<uint8_t> items = {4,    4,  0x20, 0x4E, 0,    0, // sweep interval 20000
                                        10,   16, 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77,
                                        0x66, 1,  2,    3,    4,    5,    6,    7,    8, // database GUID
                                        6,    5,  'd',  'e',  'l',  't',  'a',           // difference file
                                        200,  1,  0xAB, // an item no version names
                                        0};
    std::copy(items.begin(), items.end(), r.begin() + 128);
    const TDecodedGrid g = HeaderItems(r, VersionOf(r));
    ASSERT_EQ(g.Rows.size(), 4u);
    EXPECT_EQ(g.Rows[0], (std::vector<std::string>{"4", "Sweep interval", "4", "20000"}));
    EXPECT_EQ(g.Rows[1][1], "Database GUID");
    EXPECT_EQ(g.Rows[1][3], "{00112233-4455-6677-0102-030405060708}");
    EXPECT_EQ(g.Rows[2][3], "delta");
    EXPECT_EQ(g.Rows[3], (std::vector<std::string>{"200", "Unknown item", "1", "ab"}));
    EXPECT_EQ(g.Spans[0].Offset, 128);
    EXPECT_EQ(g.Spans[0].Length, 6);
    // An item that runs off the page ends the list with a word on it.
    THeaderRecord cut = Firebird(0x800D, 0);
    cut.resize(140);
    cut[128] = 4, cut[129] = 4;
    cut[134] = 6, cut[135] = 250;
    const TDecodedGrid c = HeaderItems(cut, VersionOf(cut));
    ASSERT_EQ(c.Rows.size(), 2u);
    EXPECT_EQ(c.Rows[1][3], "(runs past the end of the page)");
}

// Version word 20 is not a known layout. Only the page size and the version are shown, and a note
// says the rest is not known.
TEST(HeaderPage, UnknownLayoutsShowOnlyWhatIsKnownAndSaySo) {
    THeaderRecord r = Blank();
    Put(r, 16, 4096, 2);
    Put(r, 18, 20, 2);
    const TPageView v = DescribeHeaderPage(r, VersionOf(r), CreationIsoText);
    ASSERT_EQ(v.Fields.size(), 2u);
    EXPECT_EQ(v.Fields[0].Value, "4096");
    EXPECT_EQ(v.Fields[1].Value, "20 (InterBase ODS 20.0)");
    ASSERT_EQ(v.Notes.size(), 1u);
    EXPECT_NE(v.Notes[0].find("not known"), std::string::npos);
    EXPECT_TRUE(v.Grids.empty());
}
