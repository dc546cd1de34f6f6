#pragma once
// Text helpers shared by the command line and the record tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// Appends one character (from the Basic Multilingual Plane) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// Lowercase hexadecimal digits of the bytes, two per byte.
std::string LowerHex(const uint8_t* bytes, size_t count);
// Uppercase hexadecimal digits of the bytes, two per byte, as the hex view shows them.
std::string UpperHex(const std::vector<uint8_t>& bytes);
// A JSON string of the text, quotes included: control characters escaped, and any byte that is not
// part of valid UTF-8 (a name read from a damaged page) written as the character of its value, so
// the document stays valid JSON.
std::string JsonString(const std::string& text);

} // namespace morvane
