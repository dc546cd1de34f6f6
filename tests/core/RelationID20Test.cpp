#include "core/uRelationID.h"
#include "platform/Errors.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

using namespace morvane;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;
using test::TTempDir;

namespace {

// Where a version's RDB$GENERATORS record keeps the name (blank padded), id and system flag.
struct TLayout {
    size_t NameWidth, IdAt, FlagAt, Width;
};

Bytes GenRecord(const TLayout& l, const std::string& name, int16_t id, uint16_t systemFlag) {
    Bytes raw(l.Width, 0);
    for (size_t i = 0; i < l.NameWidth; ++i)
        raw[4 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
    raw[l.IdAt] = static_cast<uint8_t>(id);
    raw[l.IdAt + 1] = static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8);
    raw[l.FlagAt] = systemFlag & 0xFF;
    raw[l.FlagAt + 1] = systemFlag >> 8;
    return raw;
}

TRecordSpec Gen(const TLayout& l, const std::string& name, int16_t id, uint16_t flag,
                uint16_t recordFlags = 0) {
    return TRecordSpec{test::Pack(GenRecord(l, name, id, flag)), recordFlags};
}

struct TFixture {
    TTempDir Dir;
    TBaseFile File;
    std::unique_ptr<TRelationID20> Gens;
    void Open(TDbBuilder& b) {
        ASSERT_NE(File.Open(b.Write(Dir.File("db"))), nullptr);
        Gens = std::make_unique<TRelationID20>(File);
    }
};

constexpr TLayout kOds10{32, 36, 38, 40};

} // namespace

// Every version's record layout, with records out of id order, between records that are no
// generator's current record: a description blob, a deleted record and an old version.
TEST(RelationID20, EachVersionsRecordsAreFoundByTheirIds) {
    struct Case {
        const char* Name;
        uint16_t ODS, Minor;
        TLayout Layout;
        TRelationID20::TForm Form;
    } cases[] = {
        {"ODS 10 (Firebird 1, InterBase 6)", 10, 0, kOds10, TRelationID20::TForm::Short},
        {"InterBase ODS 11", 11, 0, {68, 72, 74, 76}, TRelationID20::TForm::Long},
        {"Firebird 2.5 (ODS 11.2)", 0x800B, 2, {32, 36, 38, 48}, TRelationID20::TForm::Short},
        {"Firebird 3 (ODS 12.0)", 0x800C, 0, {32, 36, 38, 124}, TRelationID20::TForm::Short},
        {"Firebird 5 (ODS 13.1)", 0x800D, 1, {252, 256, 258, 788}, TRelationID20::TForm::Wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f;
        TDbBuilder b(8192, c.ODS);
        b.Put16(0, c.ODS & 0x8000 && (c.ODS & 0x7FFF) >= 12 ? 64 : 62, c.Minor);
        const TLayout& l = c.Layout;
        b.IndexRoot(1, 20)
            .Data(3, 20, 1, {Gen(l, "GEN_LATE", 12, 0), Gen(l, "RDB$SECURITY_CLASS", 1, 1)})
            .Data(2, 20, 0,
                  {Gen(l, "OLD_NAME", 12, 0, 0x0002), TRecordSpec{{}, 0, 0, true}, Gen(l, "GEN_B", 2, 0),
                   Gen(l, "BLOB", 5, 0, 0x0010), Gen(l, "GONE", 7, 0, 0x0001), Gen(l, "RDB$3", 3, 6)})
            .Data(4, 21, 0, {Gen(l, "OTHER", 4, 0)});
        f.Open(b);
        const TRelationID20& g = *f.Gens;
        EXPECT_EQ(g.Form(), c.Form);
        EXPECT_TRUE(g.Problems().empty());
        ASSERT_EQ(g.Count(), 4); // page order, then slot order
        EXPECT_EQ(g.NameAt(0), "GEN_B");
        EXPECT_EQ(g.NameAt(3), "RDB$SECURITY_CLASS");
        struct Expected {
            int64_t Id;
            const char* Name;
            uint16_t Flag;
        } expected[] = {{1, "RDB$SECURITY_CLASS", 1}, {2, "GEN_B", 0}, {3, "RDB$3", 6}, {12, "GEN_LATE", 0}};
        for (const Expected& e : expected) {
            const auto rec = g.NameOf(e.Id);
            ASSERT_TRUE(rec) << e.Id;
            EXPECT_EQ(rec->Name, e.Name); // without the blank padding
            EXPECT_EQ(rec->SystemFlag, e.Flag);
        }
        for (int64_t absent : {0, 4, 5, 7, 13, -1})
            EXPECT_FALSE(g.NameOf(absent)) << absent;
    }
}

TEST(RelationID20, TheShortAndLongEntriesKeepTheirWidths) {
    TFixture f;
    TDbBuilder b(4096, 11);
    const TLayout l{68, 72, 74, 76};
    Bytes overlong = GenRecord(l, std::string(67, 'N'), 1, 1);
    overlong.insert(overlong.end(), 50, 0x33); // decoded bytes past the width are dropped
    b.Data(1, 20, 0, {TRecordSpec{test::Pack(overlong)}, Gen(l, "G2", 2, 0)});
    f.Open(b);
    ASSERT_EQ(f.Gens->Count(), 2);
    EXPECT_EQ(f.Gens->NameAt(0), std::string(67, 'N'));
    const TLongGenEntry e = f.Gens->LongEntryAt(0);
    EXPECT_EQ(e[0] | e[1] | e[2] | e[3], 0);
    EXPECT_EQ(e[74], 1);
    EXPECT_EQ(f.Gens->ShortEntryAt(0), TShortGenEntry{}); // the other form is empty
    EXPECT_EQ(f.Gens->LongEntryAt(2), TLongGenEntry{});   // past the last
}

// Firebird 3 marks records whose transaction number has a high word (a 16-byte header);
// Firebird 5 stores some records unpacked.
TEST(RelationID20, RecordHeadersAndPackingOfTheNewerVersions) {
    {
        TFixture f;
        TDbBuilder b(8192, 0x800C);
        const TLayout l{32, 36, 38, 124};
        TRecordSpec wide = Gen(l, "WIDE_TRANSACTION", 9, 0, 0x0400);
        wide.HeaderSize = 16;
        b.Data(1, 20, 0, {wide});
        f.Open(b);
        const auto rec = f.Gens->NameOf(9);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->Name, "WIDE_TRANSACTION");
    }
    {
        TFixture f;
        TDbBuilder b(8192, 0x800D);
        b.Put16(0, 64, 1);
        const TLayout l{252, 256, 258, 788};
        b.Data(1, 20, 0, {TRecordSpec{GenRecord(l, "AS_STORED", 4, 1), 0x0800}});
        f.Open(b);
        const auto rec = f.Gens->NameOf(4);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->Name, "AS_STORED");
        EXPECT_EQ(rec->SystemFlag, 1);
    }
}

