#pragma once
// The character sets a database names by number (column descriptors, index key types, blobs),
// and text in them turned into UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

// The character set's name, or its number in decimal when this program does not know it.
std::string CharsetName(unsigned id);

// How many bytes a character of the set may take: the factor by which a CHAR(n) column's stored
// length exceeds n.
int CharsetMaxBytes(unsigned id);

constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetOctets = 1;

// Appends text stored in the character set as UTF-8. NONE, ASCII, UNICODE_FSS and UTF8 are copied
// as stored; OCTETS should not come here (its bytes are shown in hex); a byte the set does not
// map, or a set this program cannot convert, keeps its byte as it is.
void AppendAsUtf8(std::string& out, unsigned charset, const uint8_t* bytes, size_t count);

// Characters in UTF-8 text (bytes that do not start a sequence are not counted).
size_t Utf8Length(const std::string& text);
// Well-formed UTF-8, without overlong forms or surrogates.
bool ValidUtf8(const uint8_t* p, size_t n);

} // namespace morvane
