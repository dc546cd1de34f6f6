#pragma once
// What every hex view offers beside editing: finding bytes or text, going to an offset, and the
// value of the bytes at the caret read as the usual types, as the engine stores them.

#include "hexview/Translation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::hexview {

class TWorkingCopy;

// Bytes written in hexadecimal, two digits a byte, spaces between bytes allowed ("4A 00 ff",
// "4a00FF"). Raises, naming what is wrong, for an odd digit count or a character that is no digit.
std::vector<uint8_t> ParseHexPattern(const std::string& text);
// Text (UTF-8) as the bytes the view shows it with in its character set; raises for a character
// the set cannot show.
std::vector<uint8_t> TextPattern(const std::string& utf8, TTranslationType translation);
// The first occurrence at or after from (forward), or the last one starting before from
// (backward); -1 when there is none.
int64_t FindBytes(TWorkingCopy& copy, const std::vector<uint8_t>& pattern, int64_t from, bool forward);

// An offset written in decimal ("26") or hexadecimal ("0x1A", "1Ah", "$1A"); raises unless it
// lies within [0, size).
int64_t ParseOffset(const std::string& text, int64_t size);

enum class TValueType { U8, I8, U16, I16, U32, I32, U64, I64, Float, Double, Date, Time, Timestamp, Text };

struct TInspectedValue {
    TValueType Type;
    std::string Name;
    int Width;        // bytes the value takes; for text, those shown
    std::string Text; // empty with Available false
    bool Available;   // false when the bytes from the caret to the end are too few
    bool Editable;
};

// The values the bytes at offset read as (little-endian); text shows up to 16 bytes.
std::vector<TInspectedValue> InspectValues(const uint8_t* bytes, size_t available,
                                           TTranslationType translation);
// The bytes a value typed for that type stands for; raises with the reason when it does not
// read as one ("300 does not fit in u8").
std::vector<uint8_t> EncodeValue(TValueType type, const std::string& text);

} // namespace morvane::hexview
