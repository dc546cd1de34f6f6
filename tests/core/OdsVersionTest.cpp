#include "core/OdsVersion.h"

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;

namespace {

std::vector<uint8_t> Header(uint16_t word, uint16_t minorAt62, uint16_t minorAt64, uint8_t cpu = 1,
                            uint8_t compiler = 1) {
    std::vector<uint8_t> h(100, 0);
    h[18] = static_cast<uint8_t>(word);
    h[19] = static_cast<uint8_t>(word >> 8);
    h[60] = cpu;
    h[62] = static_cast<uint8_t>(minorAt62);
    h[64] = static_cast<uint8_t>(minorAt64);
    if (word >= 0x800C) h[62] = compiler;
    return h;
}

} // namespace

// The header names the version once: the family, the numbers and the era the layouts follow.
TEST(OdsVersion, TheHeaderNamesTheVersion) {
    struct Case {
        uint16_t Word;
        const char* Name;
        TOdsFamily Family;
        TOdsEra Era;
        bool Known;
    } cases[] = {
        {8, "ODS 8.3", TOdsFamily::Legacy, TOdsEra::Classic, true},
        {10, "ODS 10.3", TOdsFamily::Legacy, TOdsEra::Classic, true},
        {11, "InterBase ODS 11.3", TOdsFamily::InterBase, TOdsEra::Classic, true},
        {0x800B, "Firebird ODS 11.3", TOdsFamily::Firebird, TOdsEra::Fb2, true},
        {0x800C, "Firebird ODS 12.5", TOdsFamily::Firebird, TOdsEra::Fb3, true},
        {0x800D, "Firebird ODS 13.5", TOdsFamily::Firebird, TOdsEra::Fb4, true},
        // InterBase 2007 and later: the same numbers as Firebird's, without the flag. From 16 on
        // the minor version is no longer where it was, and where it went is not known.
        {12, "InterBase ODS 12.3", TOdsFamily::InterBase, TOdsEra::Ib13, true},
        {13, "InterBase ODS 13.3", TOdsFamily::InterBase, TOdsEra::Ib13, true},
        {15, "InterBase ODS 15.3", TOdsFamily::InterBase, TOdsEra::Ib15, true},
        {16, "InterBase ODS 16", TOdsFamily::InterBase, TOdsEra::Ib16, true},
        {19, "InterBase ODS 19", TOdsFamily::InterBase, TOdsEra::Ib16, true},
        {20, "InterBase ODS 20.3", TOdsFamily::InterBase, TOdsEra::Unknown, false},
        {0x800E, "Firebird ODS 14.5", TOdsFamily::Firebird, TOdsEra::Unknown, false},
    };
    for (const Case& c : cases) {
        // The minor version sits at 62 up to ODS 11 and at 64 from Firebird's ODS 12 on.
        const auto h = Header(c.Word, 3, 5);
        const TOdsVersion v = TOdsVersion::FromHeader(h.data(), h.size(), 4096);
        EXPECT_EQ(v.Name(), c.Name) << c.Word;
        EXPECT_EQ(v.Family(), c.Family) << c.Word;
        EXPECT_EQ(v.Era(), c.Era) << c.Word;
        EXPECT_EQ(v.LayoutsKnown(), c.Known) << c.Word;
    }
    // A header shorter than its fields reads them as zero.
    const uint8_t tiny[19] = {};
    EXPECT_EQ(TOdsVersion::FromHeader(tiny, sizeof tiny, 1024).Name(), "ODS 0.0");
}

// The answers that change between versions, per version, for 8 KiB pages.
TEST(OdsVersion, LayoutAnswersPerVersion) {
    struct Case {
        const char* Name;
        TOdsVersion V;
        int PipHead, KeyDescriptor, GenBase, GenWidth, GenNameWidth, HeaderData;
        int64_t PointerSlots;
        const char* Type10;
        bool Scn, Transaction, LongRuns, PageSize32K;
    } cases[] = {
        {"InterBase 5", TOdsVersion::Make(9, 0, 8192), 20, 4, 32, 4, 32, 96, 1920,
         "Write ahead log information", false, false, false, false},
        {"Firebird 1", TOdsVersion::Make(10, 1, 8192), 20, 4, 32, 8, 32, 96, 1920,
         "Write ahead log information", false, false, false, false},
        {"InterBase 7", TOdsVersion::Make(11, 0, 8192), 20, 4, 32, 8, 68, 96, 1920,
         "Write ahead log information", false, false, false, false},
        {"Firebird 2.5", TOdsVersion::Make(0x800B, 2, 8192), 20, 8, 32, 8, 32, 96, 1920,
         "Write ahead log information", false, false, false, false},
        {"Firebird 3", TOdsVersion::Make(0x800C, 0, 8192), 28, 8, 24, 8, 32, 132, 1632, "SCN inventory page",
         true, true, false, false},
        {"Firebird 4", TOdsVersion::Make(0x800D, 0, 8192), 28, 8, 24, 8, 252, 128, 1632, "SCN inventory page",
         true, true, false, true},
        {"Firebird 5", TOdsVersion::Make(0x800D, 1, 8192), 28, 8, 24, 8, 252, 128, 1632, "SCN inventory page",
         true, true, true, true},
        // InterBase 13: the old pages, 67-byte names; 15: a nibble of slot flags; 16: a new header.
        {"InterBase 2009", TOdsVersion::Make(13, 2, 8192), 20, 4, 32, 8, 68, 96, 1920,
         "Write ahead log information", false, false, false, false},
        {"InterBase XE", TOdsVersion::Make(15, 0, 8192), 20, 4, 32, 8, 68, 96, 1813,
         "Write ahead log information", false, false, false, false},
        {"InterBase 2020", TOdsVersion::Make(19, 0, 8192), 20, 4, 32, 8, 68, 136, 1813,
         "Write ahead log information", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.V.PageInventoryHeadSize(), c.PipHead);
        EXPECT_EQ(c.V.KeyDescriptorSize(), c.KeyDescriptor);
        EXPECT_EQ(c.V.GeneratorBase(), c.GenBase);
        EXPECT_EQ(c.V.GeneratorValueWidth(), c.GenWidth);
        EXPECT_EQ(c.V.GeneratorRecord().NameWidth, c.GenNameWidth);
        EXPECT_EQ(c.V.HeaderDataOffset(), c.HeaderData);
        EXPECT_EQ(c.V.PointerSlotsPerPage(), c.PointerSlots);
        EXPECT_STREQ(c.V.PageTypeName(10), c.Type10);
        EXPECT_STREQ(c.V.PageTypeName(5), "Data page");
        EXPECT_EQ(c.V.HasScnPages(), c.Scn);
        EXPECT_EQ(c.V.IndexEntryHoldsTransaction(), c.Transaction);
        EXPECT_EQ(c.V.HasLongRuns(), c.LongRuns);
        EXPECT_EQ(c.V.HasIndexConditions(), c.LongRuns);
        EXPECT_EQ(c.V.IsValidPageSize(32768), c.PageSize32K);
        EXPECT_TRUE(c.V.IsValidPageSize(8192));
        EXPECT_FALSE(c.V.IsValidPageSize(3000));
        // InterBase numbers a record per 39 bytes of the page after its 24-byte head.
        EXPECT_EQ(c.V.RecordsPerPage(), c.V.IsInterBaseEra() ? 209 : 480);
    }
}

