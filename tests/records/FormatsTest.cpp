/*
 * Tests the reading of field definitions, of the stencil's result table and of the record formats
 * a database stores in relation 8's pages. The helpers in the anonymous namespace build a format
 * record and a field descriptor as raw little-endian bytes, and patch a blob's lengths into a page
 * the builder has already laid out. The format tests build a small database with TDbBuilder, write
 * it to a temporary file and open it with TBaseFile. Only then are TFieldFormat or TFormatCatalog
 * asked what they read back.
 */
#include "records/RecordFormats.h"
#include "records/uFormats.h"
#include "records/uIBFieldDefs.h"
#include "records/uStencil.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace morvane;
using test::Bytes;
using test::TDbBuilder;
using test::TRecordSpec;

namespace {

// Builds a 16-byte format record: relation at bytes 4-5, the format's low byte alone at 6, and the
// blob's record number at 12-15; relation 128, for example, gives r[4] = 0x80 and r[5] = 0.
Bytes FormatRecord(int16_t relation, int16_t format, uint32_t blobRecord) {
    Bytes r(16, 0);
    r[4] = static_cast<uint8_t>(relation);
    r[5] = static_cast<uint8_t>(relation >> 8);
    r[6] = static_cast<uint8_t>(format);
    r[8] = 8; // the blob lies in relation 8's pages
    for (int i = 0; i < 4; ++i)
        r[static_cast<size_t>(12 + i)] = static_cast<uint8_t>(blobRecord >> (8 * i));
    return r;
}

// Builds a 12-byte field descriptor: type at 0, scale as a two's-complement byte at 1, length at
// 2-3 and offset at 8-11; length 12 gives d[2] = 12 and d[3] = 0.
Bytes Descriptor(uint8_t type, uint16_t length, uint32_t offset, int8_t scale = 0) {
    Bytes d(12, 0);
    d[0] = type;
    d[1] = static_cast<uint8_t>(scale);
    d[2] = static_cast<uint8_t>(length);
    d[3] = static_cast<uint8_t>(length >> 8);
    for (int i = 0; i < 4; ++i)
        d[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(offset >> (8 * i));
    return d;
}

// Sets the data length of the blob record in slot `slot` of `page` (record offset 20) and the
// length of its one segment (offset 28).
void SetBlobLength(TDbBuilder& b, int page, int slot, uint32_t length) {
    auto& p = b.Page(page);
    // The record's offset comes from the page's slot table, four bytes a slot from byte 24; slot 3
    // reads bytes 36 and 37.
    const int offset = p[static_cast<size_t>(24 + 4 * slot)] | p[static_cast<size_t>(25 + 4 * slot)] << 8;
    b.Put32(page, offset + 20, length);
    // The segment length keeps only the low 16 bits of `length`.
    p[static_cast<size_t>(offset + 28)] = static_cast<uint8_t>(length);
    p[static_cast<size_t>(offset + 29)] = static_cast<uint8_t>(length >> 8);
}

} // namespace

TEST(FieldDefs, AddFieldPositionsAndSizes) {
    TIBFieldDefList list;
    // A successful add returns 1; type 9's own size, 4, replaces the 99 passed.
    EXPECT_EQ(list.AddField("a", 9, 4, 0, 99), 1);
    EXPECT_EQ(list.At(0).FieldLength, 4);
    EXPECT_EQ(list.AddField("b", 3, 8, 0, 5), -1); // position taken
    EXPECT_EQ(list.Count(), 1u);
    // Only the position must be free: a name may repeat.
    EXPECT_EQ(list.AddField("a", 2, 8, 1, -1), 1); // same name, new position
    EXPECT_EQ(list.At(1).FieldLength, -1);
    // Type 0's size is 0, so the length passed, 17, is kept.
    EXPECT_EQ(list.AddField("c", 0, 0, 2, 17), 1);
    EXPECT_EQ(list.At(2).FieldLength, 17);
    EXPECT_EQ(list.AddField("d", 5, 0, 3, 6), 1);
    EXPECT_EQ(list.At(3).FieldLength, 6);
    // Types 1 to 3 size as -1; types outside the table, such as 21 and 255, size as 0.
    const int sizes[][2] = {{0, 0},  {1, -1}, {2, -1}, {3, -1}, {4, 0},  {6, 8},  {7, 1},  {8, 2},  {9, 4},
                            {11, 8}, {12, 8}, {15, 4}, {16, 8}, {17, 8}, {20, 8}, {21, 0}, {255, 0}};
    for (const auto& s : sizes)
        EXPECT_EQ(TIBFieldDefList::TypeSize(static_cast<uint8_t>(s[0])), s[1]) << s[0];
}

TEST(Stencil, ColumnsOneMoreThanTheLongestListAndExportLines) {
    TIBFieldDefList two, five, none;
    two.AddField("x", 9, 0, 0, 4);
    two.AddField("y", 8, 4, 1, 2);
    for (int i = 0; i < 5; ++i)
        five.AddField("f", 9, 0, i, 4);
    TStensil stensil({&two, &five, &none});
    TRecordTable& t = stensil.ResultTable();
    // The longest list has five fields, so 5 + 1 = 6 columns.
    ASSERT_EQ(t.ColumnCount(), 6u);
    EXPECT_EQ(t.ColumnName(0), "Field0");
    EXPECT_EQ(t.ColumnName(5), "Field5");
    EXPECT_TRUE(t.IsOpen());
    TStensil empty({&none});
    // An empty list still gives one column.
    EXPECT_EQ(empty.ResultTable().ColumnCount(), 1u);

    // Rows keep NULL apart from an empty text; the export line writes both as nothing.
    TStensil s({&two});
    TRecordTable& rt = s.ResultTable();
    rt.AppendRow(std::vector<std::string>{"1", "abc"});
    TExtractedRow row;
    row.Text = "7";
    row.Cells = {{TValueKind::Number, 0, 1}, {TValueKind::Null, 1, 1}, {TValueKind::Text, 1, 1}};
    rt.AppendRow(row);
    ASSERT_EQ(rt.RowCount(), 2u);
    // Each of the three columns is followed by ';', and the line ends in CRLF: "1", "abc" and a
    // missing third value give "1;abc;;".
    EXPECT_EQ(ExportLine(rt, 0), "1;abc;;\r\n");
    EXPECT_EQ(rt.Kind(0, 2), TValueKind::Null); // a value short of the columns is NULL
    EXPECT_EQ(ExportLine(rt, 1), "7;;;\r\n");
    EXPECT_EQ(rt.Kind(1, 1), TValueKind::Null);
    EXPECT_EQ(rt.Kind(1, 2), TValueKind::Text);
    rt.First();
    EXPECT_EQ(rt.FieldAsText(1), "abc");
    rt.Next();
    EXPECT_EQ(rt.FieldAsText(0), "7");
    rt.Next();
    EXPECT_TRUE(rt.Eof());
    // Past the last row, a field reads as empty text.
    EXPECT_EQ(rt.FieldAsText(0), "");
}

TEST(FieldFormat, ReadsTheFormatsOfOneRelationAndTheirDescriptors) {
    TDbBuilder b(1024, 10);
    Bytes blob;
    // Three descriptors of 12 bytes make 36 bytes; four zero bytes bring the blob to the 40 that
    // SetBlobLength stores.
    for (const Bytes& d : {Descriptor(9, 4, 4), Descriptor(3, 12, 8), Descriptor(8, 2, 20)})
        blob.insert(blob.end(), d.begin(), d.end());
    blob.insert(blob.end(), 4, 0); // 40 data bytes: three descriptors
    // Page 2 (sequence 0): formats of relations 128 and 129, a format blob at line 3.
    b.IndexRoot(1, 8).Data(2, 8, 0,
                           {TRecordSpec{test::Pack(FormatRecord(128, 1, 3))},
                            TRecordSpec{test::Pack(FormatRecord(129, 1, 4))},
                            TRecordSpec{test::Pack(FormatRecord(128, 2, 59))},
                            TRecordSpec{blob, 0x0010, 0, false, 30}, TRecordSpec{{}, 0, 0, true}});
    // The blob sits in slot 3, the record the first format of relation 128 names.
    SetBlobLength(b, 2, 3, 40);
    // Page 3 (sequence 1): the second format's blob at line 1 (record 59 = 58 + 1).
    Bytes blob2;
    for (const Bytes& d : {Descriptor(9, 4, 4), Descriptor(9, 4, 8)})
        blob2.insert(blob2.end(), d.begin(), d.end());
    b.Data(3, 8, 1, {TRecordSpec{{}, 0, 0, true}, TRecordSpec{blob2, 0x0010, 0, false, 30}});
    SetBlobLength(b, 3, 1, 24);
    test::TTempDir dir;
    TBaseFile file;
    ASSERT_NE(file.Open(b.Write(dir.File("db"))), nullptr);

    EXPECT_EQ(TOdsVersion::Make(10, 0, 1024).RecordsPerPage(), 58);
    EXPECT_EQ(TOdsVersion::Make(10, 0, 4096).RecordsPerPage(), 239);
    EXPECT_EQ(TOdsVersion::Make(10, 0, 16384).RecordsPerPage(), 962);
    const TFieldFormat formats(file, 128);
    ASSERT_EQ(formats.FormatCount(), 2u);
    EXPECT_EQ(formats.FormatNumber(0), 1);
    EXPECT_EQ(formats.FormatNumber(1), 2);
    ASSERT_EQ(formats.FieldCount(0), 3u);
    EXPECT_EQ(formats.GetDescriptor(0, 1)[0], 3);
    // Byte 8 is the offset's low byte; the third descriptor was built with offset 20.
    EXPECT_EQ(formats.GetDescriptor(0, 2)[8], 20);
    ASSERT_EQ(formats.FieldCount(1), 2u);
    EXPECT_EQ(TFieldFormat(file, 129).FieldCount(0), 0u); // its blob (record 4) is no blob: empty
    EXPECT_EQ(TFieldFormat(file, 130).FormatCount(), 0u);
}

TEST(FieldFormat, NoPagesOfRelation8MeanNoFormats) {
    TDbBuilder b(1024, 10);
    // No IndexRoot or Data call is made, so relation 8 is given no pages.
    b.Page(3);
    test::TTempDir dir;
    TBaseFile file;
    ASSERT_NE(file.Open(b.Write(dir.File("db"))), nullptr);
    EXPECT_EQ(TFieldFormat(file, 128).FormatCount(), 0u);
}

// Format records naming one descriptor blob share it: read once and kept once, however many.
TEST(FieldFormat, ManyFormatsNamingOneBlobShareIt) {
    // An 8192-byte page holds the 150 format records together with the 1200-byte blob after them.
    TDbBuilder b(8192, 10);
    std::vector<TRecordSpec> records;
    const int formats = 150;
    for (int i = 0; i < formats; ++i)
        records.push_back(TRecordSpec{test::Pack(FormatRecord(128, static_cast<int16_t>(i + 1), formats))});
    Bytes blob;
    for (int i = 0; i < 100; ++i) {
        const Bytes d = Descriptor(9, 4, static_cast<uint32_t>(16 + 4 * i));
        blob.insert(blob.end(), d.begin(), d.end());
    }
    records.push_back(TRecordSpec{blob, 0x0010, 0, false, 30});
    b.IndexRoot(1, 8).Data(2, 8, 0, records);
    // The blob is 1200 bytes, so both bytes of the segment length are used.
    SetBlobLength(b, 2, formats, static_cast<uint32_t>(blob.size()));
    test::TTempDir dir;
    TBaseFile file;
    TAnalyser& analyser = *file.Open(b.Write(dir.File("db")));
    TPageSource pages(analyser);
    const TRelationPageIndex index(analyser);
    TFormatCatalog catalog(pages, index);
    const auto& byNumber = catalog.Formats(128);
    ASSERT_EQ(byNumber.size(), size_t(formats));
    for (const auto& [number, format] : byNumber) {
        // Each format is compared as the same pointer as the first: one parsed blob shared by all.
        EXPECT_EQ(format, byNumber.begin()->second) << number;
        EXPECT_EQ(format->Fields.size(), 100u);
    }
    const TFieldFormat old(file, 128);
    ASSERT_EQ(old.FormatCount(), size_t(formats));
    // The older reader sees the same 150 formats; the last of them still has all 100 fields.
    EXPECT_EQ(old.FieldCount(formats - 1), 100u);
}
