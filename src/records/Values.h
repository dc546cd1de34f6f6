#pragma once
// Field values as the engine shows them: the text a SELECT gives for each data type, written as
// UTF-8. Pure: the bytes of a decoded record and a field descriptor in, text out.
//
//  DESCRIPTOR (12 bytes, as record formats store it)
//   0  1  data type            6  2  flags (blobs: collation in the high byte)
//   1  1  scale (blobs: charset)  8  4  offset of the field in the record
//   2  2  length in bytes
//   4  2  sub-type (text: character set in the low byte, collation in the high one)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace morvane {

// The data types of a field, as records and formats number them.
enum TFieldType : uint8_t {
    ftText = 1,
    ftCString = 2,
    ftVarying = 3,
    ftByte = 7,
    ftShort = 8,
    ftLong = 9,
    ftQuad = 10,
    ftFloat = 11,
    ftDouble = 12,
    ftDFloat = 13,
    ftDate = 14,
    ftTime = 15,
    ftTimestamp = 16,
    ftBlob = 17,
    ftArray = 18,
    ftInt64 = 19,
    ftDbKey = 20,
    ftBoolean = 21,
    ftDec64 = 22,
    ftDec128 = 23,
    ftInt128 = 24,
    ftTimeTz = 25,
    ftTimestampTz = 26,
    ftExTimeTz = 27,
    ftExTimestampTz = 28,
};

struct TFieldDesc {
    uint8_t Type = 0; // 0: no field (a dropped one, or an id never used)
    int8_t Scale = 0;
    uint16_t Length = 0;
    int16_t SubType = 0;
    uint16_t Flags = 0;
    uint32_t Offset = 0;

    static TFieldDesc Decode(const uint8_t* twelveBytes);
    bool Used() const { return Type != 0; }
    bool IsText() const { return Type == ftText || Type == ftCString || Type == ftVarying; }
    // Text fields: the low byte of the sub-type; blobs: the scale.
    unsigned Charset() const;
    // A blob of sub-type 1 holds text.
    bool IsTextBlob() const { return Type == ftBlob && SubType == 1; }
};

// The characters a text field of `bytes` bytes holds in a character set whose widest character
// takes `widest` bytes. A length that is no whole number of them was given in bytes (the system
// relations' names: 31 bytes of UNICODE_FSS), one character a byte, as the engine reads it.
inline int TextCharacters(int bytes, int widest) {
    return widest > 1 && bytes % widest != 0 ? bytes : bytes / (widest > 1 ? widest : 1);
}

// How a value is written in SQL: as a number, a quoted string, a hex string, or a keyword.
// Array: an array's elements as text ("{1,2}"); SQL has no literal that gives an array them.
enum class TValueKind : uint8_t { Null, Number, Text, Binary, Date, Time, Timestamp, Boolean, Array };

// A blob's content by its id, as text in its character set or as binary; nothing when the blob
// cannot be read (the caller then shows its id).
struct TBlobContent {
    bool Found = false;
    std::string Bytes;
};
using TBlobSource = std::function<TBlobContent(uint16_t relation, uint64_t recordNumber)>;

// Appends the value of a field of a decoded record and returns how SQL should write it. A field
// reaching past the record appends nothing and counts as NULL. Blobs show their content when a
// source is given (text decoded by their character set, binary in hex), else their id; arrays
// their elements. An array whose blob is found but cannot be read as one shows its id, and why
// goes to `problem` when given.
TValueKind AppendValue(std::string& out, const TFieldDesc& field, const uint8_t* record, size_t size,
                       const TBlobSource* blobs = nullptr, std::string* problem = nullptr);

// Why a field's stored value cannot be one the engine wrote: a date outside 0001-01-01 to
// 9999-12-31, a time of day past its end, an exact numeric beyond the digits its storage holds, a
// BOOLEAN neither 0 nor 1, a float that is no number, a text longer than its field or not text
// in its character set. Empty when it can be; a field past the record's end is the caller's to say.
std::string ImplausibleValue(const TFieldDesc& field, const uint8_t* record, size_t size);

// The pieces, for the tests and the other writers.
std::string DateText(int32_t days);   // days since 1858-11-17, any sign: "0001-01-01"
std::string TimeText(uint32_t ticks); // ten-thousandths of a second: "23:59:59.9999"
std::string ScaledText(int64_t value, int scale);
std::string Int128Text(uint64_t low, int64_t high, int scale);
std::string FloatText(float value); // the shortest text that reads back to the same value
std::string DoubleText(double value);
std::string DecFloatText(const uint8_t* bytes, int width); // decimal64 (8) or decimal128 (16)
std::string BlobIdText(uint16_t relation, uint64_t recordNumber);
// The relation and record number a stored blob id names.
void DecodeBlobId(const uint8_t* eightBytes, uint16_t& relation, uint64_t& recordNumber);
// "+03:00", or the region's name, of a time zone id.
std::string TimeZoneName(uint16_t id);

} // namespace morvane