TEST(OdsVersion, BTreeNodeFormatsFollowThePageFlags) {
    const TOdsVersion ods10 = TOdsVersion::Make(10, 0, 4096);
    const TOdsVersion fb25 = TOdsVersion::Make(0x800B, 2, 4096);
    const TOdsVersion fb3 = TOdsVersion::Make(0x800C, 0, 4096);
    EXPECT_EQ(ods10.NodeFormat(0x70), TNodeFormat::Plain); // the flags mean nothing there
    EXPECT_FALSE(ods10.HasJumpTable(0x70));
    EXPECT_EQ(fb25.NodeFormat(0x70), TNodeFormat::Compressed); // large keys
    EXPECT_EQ(fb25.NodeFormat(0x10), TNodeFormat::PlainRecordNumbers);
    EXPECT_EQ(fb25.NodeFormat(0x00), TNodeFormat::Plain);
    EXPECT_TRUE(fb25.HasJumpTable(0x40));
    EXPECT_FALSE(fb25.HasJumpTable(0x30));
    EXPECT_EQ(fb3.NodeFormat(0x00), TNodeFormat::Compressed);
    EXPECT_TRUE(fb3.HasJumpTable(0x00));
    // InterBase keeps only the record numbers' flag of Firebird 2, then nodes of its own.
    const TOdsVersion ib13 = TOdsVersion::Make(13, 2, 4096);
    EXPECT_EQ(ib13.NodeFormat(0x70), TNodeFormat::PlainRecordNumbers);
    EXPECT_EQ(ib13.NodeFormat(0x60), TNodeFormat::Plain);
    EXPECT_FALSE(ib13.HasJumpTable(0x70));
    EXPECT_EQ(TOdsVersion::Make(15, 0, 4096).NodeFormat(0x10), TNodeFormat::KeyFirst);
    EXPECT_EQ(TOdsVersion::Make(16, 0, 4096).NodeFormat(0x14), TNodeFormat::CountedTail);
    EXPECT_FALSE(TOdsVersion::Make(19, 0, 4096).HasJumpTable(0x14));
}

// ODS 12.0 files made by 32-bit builds that align 64-bit numbers to 4 bytes keep their generator
// values from offset 20; 12.2 settled on 24 everywhere.
TEST(OdsVersion, GeneratorValuesOfOds120FollowTheBuild) {
    struct Case {
        uint8_t Cpu, Compiler;
        uint16_t Minor;
        int Base;
    } cases[] = {{0, 1, 0, 20}, {0, 0, 0, 24}, {1, 1, 0, 24}, {0, 1, 2, 24}};
    for (const Case& c : cases) {
        const auto h = Header(0x800C, 0, c.Minor, c.Cpu, c.Compiler);
        EXPECT_EQ(TOdsVersion::FromHeader(h.data(), h.size(), 4096).GeneratorBase(), c.Base)
            << int(c.Cpu) << " " << int(c.Compiler) << " " << c.Minor;
    }
}

TEST(OdsVersion, RecordHeadersAndStoredRecords) {
    const TOdsVersion fb25 = TOdsVersion::Make(0x800B, 2, 4096);
    const TOdsVersion fb3 = TOdsVersion::Make(0x800C, 0, 4096);
    const TOdsVersion fb5 = TOdsVersion::Make(0x800D, 1, 4096);
    EXPECT_EQ(fb25.RecordHeaderSize(0), 13);
    EXPECT_EQ(fb25.RecordHeaderSize(0x0400), 13); // the long transaction flag came with ODS 12
    EXPECT_EQ(fb3.RecordHeaderSize(0x0400), 16);
    EXPECT_EQ(fb3.RecordHeaderSize(0x0408), 22);
    EXPECT_EQ(fb25.RecordHeaderSize(0x0008), 22);
    EXPECT_FALSE(fb3.StoredUnpacked(0x0800));
    EXPECT_TRUE(fb5.StoredUnpacked(0x0800));
}