// A recovery tool must open a database whose generator records are damaged: each bad slot is
// reported and skipped, the intact records are kept.
TEST(RelationID20, DamagedSlotsAreReportedAndTheRestIsRead) {
    struct Case {
        const char* Name;
        uint16_t Offset, Length;
        const char* Problem;
    } cases[] = {{"length below the record header", 900, 5, "shorter than its header"},
                 {"record past the page end", 1000, 40, "outside the page"},
                 {"offset past the page end", 2000, 20, "outside the page"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f;
        TDbBuilder b(1024, 10);
        b.Data(1, 20, 0, {Gen(kOds10, "SURVIVOR", 1, 0), Gen(kOds10, "DAMAGED", 2, 0)})
            .Put16(1, 28, c.Offset)
            .Put16(1, 30, c.Length);
        f.Open(b);
        ASSERT_TRUE(f.Gens->NameOf(1));
        EXPECT_EQ(f.Gens->NameOf(1)->Name, "SURVIVOR");
        ASSERT_EQ(f.Gens->Problems().size(), 1u);
        EXPECT_NE(f.Gens->Problems()[0].find("page 1, slot 1"), std::string::npos) << f.Gens->Problems()[0];
        EXPECT_NE(f.Gens->Problems()[0].find(c.Problem), std::string::npos) << f.Gens->Problems()[0];
    }
    // A packed image cut short keeps what it gave, flagged; a slot array off the page ends the page.
    TFixture f;
    TDbBuilder b(1024, 10);
    Bytes cut = test::Pack(GenRecord(kOds10, "CUT", 3, 0));
    cut.resize(10);
    b.Data(1, 20, 0, {TRecordSpec{cut}}).Data(2, 20, 1, {}).Put16(2, 22, 0xFFFF);
    f.Open(b);
    ASSERT_EQ(f.Gens->Count(), 1);
    EXPECT_TRUE(f.Gens->Records()[0].Unreadable);
    EXPECT_EQ(f.Gens->Problems().size(), 2u);
}
