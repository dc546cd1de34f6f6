/*
 * Decodes an array blob's descriptor into a TArrayValue that points into the blob, and writes such
 * a value as brace-nested text. DecodeArray accepts a blob only after checking its head, its
 * per-dimension width (which tells the writer's layout), the element's type and length, its bounds
 * against the element count and step spans, and that all element bytes are there. AppendArrayText
 * walks the elements in storage order and checks each with ImplausibleValue before writing it, so
 * Data must still point into the live blob.
 */
#include "records/ArrayValue.h"

#include "core/ByteReader.h"

namespace morvane {

namespace {

// The fixed head ahead of the dimensions' entries; descLength counts it too.
constexpr size_t kHeadBytes = 16;

// The bytes an element of a type takes, where the type fixes them; 0 where the descriptor's
// length says (text), -1 for a type no array holds.
int ElementBytes(uint8_t type) {
    switch (type) {
    case ftText:
    case ftCString:
    case ftVarying:
        return 0;
    case ftByte:
    case ftBoolean:
        return 1;
    case ftShort:
        return 2;
    case ftLong:
    case ftFloat:
    case ftDate:
    case ftTime:
        return 4;
    case ftQuad:
    case ftDouble:
    case ftDFloat:
    case ftTimestamp:
    case ftInt64:
    case ftDec64:
        return 8;
    case ftDec128:
    case ftInt128:
        return 16;
    default:
        return -1;
    }
}

} // namespace

bool DecodeArray(const uint8_t* blob, size_t size, TArrayValue& out, std::string& problem) {
    const TByteReader r(blob, size);
    // Reset first, so that a false return leaves no bounds from an earlier call.
    out = TArrayValue{};
    if (!r.Has(0, kHeadBytes)) {
        problem = "its " + std::to_string(size) + " bytes are fewer than an array's descriptor";
        return false;
    }
    const unsigned version = blob[0], dimensions = blob[1];
    const unsigned structures = r.U16(2), elementLength = r.U16(4), descLength = r.U16(6);
    const int64_t count = r.I32(8), total = r.I32(12);
    if (version != 1) {
        problem = "its descriptor's version is " + std::to_string(version) + ", not 1";
        return false;
    }
    if (dimensions < 1 || dimensions > unsigned(kMaxArrayDimensions) || structures != 1) {
        problem = "its descriptor names " + std::to_string(dimensions) + " dimensions and " +
                  std::to_string(structures) + " structures";
        return false;
    }
    // Each dimension's entry holds the engine's descriptor (with its pointer) and three numbers.
    const size_t perDimension = descLength < kHeadBytes ? 0 : (descLength - kHeadBytes) / dimensions;
    // The second test catches a remainder the division dropped: descLength 81 with 2 dimensions
    // also gives 32, but 16 + 64 is not 81.
    if ((perDimension != 24 && perDimension != 28 && perDimension != 32) ||
        kHeadBytes + perDimension * dimensions != descLength) {
        problem = "its descriptor's length " + std::to_string(descLength) + " fits no layout of " +
                  std::to_string(dimensions) + " dimensions";
        return false;
    }
    if (!r.Has(0, descLength)) {
        problem = "it ends inside its descriptor";
        return false;
    }
    // The three numbers follow the descriptor: at 12 in the 24-byte layout, at 16 in the 28- and
    // 32-byte ones.
    const size_t boundsAt = perDimension == 24 ? 12 : 16;
    TFieldDesc& e = out.Element;
    const uint8_t* desc = blob + kHeadBytes;
    if (perDimension == 28) {
        // Every byte but the type (1), the length (4 and 5) and the pointer (12 to 15) must be
        // zero.
        for (const size_t unknown : {0, 2, 3, 6, 7, 8, 9, 10, 11})
            if (desc[unknown]) {
                problem = "its descriptor, of InterBase's layout, says more of its elements than their type and "
                          "length (byte " + std::to_string(unknown) + " is " + std::to_string(desc[unknown]) +
                          "), and where that layout keeps a scale or a character set is not known";
                return false;
            }
        e.Type = desc[1];
        e.Length = r.U16(kHeadBytes + 4);
    } else {
        e.Type = desc[0];
        e.Scale = static_cast<int8_t>(desc[1]);
        e.Length = r.U16(kHeadBytes + 2);
        e.SubType = static_cast<int16_t>(r.U16(kHeadBytes + 4));
        e.Flags = r.U16(kHeadBytes + 6);
    }
    // A natural width of 0 (text) lets any length through, but the length must still equal the
    // head's element length, and a varying one needs at least 2 bytes.
    const int natural = ElementBytes(e.Type);
    if (natural < 0 || e.Length == 0 || e.Length != elementLength || (natural > 0 && e.Length != natural) ||
        (e.Type == ftVarying && e.Length < 2)) {
        problem = "its elements' type " + std::to_string(e.Type) + " of " + std::to_string(e.Length) +
                  " bytes (" + std::to_string(elementLength) + " a step) is none an array holds";
        return false;
    }
    int64_t elements = 1;
    for (unsigned d = 0; d < dimensions; ++d) {
        const size_t at = kHeadBytes + d * perDimension + boundsAt;
        const int64_t lower = r.I32(at + 4), upper = r.I32(at + 8);
        // Checking the running product against count at each dimension keeps it from growing past
        // count, so the multiply cannot overflow; bounds [1:3][0:4] give 3, then 15.
        if (upper < lower || (elements *= upper - lower + 1) > count) {
            problem = "its bounds do not give its " + std::to_string(count) + " elements";
            return false;
        }
        out.Bounds.emplace_back(int32_t(lower), int32_t(upper));
    }
    // What a step of each subscript spans: the product of the extents after it.
    int64_t span = 1;
    // From the last dimension back: the last must say a step spans 1 element, each earlier one the
    // product of the extents after it; for [1:3][0:4] the second says 1 and the first 5.
    for (unsigned d = dimensions; d-- > 0;) {
        const size_t at = kHeadBytes + d * perDimension + boundsAt;
        if (r.I32(at) != span) {
            problem = "its dimension " + std::to_string(d + 1) + " says a step spans " + std::to_string(r.I32(at)) +
                      " elements, not " + std::to_string(span);
            return false;
        }
        span *= out.Bounds[d].second - int64_t(out.Bounds[d].first) + 1;
    }
    // For example, 15 elements of 4 bytes need total 60.
    if (elements != count || total != count * int64_t(elementLength)) {
        problem = "its bounds do not give its " + std::to_string(count) + " elements of " +
                  std::to_string(total) + " bytes";
        return false;
    }
    if (!r.Has(descLength, total)) {
        problem = "it holds " + std::to_string(size - descLength) + " bytes of elements, not " + std::to_string(total);
        return false;
    }
    // Data is valid only while the caller's blob bytes are.
    out.Count = size_t(count);
    out.Data = blob + descLength;
    return true;
}

bool AppendArrayText(std::string& out, const TArrayValue& array, std::string& problem) {
    const size_t dims = array.Bounds.size();
    // A default TArrayValue, with no bounds, writes nothing and succeeds.
    if (dims == 0) return true;
    bool ones = true;
    for (const auto& [lower, upper] : array.Bounds)
        ones &= lower == 1;
    if (!ones) {
        for (const auto& [lower, upper] : array.Bounds) {
            out += '[';
            out += std::to_string(lower);
            out += ':';
            out += std::to_string(upper);
            out += ']';
        }
        out += '=';
    }
    // The subscripts of the element being written, as steps from each lower bound.
    std::vector<int64_t> at(dims, 0);
    std::string element;
    const size_t length = array.Element.Length;
    out.append(dims, '{');
    for (size_t i = 0; i < array.Count; ++i) {
        const uint8_t* p = array.Data + i * length;
        // On failure, out keeps whatever was appended before this element.
        if (const std::string why = ImplausibleValue(array.Element, p, length); !why.empty()) {
            problem = "its element [";
            for (size_t d = 0; d < dims; ++d) {
                if (d) problem += ',';
                problem += std::to_string(array.Bounds[d].first + at[d]);
            }
            problem += "]: " + why;
            return false;
        }
        element.clear();
        const TValueKind kind = AppendValue(element, array.Element, p, length);
        if (kind == TValueKind::Number || kind == TValueKind::Boolean) {
            out += element;
        } else {
            out += '"';
            for (const char c : element) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
        }
        // The next subscripts: the last moves fastest, and a brace closes for every one that
        // runs past its upper bound and opens again if elements follow.
        size_t closed = 0;
        for (size_t d = dims; d-- > 0;) {
            if (++at[d] <= array.Bounds[d].second - int64_t(array.Bounds[d].first)) break;
            at[d] = 0;
            ++closed;
        }
        // For [1:2][1:2], the second element wraps the last subscript, so closed is 1 and "},{"
        // follows; after the final element the loop stops here, and the braces close below:
        // {{1,2},{3,4}}.
        if (i + 1 == array.Count) break;
        out.append(closed, '}');
        out += ',';
        out.append(closed, '{');
    }
    out.append(dims, '}');
    return true;
}

} // namespace morvane
