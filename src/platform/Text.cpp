/*
 * Turns characters and bytes into text forms: one character as UTF-8, bytes as lower- or uppercase
 * hex, and text as a quoted JSON string. JsonString walks the text with Utf8Length, copying each
 * valid multi-byte sequence whole and escaping quotes, backslashes, control bytes and stray bytes
 * one byte at a time.
 */
#include "platform/Text.h"

#include <cstdio>

namespace morvane {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes for values from 0x80 to 0x7FF: 0xE9 gives 0xC3 then 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string LowerHex(const uint8_t* bytes, size_t count) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High nibble first, so the byte 0x3C gives "3c".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string UpperHex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Leads 0xC0-0xDF start two bytes, 0xE0-0xEF three, 0xF0-0xF7 four; a continuation byte or
    // 0xF8 and above is no lead.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Leads 0xC0 and 0xC1 are refused, since they could only encode ASCII in two bytes.
    if (n == 0 || at + n > text.size() || (n == 2 && c < 0xC2)) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return n;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t n = Utf8Length(text, at);
        if (n > 1) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || n == 0) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
        ++at;
    }
    return out + "\"";
}

} // namespace morvane
