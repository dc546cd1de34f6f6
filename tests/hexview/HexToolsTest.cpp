/*
 * Exercises the hex view's helpers: parsing of hex byte patterns, text patterns and offsets,
 * forward and backward byte search over a TWorkingCopy, and the value inspector together with its
 * reverse, EncodeValue. Error turns a throwing call into its EError message, so each refusal is
 * checked as a string. Row picks one inspector row by its name. The search test fills 200000 bytes
 * with 0x11 and plants a three-byte pattern at both ends and next to multiples of 16384 and 65536.
 * The inspector test builds bytes whose values are worked out in advance, then checks that each
 * editable row encodes back to the bytes it was read from.
 */
#include "hexview/HexTools.h"
#include "hexview/WorkingCopy.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace morvane;
using namespace morvane::hexview;

namespace {

// Runs f and returns the text of any EError it throws, or the fixed marker "<no error>" when it
// returns normally; other exception types propagate, and gtest reports them as failures.
std::string Error(auto f) {
    try {
        f();
    } catch (const EError& e) {
        return e.what();
    }
    return "<no error>";
}

// Linear search by Name in which the first match wins; a missing row throws, so the test fails
// instead of holding a reference to nothing.
const TInspectedValue& Row(const std::vector<TInspectedValue>& rows, const std::string& name) {
    for (const TInspectedValue& v : rows)
        if (v.Name == name) return v;
    throw std::logic_error("no row " + name);
}

} // namespace

