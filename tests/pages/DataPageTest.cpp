/*
 * Builds data pages with TDbBuilder and checks how they are read. LoadDataPage returns the page
 * header, the slot list and a summary of each record. ReadRecordImage then reads one slot back
 * from the same stream by its offset and length, splitting header from data according to the
 * version and the record's flags. The cases cover record kinds, header lengths under ODS 10 and
 * ODS 12, and how a bad slot table ends loading while keeping earlier entries. Page range texts,
 * page number parsing, pointer page encoding and compressed b-tree node decoding follow.
 */
#include "pages/DataPage.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

using namespace morvane;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;

namespace {
TMemoryStream PageStream(TDbBuilder& b, int n) {
    return TMemoryStream(b.Page(n));
}
const TOdsVersion kOds10 = TOdsVersion::Make(10, 0, 1024);
} // namespace

TEST(DataPage, HeaderSlotsAndRecordKinds) {
    TDbBuilder b(1024);
    const Bytes raw = {7, 0, 0, 0, 'A', 'B', 'C'};
    // Page 1 of relation 12, sequence 3, has four slots. The first is a plain record with flags
    // 0x0201 and transaction 42, and the second is an empty slot. The third is the head of a
    // record in pieces with a 22-byte header, and the fourth is a blob piece with a 30-byte
    // header.
    b.Data(1, 12, 3,
           {TRecordSpec{test::Pack(raw), 0x0201, 42}, TRecordSpec{{}, 0, 0, true},
            TRecordSpec{test::Pack(raw), rhd_incomplete, -5, false, 22},
            TRecordSpec{Bytes{1, 2, 3, 4}, rhd_incomplete | rhd_blob, 99, false, 30}});
    TMemoryStream s = PageStream(b, 1);
    const TDataPageContent c = LoadDataPage(s, kOds10);
    EXPECT_TRUE(c.Complete);
    EXPECT_EQ(c.Header.dpg_relation, 12);
    EXPECT_EQ(c.Header.dpg_sequence, 3);
    ASSERT_EQ(c.Slots.size(), 4u);
    // An empty slot is listed with offset 0 and length 0.
    EXPECT_EQ(c.Slots[1].Item(), "0 0");
    ASSERT_EQ(c.Records.size(), 3u); // the empty slot gives no entry
    EXPECT_EQ(c.Records[0].RecordKind, rkRecord);
    EXPECT_EQ(c.Records[1].RecordKind, rkFragment);
    EXPECT_EQ(c.Records[2].RecordKind, rkBlob);
    EXPECT_EQ(c.Records[2].Body, (Bytes{1, 2, 3, 4}));
    // The 4 body bytes plus the 30-byte header give a slot length of 34.
    EXPECT_EQ(c.Records[2].SlotLength, 34);

    const TRecordImage first = ReadRecordImage(s, c.Slots[0].Offset, c.Slots[0].Length, kOds10);
    EXPECT_EQ(first.Flags(), 0x0201);
    EXPECT_EQ(first.Transaction(), 42);
    // 0x0201 sets bits 0 and 9, and only those two may be reported as set.
    const TFlagBits bits = DecodeFlagBits(first.Flags());
    for (size_t i = 0; i < bits.size(); ++i)
        EXPECT_EQ(bits[i], i == 0 || i == 9);
    // Packed is the data as stored on the page, and Unpacked restores the raw bytes that were
    // packed by the builder.
    const TRecordBytes firstBytes = RecordBytes(first, TOdsVersion::Make(10, 0, 4096));
    EXPECT_EQ(firstBytes.Unpacked, raw);
    EXPECT_EQ(firstBytes.Packed, test::Pack(raw));
    EXPECT_EQ(ReadRecordImage(s, c.Slots[2].Offset, c.Slots[2].Length, kOds10).Transaction(), -5);
    const TRecordImage blob = ReadRecordImage(s, c.Slots[3].Offset, c.Slots[3].Length, kOds10);
    EXPECT_EQ(blob.Transaction(), 0);
    // A blob's data is not packed, so both views are the same bytes.
    EXPECT_EQ(RecordBytes(blob, TOdsVersion::Make(10, 0, 4096)).Packed,
              RecordBytes(blob, TOdsVersion::Make(10, 0, 4096)).Unpacked);
    EXPECT_STREQ(RecordKindLabel(blob.Kind), "Record blob");
}

