/*
 * Checks the text that value formatting gives for each stored type. The bare helpers cover dates,
 * times, scaled and 128-bit integers, floats, DECFLOAT and time zones; AppendValue is then checked
 * reading whole fields out of a record's bytes. Records are built byte by byte with Le, described
 * with Field and read through Value, which returns AppendValue's text and, optionally, the kind it
 * reported. The tests share no state, so they may run in any order.
 */
#include "records/Values.h"
#include "records/TimeZones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace morvane;

namespace {

// Lays v out least significant byte first and keeps only the low bytes count, so Le(0x1234, 2)
// gives {0x34, 0x12}.
std::vector<uint8_t> Le(uint64_t v, int bytes) {
    std::vector<uint8_t> out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

TFieldDesc Field(uint8_t type, uint16_t length, uint32_t offset, int8_t scale = 0, int16_t subType = 0) {
    TFieldDesc f;
    f.Type = type;
    f.Length = length;
    f.Offset = offset;
    f.Scale = scale;
    f.SubType = subType;
    return f;
}

// Runs AppendValue over the whole record, so a field's offset and length are checked against
// record.size(). When kind is given, it receives the kind AppendValue returns, and blobs stays
// null unless a test supplies a source.
std::string Value(const TFieldDesc& f, const std::vector<uint8_t>& record, TValueKind* kind = nullptr,
                  const TBlobSource* blobs = nullptr) {
    std::string out;
    const TValueKind k = AppendValue(out, f, record.data(), record.size(), blobs);
    if (kind) *kind = k;
    return out;
}

} // namespace

// Day 0 is 1858-11-17 and negative days count back from it; the cases reach the first and last
// days of years 1 to 9999 and the leap day of a century year divisible by 400.
TEST(Values, DatesAndTimesOfTheWholeRange) {
    struct Case {
        int32_t Days;
        const char* Text;
    } dates[] = {{0, "1858-11-17"},       {-1, "1858-11-16"},      {-678575, "0001-01-01"},
                 {2973483, "9999-12-31"}, {-532785, "0400-02-29"}, {58849, "2020-01-01"}};
    for (const Case& c : dates)
        EXPECT_EQ(DateText(c.Days), c.Text) << c.Days;
    // Times count ten-thousandths of a second since midnight: 863999999 is one unit under 86400 *
    // 10000, and 432000001 is noon plus one unit.
    EXPECT_EQ(TimeText(0), "00:00:00.0000");
    EXPECT_EQ(TimeText(863999999), "23:59:59.9999");
    EXPECT_EQ(TimeText(432000001), "12:00:00.0001");
}

TEST(Values, ExactNumbersKeepTheirScale) {
    struct Case {
        int64_t Value;
        int Scale;
        const char* Text;
    } cases[] = {{12345, -2, "123.45"},
                 {-5, -3, "-0.005"},
                 {0, -2, "0.00"},
                 {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808"},
                 {std::numeric_limits<int64_t>::min(), -4, "-922337203685477.5808"},
                 {7, 2, "700"},
                 {0, 3, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(ScaledText(c.Value, c.Scale), c.Text) << c.Value << " " << c.Scale;
    // INT128 at its ends, scaled.
    EXPECT_EQ(Int128Text(~uint64_t(0), INT64_MAX, 0), "170141183460469231731687303715884105727");
    EXPECT_EQ(Int128Text(0, INT64_MIN, 0), "-170141183460469231731687303715884105728");
    EXPECT_EQ(Int128Text(uint64_t(-12345), -1, -2), "-123.45");
}

TEST(Values, FloatsAreTheShortestTextThatReadsBack) {
    // Each printed value must parse back to the same float, whatever digits are chosen;
    // 16777217.0f already holds 16777216, since a float keeps 24 bits of significand.
    for (float f : {0.1f, 3.14159f, -1e30f, 1.17549435e-38f, 16777217.0f}) {
        const std::string text = FloatText(f);
        EXPECT_EQ(std::stof(text), f) << text;
    }
    for (double d : {0.1, 1e300, 123456789.123456789, -2.2250738585072014e-308}) {
        const std::string text = DoubleText(d);
        EXPECT_EQ(std::stod(text), d) << text;
    }
    EXPECT_EQ(FloatText(0.1f), "0.1");
    EXPECT_EQ(DoubleText(1e300), "1e+300");
    EXPECT_EQ(DoubleText(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(DoubleText(std::nan("")), "NaN");
}

// Decimal floating point in densely packed decimal, as the engine stores DECFLOAT.
TEST(Values, DecFloatsInDenselyPackedDecimal) {
    struct Case {
        uint64_t Bits;
        const char* Text;
    } cases[] = {{0x2238000000000001, "1"},     {0x2238000000000000, "0"},
                 {0xA238000000000001, "-1"},    {0x2234000000000015, "1.5"},
                 {0x2238000000000009, "9"},     {0x223800000000005F, "99"},
                 {0x2260000000000001, "1E+10"}, {0x7800000000000000, "Infinity"},
                 {0x7C00000000000000, "NaN"},   {0xF800000000000000, "-Infinity"}};
    for (const Case& c : cases)
        EXPECT_EQ(DecFloatText(Le(c.Bits, 8).data(), 8), c.Text) << std::hex << c.Bits;
    // The 16-byte form: Le puts the low word first, so the last eight bytes hold the high word.
    std::vector<uint8_t> wide = Le(1, 8), high = Le(0x2208000000000000, 8);
    wide.insert(wide.end(), high.begin(), high.end());
    EXPECT_EQ(DecFloatText(wide.data(), 16), "1");
}

TEST(Values, TimeZonesByOffsetOrRegion) {
    // The zone words shown as offsets are minutes plus 1439, so 1439 is +00:00 and 1349 is -01:30.
    // The larger words shown name regions, and a word with no known name reads as its number.
    EXPECT_EQ(TimeZoneName(1439), "+00:00");
    EXPECT_EQ(TimeZoneName(1439 + 180), "+03:00");
    EXPECT_EQ(TimeZoneName(1439 - 90), "-01:30");
    EXPECT_EQ(TimeZoneName(65535), "GMT");
    EXPECT_EQ(TimeZoneName(65064), "Europe/Moscow");
    EXPECT_EQ(TimeZoneName(60000), "zone 60000");
    EXPECT_EQ(TimeZoneOffsetMinutes(1439 - 90, 0), -90);
    // 12:00 UTC on 2020-01-01 with an offset of +03:00 reads 15:00 there.
    std::vector<uint8_t> record = Le(58849, 4);
    for (uint8_t b : Le(432000000, 4))
        record.push_back(b);
    for (uint8_t b : Le(1439 + 180, 2))
        record.push_back(b);
    EXPECT_EQ(Value(Field(ftTimestampTz, 12, 0), record), "2020-01-01 15:00:00.0000 +03:00");
}

// Values of each type from a record's bytes; a field reaching past the record is NULL, never read.
TEST(Values, FieldsOfEachTypeAndTheRecordsEnd) {
    // One 32-byte record serves every case: a varying string at 0 (a two-byte length, then the
    // text), a boolean at 8, an octet at 9, and zeros to the end.
    std::vector<uint8_t> r(32, 0);
    const std::string text = "abc";
    r[0] = 3, r[1] = 0; // varying length
    std::copy(text.begin(), text.end(), r.begin() + 2);
    r[8] = 1;    // boolean
    r[9] = 0x41; // octets
    struct Case {
        TFieldDesc Field;
        const char* Text;
        TValueKind Kind;
    } cases[] = {
        {Field(ftVarying, 10, 0), "abc", TValueKind::Text},
        {Field(ftVarying, 4, 0), "ab", TValueKind::Text}, // capped by the field's length
        {Field(ftBoolean, 1, 8), "TRUE", TValueKind::Boolean},
        {Field(ftText, 2, 8, 0, 1), "0141", TValueKind::Binary}, // OCTETS in hex
        {Field(ftDFloat, 8, 28), "", TValueKind::Null},          // 4 bytes left of 8
        {Field(ftLong, 4, 28), "0", TValueKind::Number},         // exactly the last 4
        {Field(ftInt64, 8, 25), "", TValueKind::Null},
        {Field(ftDate, 4, 40), "", TValueKind::Null},
    };
    // The field at 28 of length 8 ends at 36 and the one at 25 of length 8 ends at 33, both past
    // the 32 bytes, so both are NULL; the one at 28 of length 4 ends at exactly 32 and is read.
    for (const Case& c : cases) {
        TValueKind kind;
        EXPECT_EQ(Value(c.Field, r, &kind), c.Text) << int(c.Field.Type);
        EXPECT_EQ(kind, c.Kind) << int(c.Field.Type);
    }
    // CHAR(3) in UTF8 is stored as 12 bytes padded with blanks; the value is three characters.
    std::vector<uint8_t> u = {'a', 0xC3, 0xB1, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // The twelve bytes of CHAR(3) in sub-type 4 are cut to three characters: 'a', the two-byte ñ
    // and one blank. Only the padding past the third character is dropped.
    EXPECT_EQ(Value(Field(ftText, 12, 0, 0, 4), u), "añ ");
    // WIN1251 text in UTF-8.
    std::vector<uint8_t> w = {0xCF, 0xF0, 0xE8};
    // Sub-type 52 bytes come out as UTF-8 text.
    EXPECT_EQ(Value(Field(ftText, 3, 0, 0, 52), w), "При");
}

TEST(Values, BlobsShowTheirContentOrTheirId) {
    // The first four bytes hold the relation and the last four the record number, both
    // little-endian; the source finds only relation 128, record 16.
    std::vector<uint8_t> id = {0x80, 0, 0, 0, 0x10, 0, 0, 0}; // relation 128, record 16
    TBlobSource source = [](uint16_t relation, uint64_t number) {
        TBlobContent c;
        c.Found = relation == 128 && number == 16;
        c.Bytes = "\xCF\xF0";
        return c;
    };
    // For a blob, the character set goes in the scale argument and the blob sub-type in subType;
    // sub-type 0 content is shown as hex.
    TFieldDesc text = Field(ftBlob, 8, 0, 52, 1); // sub-type 1, WIN1251 in the scale
    EXPECT_EQ(Value(text, id, nullptr, &source), "Пр");
    EXPECT_EQ(Value(Field(ftBlob, 8, 0, 0, 0), id, nullptr, &source), "CFF0");
    // With no source, or when the source reports Found as false, the value is the id in hex as
    // relation:record.
    EXPECT_EQ(Value(text, id), "80:10");
    id[4] = 0x11; // a blob the source cannot read shows its id
    EXPECT_EQ(Value(text, id, nullptr, &source), "80:11");
}