TEST(HexFind, PatternsOffsetsAndSearchesBothWays) {
    // Digit case does not matter, and the spaces between bytes are optional, as the next line
    // shows.
    EXPECT_EQ(ParseHexPattern("4A 00 ff"), (std::vector<uint8_t>{0x4A, 0x00, 0xFF}));
    EXPECT_EQ(ParseHexPattern("4a00FF"), (std::vector<uint8_t>{0x4A, 0x00, 0xFF}));
    // A space that splits a byte's two digits is refused rather than read as two one-digit bytes.
    EXPECT_EQ(Error([] { ParseHexPattern("4 A"); }),
              "Hex bytes take two digits each: \"4 A\" has a lone digit.");
    EXPECT_EQ(Error([] { ParseHexPattern("4G"); }), "'G' is not a hexadecimal digit.");
    // Only that a blank pattern is refused is checked here, not the message.
    EXPECT_NE(Error([] { ParseHexPattern("  "); }), "<no error>");
    EXPECT_EQ(TextPattern("RDB$", ttAnsi), (std::vector<uint8_t>{'R', 'D', 'B', '$'}));
    // TextPattern takes UTF-8 input and converts it to the view's ANSI page, so this two-byte
    // sequence becomes one byte.
    EXPECT_EQ(TextPattern("\xD0\x96", ttAnsi),
              (std::vector<uint8_t>{0xC6})); // Ж in the display's Cyrillic page
    // The first character of the input is accepted; the message names the second one, the first
    // that has no mapping.
    EXPECT_EQ(Error([] { TextPattern("\xE2\x82\xAC\xE2\x98\x83", ttAnsi); }),
              "'\xE2\x98\x83' has no byte in the view's character set.");

    // Offsets are checked against a limit of 4096. Decimal, a 0x prefix, an h suffix and a $
    // prefix all name 26, and surrounding spaces are trimmed. 4096 itself is refused because 4095
    // is the last valid offset.
    struct Case {
        const char* Text;
        int64_t Offset; // -1: refused
    } offsets[] = {{"26", 26},   {"0x1A", 26}, {"1Ah", 26}, {"$1a", 26},    {" 0 ", 0}, {"4095", 4095},
                   {"4096", -1}, {"-1", -1},   {"0x", -1},  {"twelve", -1}, {"", -1}};
    for (const Case& c : offsets) {
        SCOPED_TRACE(c.Text);
        if (c.Offset >= 0)
            EXPECT_EQ(ParseOffset(c.Text, 4096), c.Offset);
        else
            EXPECT_NE(Error([&] { ParseOffset(c.Text, 4096); }), "<no error>");
    }

    // Matches across the working copy's blocks, at both ends, and none.
    std::vector<uint8_t> bytes(200000, 0x11);
    const std::vector<uint8_t> p{0xDE, 0xAD, 0xBE};
    // The plants at 0 and 199997 touch both ends of the copy. 16383 and 65535 straddle 16384 and
    // 65536, and 16386 starts right after the match at 16383 ends.
    for (int64_t at : {0, 16383, 16386, 65535, 150000, 199997})
        std::memcpy(bytes.data() + at, p.data(), 3);
    TWorkingCopy copy;
    copy.Assign(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::vector<int64_t> found;
    // A forward search returns the first match at or after the start, so restarting at at + 1
    // lists every match once, in order, until -1.
    for (int64_t at = FindBytes(copy, p, 0, true); at >= 0; at = FindBytes(copy, p, at + 1, true))
        found.push_back(at);
    EXPECT_EQ(found, (std::vector<int64_t>{0, 16383, 16386, 65535, 150000, 199997}));
    found.clear();
    // A backward search from Size() never returns a match starting at the given position again, so
    // restarting at at itself moves on to the previous match.
    for (int64_t at = FindBytes(copy, p, copy.Size(), false); at >= 0; at = FindBytes(copy, p, at, false))
        found.push_back(at);
    EXPECT_EQ(found, (std::vector<int64_t>{199997, 150000, 65535, 16386, 16383, 0}));
    // 0x12 occurs nowhere in the copy, so the search gives -1.
    EXPECT_EQ(FindBytes(copy, {0x12}, 0, true), -1);
    EXPECT_EQ(FindBytes(copy, {0x11}, 199999, true), -1); // byte 199999 is the pattern's last
}

// Known bytes as every type; values that fit and those that do not, written back.
TEST(HexInspector, ValuesOfKnownBytesAndTheirEncodings) {
    // 1858-11-17 is day 0; 2024-02-29 is day 60369; 12:34:56.7890 is 452967890 ticks.
    uint8_t b[16] = {0xFE, 0xFF, 0xFF, 0xFF, 0xD2, 0x0E, 0x00, 0x1B};
    // The day number and the tick count are copied into bytes 8 to 11 and 12 to 15 in host byte
    // order.
    int32_t day = 60369;
    uint32_t ticks = 452967890;
    std::memcpy(b + 8, &day, 4);
    std::memcpy(b + 12, &ticks, 4);
    // Every row reads from the start of b. FE FF FF FF gives 254 as u8, 65534 as u16 and
    // 4294967294 as u32, and -2 in each signed width.
    const auto rows = InspectValues(b, 16, ttAnsi);
    EXPECT_EQ(Row(rows, "u8").Text, "254");
    EXPECT_EQ(Row(rows, "i8").Text, "-2");
    EXPECT_EQ(Row(rows, "u16").Text, "65534");
    EXPECT_EQ(Row(rows, "i16").Text, "-2");
    EXPECT_EQ(Row(rows, "u32").Text, "4294967294");
    EXPECT_EQ(Row(rows, "i32").Text, "-2");
    // i64 spans all eight leading bytes, so D2 0E 00 1B supply its high half.
    EXPECT_EQ(Row(rows, "i64").Text, std::to_string(static_cast<int64_t>(0x1B000ED2FFFFFFFEull)));
    // At offset 8 the day number comes first and the ticks follow, so the timestamp row combines
    // the two.
    const auto at8 = InspectValues(b + 8, 8, ttAnsi);
    EXPECT_EQ(Row(at8, "date").Text, "2024-02-29");
    EXPECT_EQ(Row(at8, "timestamp").Text, "2024-02-29 12:34:56.7890");
    // With only four bytes left, eight-byte types are marked unavailable, while text spans all
    // four bytes.
    const auto at12 = InspectValues(b + 12, 4, ttAnsi);
    // At 10000 ticks per second, 452967890 ticks is 45296 s with 7890 left over; 45296 s = 12 h,
    // 34 min, 56 s.
    EXPECT_EQ(Row(at12, "time").Text, "12:34:56.7890");
    EXPECT_FALSE(Row(at12, "double").Available); // four bytes left
    EXPECT_EQ(Row(at12, "text").Width, 4);
    float half = 0.5f;
    double third = 1.0 / 3;
    EXPECT_EQ(Row(InspectValues(reinterpret_cast<uint8_t*>(&half), 4, ttAnsi), "float").Text, "0.5");
    EXPECT_EQ(Row(InspectValues(reinterpret_cast<uint8_t*>(&third), 8, ttAnsi), "double").Text,
              "0.3333333333333333");
    // The text row converts the ANSI byte 0xE5 to a two-byte UTF-8 character and shows the zero
    // byte as a dot.
    const uint8_t text[] = {'I', 't', 0xE5, 0x00};
    EXPECT_EQ(Row(InspectValues(text, 4, ttAnsi), "text").Text, "It\xD0\xB5.");

    // Each case gives text and the little-endian bytes expected from it. 256 and -1 fall outside
    // u8, 128 outside i8, and 1e39 outside float. 2023-02-29 is not a real day, and 24:00:00 is
    // past the end of the day. A timestamp needs a time part, and Text is refused by EncodeValue.
    // 1858-11-16, one day before day 0, encodes as -1. One second is 10000 ticks, which is 10 27
    // in bytes 4 to 7 of the timestamp.
    struct Case {
        TValueType Type;
        const char* Text;
        std::vector<uint8_t> Bytes; // empty: refused
    } cases[] = {
        {TValueType::U8, "255", {0xFF}},
        {TValueType::U8, "256", {}},
        {TValueType::U8, "-1", {}},
        {TValueType::I8, "-128", {0x80}},
        {TValueType::I8, "128", {}},
        {TValueType::U16, "4660", {0x34, 0x12}},
        {TValueType::I16, "-2", {0xFE, 0xFF}},
        {TValueType::U32, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {TValueType::U32, "4294967296", {}},
        {TValueType::I32, "x1", {}},
        {TValueType::I64, "-1", std::vector<uint8_t>(8, 0xFF)},
        {TValueType::U64, "18446744073709551616", {}},
        {TValueType::Float, "0.5", {0x00, 0x00, 0x00, 0x3F}},
        {TValueType::Float, "1e39", {}},
        {TValueType::Double, "1", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {TValueType::Date, "1858-11-17", {0, 0, 0, 0}},
        {TValueType::Date, "1858-11-16", {0xFF, 0xFF, 0xFF, 0xFF}},
        {TValueType::Date, "2023-02-29", {}},
        {TValueType::Date, "2024-13-01", {}},
        {TValueType::Time, "00:00:00.0001", {1, 0, 0, 0}},
        {TValueType::Time, "24:00:00", {}},
        {TValueType::Timestamp, "1858-11-17 00:00:01", {0, 0, 0, 0, 0x10, 0x27, 0, 0}},
        {TValueType::Timestamp, "1858-11-17", {}},
        {TValueType::Text, "abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Bytes.empty())
            EXPECT_NE(Error([&] { EncodeValue(c.Type, c.Text); }), "<no error>");
        else
            EXPECT_EQ(EncodeValue(c.Type, c.Text), c.Bytes);
    }
    // What is shown reads back to the same bytes.
    for (const TInspectedValue& v : InspectValues(b + 8, 8, ttAnsi)) {
        if (!v.Editable || !v.Available) continue;
        SCOPED_TRACE(v.Name);
        EXPECT_EQ(EncodeValue(v.Type, v.Text), std::vector<uint8_t>(b + 8, b + 8 + v.Width));
    }
}