// Where a record's data starts, and its transaction, by the version and the record's flags.
TEST(DataPage, RecordHeadersOfEachVersion) {
    // Version word 0x800C is the one the cases call ODS 12. The header is 13 bytes for a plain
    // record, 22 for a piece that has a next piece, and 16 under ODS 12 when the long transaction
    // flag is set. Before ODS 12 that flag leaves the header at 13.
    const TOdsVersion ods12 = TOdsVersion::Make(0x800C, 0, 4096);
    const Bytes data = {0x5A, 0x5B, 0x5C};
    struct Case {
        const char* Name;
        const TOdsVersion& Version;
        uint16_t Flags;
        int Header;
        uint8_t Kind;
    } cases[] = {
        {"plain record", kOds10, 0, 13, rkRecord},
        {"head of a record in pieces", kOds10, rhd_incomplete, 22, rkFragment},
        {"last piece, before ODS 12, the whole header zeroed", kOds10, rhd_fragment, 22, rkRecord},
        // As Firebird 2.0 wrote many of them: the plain header, the packed data right after it.
        {"last piece, before ODS 12, the plain header", kOds10, rhd_fragment, 13, rkRecord},
        {"middle piece", kOds10, rhd_fragment | rhd_incomplete, 22, rkFragment},
        {"last piece, ODS 12", ods12, rhd_fragment, 13, rkRecord},
        {"long transaction, ODS 12", ods12, kLongTransactionFlag, 16, rkRecord},
        {"long transaction flag before ODS 12", kOds10, kLongTransactionFlag, 13, rkRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDbBuilder b(1024);
        b.Data(1, 7, 0, {TRecordSpec{data, c.Flags, -2, false, c.Header}});
        // The high word of a long transaction number, where the version keeps one.
        if (c.Header >= 16 && c.Version.HasScnPages())
            b.Page(1)[static_cast<size_t>(b.Page(1)[24] | b.Page(1)[25] << 8) + 14] = 3;
        TMemoryStream s = PageStream(b, 1);
        const TDataPageContent content = LoadDataPage(s, c.Version);
        ASSERT_EQ(content.Slots.size(), 1u);
        ASSERT_EQ(content.Records.size(), 1u);
        const TRecordImage image =
            ReadRecordImage(s, content.Slots[0].Offset, content.Slots[0].Length, c.Version);
        EXPECT_EQ(image.Kind, c.Kind);
        EXPECT_EQ(image.Data, data);
        EXPECT_EQ(image.Header.size(), static_cast<size_t>(c.Header));
        // Before ODS 12 the transaction is signed 32-bit, so it reads -2. ODS 12 reads it unsigned
        // as 0xFFFFFFFE, and adds 3 << 32 when the long flag is set.
        const int64_t expected = !c.Version.HasScnPages()         ? -2
                                 : c.Flags & kLongTransactionFlag ? (int64_t(3) << 32) + 0xFFFFFFFE
                                                                  : 0xFFFFFFFE;
        EXPECT_EQ(image.Transaction(), expected);
    }
}

// Each case overwrites the slot count at page offset 22 and writes (offset, length) pairs at 24 +
// 4j and 26 + 4j. A slot ending at 1040 stops loading there: the slot before it is kept, and the
// slot after it is never listed. A length of 5 is shorter than the 13-byte header. 300 slots run
// the array off a 1024-byte page. A length of exactly 13 loads with no data.
TEST(DataPage, FailuresEndTheLoadKeepingWhatCameBefore) {
    struct Case {
        const char* Name;
        uint16_t Count;
        std::vector<std::pair<uint16_t, uint16_t>> Slots;
        size_t Listed, Collected;
    } cases[] = {
        {"no slots", 0, {}, 0, 0},
        {"slot past the page", 3, {{900, 20}, {1020, 20}, {900, 20}}, 2, 1},
        {"length below the header", 2, {{900, 5}, {900, 20}}, 1, 0},
        {"fragment shorter than its header", 1, {{900, 20}}, 1, 0},
        {"slot array off the page", 300, {}, 0, 0},
        {"empty stored data loads", 1, {{900, 13}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDbBuilder b(1024);
        b.Data(1, 7, 0, {}).Put16(1, 22, c.Count);
        for (size_t j = 0; j < c.Slots.size(); ++j) {
            b.Put16(1, 24 + 4 * static_cast<int>(j), c.Slots[j].first);
            b.Put16(1, 26 + 4 * static_cast<int>(j), c.Slots[j].second);
        }
        // Sets rhd_incomplete in the flags at record offset 10, so the 20-byte slot now needs a
        // 22-byte header.
        if (std::string(c.Name) == "fragment shorter than its header") b.Put16(1, 910, rhd_incomplete);
        TMemoryStream s = PageStream(b, 1);
        const TDataPageContent content = LoadDataPage(s, kOds10);
        EXPECT_EQ(content.Slots.size(), c.Listed);
        EXPECT_EQ(content.Records.size(), c.Collected);
        // The page header counts as read even when no record was collected.
        EXPECT_TRUE(content.HeaderRead);
    }
}

#include "pages/PageRange.h"

// The Result value follows the shape of the text: 1 for two ends, 2 for a single number, 3 for an
// open end, and 4 for a missing start. A side that does not parse stays -1, and numbers past 32
// bits are kept whole.
TEST(PageRange, TargetTexts) {
    struct Case {
        const char* Text;
        int Result;
        int64_t First, Last;
    } cases[] = {
        {"7", 2, 7, -1},
        {"7-9", 1, 7, 9},
        {"9-7", 1, 9, 7},
        {"7-", 3, 7, -1},
        {"-", 4, -1, -1},
        {"-5", 4, -1, -1},
        {"x", 2, -1, -1},
        {"7-9-11", 1, 7, -1},
        {"a-9", 1, -1, 9},
        {"", 2, -1, -1},
        {"5000000000", 2, 5000000000, -1},
    };
    for (const Case& c : cases) {
        const TPageRange r = ParsePageRange(c.Text);
        EXPECT_EQ(r.Result, c.Result) << c.Text;
        EXPECT_EQ(r.First, c.First) << c.Text;
        EXPECT_EQ(r.Last, c.Last) << c.Text;
    }
}

#include "pages/StructurePages.h"
#include "platform/Errors.h"

// 4294967295 is the largest accepted number. One more, a negative number or a word each throw
// EConvertError. Selectivity prints without trailing zeros.
TEST(StructurePages, PageNumbersParseAsUnsigned32Bit) {
    EXPECT_EQ(ParsePageNumber("0"), 0u);
    EXPECT_EQ(ParsePageNumber("4294967295"), 4294967295u);
    EXPECT_THROW(ParsePageNumber("4294967296"), EConvertError);
    EXPECT_THROW(ParsePageNumber("-1"), EConvertError);
    EXPECT_THROW(ParsePageNumber("Deleted"), EConvertError);
    EXPECT_EQ(KeyTypeName(0), "Digitals");
    EXPECT_EQ(KeyTypeName(7), "TIMESTAMP");
    EXPECT_EQ(SelectivityText(0.125f), "0.125");
    EXPECT_EQ(SelectivityText(0.0f), "0");
}

// On a 64-byte page, EncodePointerPage throws before writing anything, so the stream's bytes are
// unchanged. When decoding, a slot count of 500 at offset 24 is cut to what fits: (64 - 32) / 4 =
// 8 slots.
TEST(StructurePages, VectorsThatDoNotFitAreRefusedBeforeWriting) {
    TDbBuilder b(64);
    b.Typed(0, 4);
    TMemoryStream page(b.Page(0));
    TPointerPage p = DecodePointerPage(page, TOdsVersion::Make(10, 1, 64));
    p.Slots.assign(20, 1); // 32 + 80 bytes > 64
    EXPECT_THROW(EncodePointerPage(page, p), EError);
    EXPECT_EQ(page.Bytes(), b.Page(0));
    TMemoryStream big(b.Page(0));
    b.Put16(0, 24, 500); // a count far past the page lists only what fits
    TMemoryStream counted(b.Page(0));
    EXPECT_EQ(DecodePointerPage(counted, TOdsVersion::Make(10, 1, 64)).Slots.size(), 8u);
}

// Puts compressed leaf nodes at offset 42 of a 1024-byte page under version word 0x800C, minor 2.
// Bytes 30 and 31 give the used length, so decoding stops at the end of the nodes. The top three
// bits of each node's first byte choose its kind, and the low five bits start the record number.
TEST(StructurePages, CompressedBTreeNodesDecodeToTheEndOfTheBucket) {
    Bytes page(1024, 0);
    page[0] = 7;
    page[33] = 0; // leaf
    page[36] = 3; // jump table of 3 bytes
    std::vector<uint8_t> nodes = {
        0x00 | 0x05,     0x01, 0x00, 0x02, 0xAA, 0xBB, // normal: record 5 + (1 << 5) = 37, prefix 0, length 2
        (5 << 5) | 0x01, 0x81, 0x01, 0x03, 0xCC, // one-length: record 1 + (1 << 5) + (1 << 12), prefix 3
        (3 << 5) | 0x02, 0x00,                   // zero prefix, zero length: record 2
        (1 << 5),                                // end of level
    };
    std::copy(nodes.begin(), nodes.end(), page.begin() + 42);
    const uint16_t length = static_cast<uint16_t>(42 + nodes.size());
    page[30] = static_cast<uint8_t>(length);
    page[31] = static_cast<uint8_t>(length >> 8);
    TMemoryStream s(page);
    const TBTreePage p = DecodeBTreePage(s, TOdsVersion::Make(0x800C, 2, 1024));
    ASSERT_EQ(p.Nodes.size(), 4u);
    EXPECT_EQ(p.Nodes[0].Number, 37);
    EXPECT_EQ(p.Nodes[0].Length, 2);
    EXPECT_EQ(ReadNodeKey(s, p.Nodes[0]), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(p.Nodes[1].Number, 1 + 32 + 4096);
    EXPECT_EQ(p.Nodes[1].Prefix, 3);
    EXPECT_EQ(ReadNodeKey(s, p.Nodes[1]), (Bytes{0xCC}));
    EXPECT_EQ(p.Nodes[2].Number, 2);
    EXPECT_EQ(p.Nodes[2].Length, 0);
    EXPECT_EQ(NodeLine(p.Nodes[3]), "Last");

    // A number that never ends is a damaged node: the list stops before it.
    std::fill(page.begin() + 42, page.begin() + 60, uint8_t(0xFF));
    page[42] = 0x01;
    TMemoryStream damaged(page);
    EXPECT_TRUE(DecodeBTreePage(damaged, TOdsVersion::Make(0x800C, 2, 1024)).Nodes.empty());
}
