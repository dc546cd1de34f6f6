// An array's blob, as engines of either pointer width write it, read back to its elements; a
// damaged descriptor is refused with why, never read past its bytes.
#include "records/ArrayValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace morvane;

namespace {

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    if (b.size() < at + size_t(bytes)) b.resize(at + size_t(bytes));
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The engines whose descriptors are read: Firebird's of 4- and 8-byte pointers, InterBase's.
constexpr int kInterBase = 0;

// The blob an engine whose pointers are `pointer` bytes wide (kInterBase: InterBase's) writes
// for an array of elements of `type` (`length` bytes each) with these bounds, followed by `data`.
std::vector<uint8_t> ArrayBlob(int pointer, uint8_t type, uint16_t length, std::vector<std::pair<int, int>> bounds,
                               const std::vector<uint8_t>& data, int8_t scale = 0, int16_t subType = 0) {
    const size_t perDimension = pointer == 4 ? 24 : pointer == 8 ? 32 : 28, boundsAt = pointer == 4 ? 12 : 16;
    int64_t count = 1;
    for (const auto& [lower, upper] : bounds)
        count *= upper - lower + 1;
    const size_t head = 16 + perDimension * bounds.size();
    std::vector<uint8_t> b(head, 0xCC); // the engine leaves the other dimensions' descriptors unset
    Put(b, 0, 1, 1);
    Put(b, 1, bounds.size(), 1);
    Put(b, 2, 1, 2);
    Put(b, 4, length, 2);
    Put(b, 6, head, 2);
    Put(b, 8, uint64_t(count), 4);
    Put(b, 12, uint64_t(count) * length, 4);
    if (pointer == kInterBase) {
        std::fill(b.begin() + 16, b.begin() + 28, 0);
        Put(b, 17, type, 1);
        Put(b, 20, length, 2);
        Put(b, 22, uint16_t(subType), 2); // where a character set might lie: 0 in every file seen
        Put(b, 18, uint8_t(scale), 1);    // and a scale
    } else {
        Put(b, 16, type, 1);
        Put(b, 17, uint8_t(scale), 1);
        Put(b, 18, length, 2);
        Put(b, 20, uint16_t(subType), 2);
        Put(b, 22, 0, 2);
    }
    int64_t span = 1;
    for (size_t d = bounds.size(); d-- > 0;) {
        const size_t at = 16 + d * perDimension + boundsAt;
        Put(b, at, uint64_t(span), 4);
        Put(b, at + 4, uint32_t(bounds[d].first), 4);
        Put(b, at + 8, uint32_t(bounds[d].second), 4);
        span *= bounds[d].second - bounds[d].first + 1;
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<uint8_t> Ints(std::vector<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        Put(out, out.size(), uint32_t(v), 4);
    return out;
}

// The array's text, or "! why" when it is refused.
std::string Read(const std::vector<uint8_t>& blob) {
    TArrayValue a;
    std::string problem, text;
    if (!DecodeArray(blob.data(), blob.size(), a, problem)) return "! " + problem;
    if (!AppendArrayText(text, a, problem)) return "! " + problem;
    return text;
}

} // namespace

TEST(ArrayValue, ElementsOfEitherPointerWidthInTheirDimensions) {
    for (const int pointer : {4, 8}) {
        SCOPED_TRACE(pointer);
        // INTEGER[2, 0:2]: the last subscript moves fastest, and bounds other than 1 are said.
        EXPECT_EQ(Read(ArrayBlob(pointer, 9, 4, {{1, 2}, {0, 2}}, Ints({1, 2, 3, -4, 5, 6}))),
                  "[1:2][0:2]={{1,2,3},{-4,5,6}}");
        EXPECT_EQ(Read(ArrayBlob(pointer, 9, 4, {{1, 4}}, Ints({7, 8, 9, 10}))), "{7,8,9,10}");
        // NUMERIC(9,2)[2]
        EXPECT_EQ(Read(ArrayBlob(pointer, 9, 4, {{1, 2}}, Ints({1022, -5}), -2)), "{10.22,-0.05}");
        // VARCHAR(4)[2] of no character set: a quote and a backslash escaped, the rest as it is.
        const std::vector<uint8_t> texts = {2, 0, 'a', '"', 0, 0, 3, 0, 'b', '\\', 'c', 0};
        EXPECT_EQ(Read(ArrayBlob(pointer, 3, 6, {{1, 2}}, texts)), R"({"a\"","b\\c"})");
        // CHAR(2)[1] of ISO8859_1 (21): as UTF-8.
        EXPECT_EQ(Read(ArrayBlob(pointer, 1, 2, {{1, 1}}, {0xE7, 'a'}, 0, 21)), "{\"\xC3\xA7" "a\"}");
        // DATE[2], BOOLEAN[3]
        EXPECT_EQ(Read(ArrayBlob(pointer, 14, 4, {{1, 2}}, Ints({0, 58849}))), R"({"1858-11-17","2020-01-01"})");
        EXPECT_EQ(Read(ArrayBlob(pointer, 21, 1, {{1, 3}}, {1, 0, 1})), "{TRUE,FALSE,TRUE}");
    }
}

// InterBase's descriptor, as its EMPLOYEE sample holds one, is read where it says only a type and
// a length; one that says more (a scale or a character set, whose places are not known) is not
// read by a guess.
TEST(ArrayValue, InterBasesDescriptorIsReadOnlyWhereItSaysNoMoreThanIsKnown) {
    EXPECT_EQ(Read(ArrayBlob(kInterBase, 9, 4, {{1, 4}}, Ints({1, 1, 1, 0}))), "{1,1,1,0}");
    const std::vector<uint8_t> texts = {8, 0, 'E', 'n', 'g', 'l', 'i', 's', 'h', '\n', 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Read(ArrayBlob(kInterBase, 3, 17, {{1, 2}}, texts)), "{\"English\n\",\"\"}");
    for (const auto& [scale, charset] : {std::pair{-2, 0}, std::pair{0, 21}}) {
        const std::string read = Read(ArrayBlob(kInterBase, 9, 4, {{1, 1}}, Ints({1022}), int8_t(scale), int16_t(charset)));
        EXPECT_EQ(read.rfind("! its descriptor, of InterBase's layout, says more", 0), 0u) << read;
    }
}

TEST(ArrayValue, ADamagedDescriptorOrElementIsRefusedWithWhy) {
    const std::vector<uint8_t> good = ArrayBlob(8, 9, 4, {{1, 2}, {0, 1}}, Ints({1, 2, 3, 4}));
    ASSERT_EQ(Read(good), "[1:2][0:1]={{1,2},{3,4}}");
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        const char* Why;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "fewer than an array's descriptor"},
        {"version", [](auto& b) { b[0] = 2; }, "version is 2"},
        {"no dimensions", [](auto& b) { b[1] = 0; }, "0 dimensions"},
        {"too many dimensions", [](auto& b) { b[1] = 17; }, "17 dimensions"},
        {"structures", [](auto& b) { b[2] = 2; }, "2 structures"},
        {"descriptor length", [](auto& b) { Put(b, 6, 79, 2); }, "descriptor's length 79"},
        {"ends in the descriptor", [](auto& b) { b.resize(40); }, "ends inside its descriptor"},
        {"element type", [](auto& b) { b[16] = 17; }, "type 17"},
        {"element length", [](auto& b) { Put(b, 4, 8, 2); }, "is none an array holds"},
        {"count", [](auto& b) { Put(b, 8, 5, 4); }, "do not give its 5 elements"},
        {"negative count", [](auto& b) { Put(b, 8, 0xFFFFFFFF, 4); }, "do not give its -1 elements"},
        {"bounds reversed", [](auto& b) { Put(b, 16 + 16 + 4, 3, 4); }, "do not give its 4 elements"},
        {"a step's span", [](auto& b) { Put(b, 16 + 16, 3, 4); }, "dimension 1 says a step spans 3"},
        {"bytes of elements", [](auto& b) { Put(b, 12, 20, 4); }, "elements of 20 bytes"},
        {"elements cut short", [](auto& b) { b.resize(b.size() - 1); }, "holds 15 bytes of elements, not 16"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.Damage(b);
        const std::string read = Read(b);
        EXPECT_EQ(read.rfind("! ", 0), 0u) << c.Name << ": " << read;
        EXPECT_NE(read.find(c.Why), std::string::npos) << c.Name << ": " << read;
    }
    // An element the engine cannot have written is named by its subscripts.
    EXPECT_EQ(Read(ArrayBlob(4, 21, 1, {{0, 1}, {1, 2}}, {1, 0, 0, 7})), "! its element [1,2]: its BOOLEAN is 7");
    EXPECT_EQ(Read(ArrayBlob(8, 9, 4, {{1, 1}}, Ints({1000}), -2)), "{10.00}");
    EXPECT_EQ(Read(ArrayBlob(8, 9, 4, {{1, 1}}, Ints({1000000000}), -2)),
              "! its element [1]: it holds more than the 9 digits its storage holds");
}
