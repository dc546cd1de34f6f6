/*
 * Turns typed text into bytes and bytes into readable values for the hex view: hex and text search
 * patterns, offsets, and the value at the caret for each numeric, date and time type. The helpers
 * in the anonymous namespace raise EError with a message meant for the user, and the public
 * functions pass those errors on without catching them. FindBytes reads the working copy through
 * Span in overlapping blocks, searching for a pattern built by ParseHexPattern or TextPattern.
 * InspectValues and EncodeValue work in opposite directions over the same little-endian layouts: a
 * date is an int32 day count, a time a uint32 count of ten-thousandths of a second, and a
 * timestamp is the two side by side.
 */
#include "hexview/HexTools.h"

#include "hexview/WorkingCopy.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "records/Values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace morvane::hexview {

namespace {

// Returns the digit's value, or -1 for anything else; callers treat -1 as an error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // An all-blank string returns empty early, because find_last_not_of would otherwise give npos.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::u32string DecodeUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes: 0xC3 has c >> 5 == 6, so one more
        // byte follows. Any other lead, including a stray continuation byte, gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The sequence's last byte sits at i + extra; if that index is past the end, the text was
        // cut short.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size())
            throw EError("The text is not valid UTF-8.");
        // 0x3F >> extra keeps only the lead byte's payload bits: 0x1F, 0x0F and 0x07 for one, two
        // and three extra bytes. For C3 A9 this gives (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) throw EError("The text is not valid UTF-8.");
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

template <typename T> T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v); // the file is little-endian, as is every machine we build for
    return v;
}

template <typename T> std::vector<uint8_t> Store(T v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

// Days from 1 March of year 0 to a civil date, shifted to the engine's day 0, 1858-11-17.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting January and February as months of the previous year puts the leap day at the end of
    // a March-based year, so doy needs no leap correction.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of that March-based year. March gives (153*0+2)/5 = 0, and January (month index 10)
    // gives (1530+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant 719468 drops out in EngineDay, which subtracts two results of this function, so
    // 1858-11-18 comes out as 1.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t EngineDay(int64_t y, unsigned m, unsigned d) {
    return DaysFromCivil(y, m, d) - DaysFromCivil(1858, 11, 17);
}

int64_t ParseWhole(const std::string& text, const char* what) {
    int64_t v = 0;
    // The empty check comes after from_chars, so an empty text is rejected even though from_chars
    // reports its own error first. A leading '+' is rejected; a leading '-' is accepted.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw EError(std::string("'") + text + "' is not " + what + ".");
    return v;
}

int32_t ParseDate(const std::string& text) {
    // YYYY-MM-DD
    const auto a = text.find('-', 1), b = a == std::string::npos ? a : text.find('-', a + 1);
    if (b == std::string::npos) throw EError("'" + text + "' is not a date: write it as YYYY-MM-DD.");
    const int64_t y = ParseWhole(text.substr(0, a), "a year");
    const int64_t m = ParseWhole(text.substr(a + 1, b - a - 1), "a month");
    const int64_t d = ParseWhole(text.substr(b + 1), "a day");
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // m is checked against 1..12 before kDays[m - 1] is read, so the index stays in range.
    // February 29 passes kDays and is rejected separately in years that are not leap years.
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap) || y < -9999 || y > 9999)
        throw EError("'" + text + "' is no day of the calendar.");
    return static_cast<int32_t>(EngineDay(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
}

uint32_t ParseTime(const std::string& text) {
    // HH:MM[:SS[.ffff]]
    const auto a = text.find(':');
    if (a == std::string::npos) throw EError("'" + text + "' is not a time: write it as HH:MM:SS.ffff.");
    const auto b = text.find(':', a + 1);
    const int64_t h = ParseWhole(text.substr(0, a), "an hour");
    // Without a second colon, the minute runs to the end of the text, so "08:05" is a valid time.
    const int64_t m =
        ParseWhole(text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1), "a minute");
    int64_t s = 0, frac = 0;
    if (b != std::string::npos) {
        const std::string rest = text.substr(b + 1);
        const auto dot = rest.find('.');
        s = ParseWhole(rest.substr(0, dot), "a second");
        if (dot != std::string::npos) {
            std::string f = rest.substr(dot + 1);
            if (f.empty() || f.size() > 4) throw EError("A time keeps four digits after the second at most.");
            // The fraction is padded on the right to four digits, so ".5" becomes 5000
            // ten-thousandths, not 5.
            f.append(4 - f.size(), '0');
            frac = ParseWhole(f, "a fraction of a second");
        }
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || frac < 0)
        throw EError("'" + text + "' is no time of day.");
    // 12:30:15.25 gives ((12*60+30)*60+15)*10000 + 2500 = 450152500. A whole day is 864000000, the
    // limit InspectValues checks against.
    return static_cast<uint32_t>(((h * 60 + m) * 60 + s) * 10000 + frac);
}

} // namespace

std::vector<uint8_t> ParseHexPattern(const std::string& text) {
    std::vector<uint8_t> out;
    // Holds the first digit of a pair still waiting for its second, or -1 when no pair is open.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            // A blank inside a pair is an error, so "4 A" is rejected while "4A 0F" is accepted.
            if (high >= 0) throw EError("Hex bytes take two digits each: \"" + text + "\" has a lone digit.");
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) throw EError(std::string("'") + c + "' is not a hexadecimal digit.");
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) throw EError("Hex bytes take two digits each: \"" + text + "\" has a lone digit.");
    if (out.empty()) throw EError("Nothing to look for: type the bytes in hexadecimal, such as 4A 00 FF.");
    return out;
}

std::vector<uint8_t> TextPattern(const std::string& utf8, TTranslationType translation) {
    std::vector<uint8_t> out;
    for (char32_t c : DecodeUtf8(utf8)) {
        const std::optional<uint8_t> b = InputByte(c, translation);
        if (!b) {
            std::string ch;
            AppendUtf8(ch, c);
            throw EError("'" + ch + "' has no byte in the view's character set.");
        }
        out.push_back(*b);
    }
    if (out.empty()) throw EError("Nothing to look for: type the text.");
    return out;
}

int64_t FindBytes(TWorkingCopy& copy, const std::vector<uint8_t>& pattern, int64_t from, bool forward) {
    const auto n = static_cast<int64_t>(pattern.size());
    const int64_t size = copy.Size();
    // The working copy's window reaches half its size past the offset asked for: blocks and the
    // pattern together stay within that.
    if (n > TWorkingCopy::kWindowSize / 4)
        throw EError("Patterns of more than 16384 bytes are not searched for.");
    // A pattern longer than the content cannot match, so the search ends before any Span is
    // requested.
    if (n == 0 || n > size) return -1;
    // Read in blocks that overlap by the pattern's length less one, so no match is split.
    const int64_t block = TWorkingCopy::kWindowSize / 4;
    if (forward) {
        for (int64_t start = std::max<int64_t>(from, 0); start + n <= size;) {
            // Each block holds block start positions plus the n - 1 bytes a match starting at the
            // last of them needs. At the end of the content it is shortened to what remains.
            const int64_t len = std::min(block + n - 1, size - start);
            const uint8_t* p = copy.Span(start, len);
            const uint8_t* hit = std::search(p, p + len, pattern.begin(), pattern.end());
            if (hit != p + len) return start + (hit - p);
            // Moves past every start position this block tested. After a shortened final block,
            // start + n becomes size + 1, which ends the loop.
            start += len - n + 1;
        }
        return -1;
    }
    // Backward: the last match starting before from.
    for (int64_t end = std::min(from - 1 + n, size); end - n >= 0;) {
        const int64_t start = std::max<int64_t>(0, end - (block + n - 1));
        const int64_t len = end - start;
        const uint8_t* p = copy.Span(start, len);
        // find_end returns the last match in the block; blocks are visited from the end of the
        // content backward, so the first hit found is the answer.
        const uint8_t* hit = std::find_end(p, p + len, pattern.begin(), pattern.end());
        if (hit != p + len) return start + (hit - p);
        if (start == 0) break;
        // The next block ends n - 1 bytes into this one, so a match that crosses the block
        // boundary still lies whole inside it.
        end = start + n - 1;
    }
    return -1;
}

int64_t ParseOffset(const std::string& raw, int64_t size) {
    const std::string text = Trimmed(raw);
    std::string digits = text;
    int base = 10;
    // Each prefix or suffix counts only when digits remain after it. A bare "0x" stays base 10 and
    // fails to parse.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2), base = 16;
    } else if (digits.size() > 1 && digits[0] == '$') {
        digits = digits.substr(1), base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        // A trailing 'h' switches the whole text to base 16, so "10h" is 16, not 10.
        digits.pop_back(), base = 16;
    }
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw EError("'" + text + "' is not an offset: write it in decimal (26) or hexadecimal (0x1A).");
    // Also catches a minus sign, which from_chars accepts for a signed type.
    if (v < 0 || v >= size)
        throw EError("Offset " + text + " is outside the view: its bytes are 0 to " +
                     std::to_string(size - 1) + ".");
    return v;
}

std::vector<TInspectedValue> InspectValues(const uint8_t* bytes, size_t available,
                                           TTranslationType translation) {
    std::vector<TInspectedValue> out;
    // text() is called only when at least width bytes are available, so no reader looks past the
    // end of the content.
    auto add = [&](TValueType type, const char* name, int width, bool editable, auto text) {
        // The field order is Type, Name, Width, Text, Available, Editable, as declared in
        // TInspectedValue.
        TInspectedValue v{type, name, width, {}, available >= static_cast<size_t>(width), editable};
        if (v.Available) v.Text = text();
        out.push_back(std::move(v));
    };
    const uint8_t* p = bytes;
    add(TValueType::U8, "u8", 1, true, [&] { return std::to_string(p[0]); });
    add(TValueType::I8, "i8", 1, true, [&] { return std::to_string(static_cast<int8_t>(p[0])); });
    add(TValueType::U16, "u16", 2, true, [&] { return std::to_string(Load<uint16_t>(p)); });
    add(TValueType::I16, "i16", 2, true, [&] { return std::to_string(Load<int16_t>(p)); });
    add(TValueType::U32, "u32", 4, true, [&] { return std::to_string(Load<uint32_t>(p)); });
    add(TValueType::I32, "i32", 4, true, [&] { return std::to_string(Load<int32_t>(p)); });
    add(TValueType::U64, "u64", 8, true, [&] { return std::to_string(Load<uint64_t>(p)); });
    add(TValueType::I64, "i64", 8, true, [&] { return std::to_string(Load<int64_t>(p)); });
    add(TValueType::Float, "float", 4, true, [&] { return FloatText(Load<float>(p)); });
    add(TValueType::Double, "double", 8, true, [&] { return DoubleText(Load<double>(p)); });
    add(TValueType::Date, "date", 4, true, [&] { return DateText(Load<int32_t>(p)); });
    add(TValueType::Time, "time", 4, true, [&] {
        const auto t = Load<uint32_t>(p);
        // Values of a full day or more are shown as raw numbers rather than passed to TimeText.
        return t < 864000000u ? TimeText(t) : std::string("(") + std::to_string(t) + ": past the day's end)";
    });
    add(TValueType::Timestamp, "timestamp", 8, true, [&] {
        // A timestamp is the date's four bytes followed by the time's four bytes, matching the
        // layout EncodeValue writes.
        const auto t = Load<uint32_t>(p + 4);
        return DateText(Load<int32_t>(p)) + " " +
               (t < 864000000u ? TimeText(t) : "(" + std::to_string(t) + ": past the day's end)");
    });
    // With nothing available, the text entry has width 0 and is marked unavailable, but it is
    // still listed.
    const int textWidth = static_cast<int>(std::min<size_t>(available, 16));
    TInspectedValue text{TValueType::Text, "text", textWidth, {}, available > 0, false};
    for (int i = 0; i < textWidth; ++i)
        AppendUtf8(text.Text, DisplayChar(p[i], translation, true, U'.'));
    out.push_back(std::move(text));
    return out;
}

std::vector<uint8_t> EncodeValue(TValueType type, const std::string& raw) {
    const std::string text = Trimmed(raw);
    // T follows lo's type, so unsigned targets parse as uint64_t; from_chars then rejects a
    // leading '-', and "-1" for u8 reports "not a whole number".
    auto integer = [&](const char* name, auto lo, auto hi) {
        using T = decltype(lo);
        T v{};
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The range check runs before the format check, so "300" for u8 reports that it does not
        // fit. "300x" also gets that message, because from_chars stops at 300 without an error.
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && (v < lo || v > hi)))
            throw EError(text + " does not fit in " + name + ".");
        if (ec != std::errc() || end != text.data() + text.size() || text.empty())
            throw EError("'" + text + "' is not a whole number.");
        return v;
    };
    switch (type) {
    case TValueType::U8:
        // The cast only narrows a value already checked against the type's range, so it never
        // wraps.
        return Store(static_cast<uint8_t>(integer("u8", uint64_t{0}, uint64_t{255})));
    case TValueType::I8:
        return Store(static_cast<int8_t>(integer("i8", int64_t{-128}, int64_t{127})));
    case TValueType::U16:
        return Store(static_cast<uint16_t>(integer("u16", uint64_t{0}, uint64_t{65535})));
    case TValueType::I16:
        return Store(static_cast<int16_t>(integer("i16", int64_t{-32768}, int64_t{32767})));
    case TValueType::U32:
        return Store(static_cast<uint32_t>(integer("u32", uint64_t{0}, uint64_t{UINT32_MAX})));
    case TValueType::I32:
        return Store(static_cast<int32_t>(integer("i32", int64_t{INT32_MIN}, int64_t{INT32_MAX})));
    case TValueType::U64:
        return Store(integer("u64", uint64_t{0}, std::numeric_limits<uint64_t>::max()));
    case TValueType::I64:
        return Store(
            integer("i64", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    case TValueType::Float:
    case TValueType::Double: {
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size() || text.empty())
            throw EError("'" + text + "' is not a number.");
        if (type == TValueType::Double) return Store(v);
        // Only finite values are range-checked, so "inf" and "nan" pass through to float
        // unchanged, while 1e39 is rejected. A finite double within range may still be rounded by
        // the cast.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
            throw EError(text + " does not fit in float.");
        return Store(static_cast<float>(v));
    }
    case TValueType::Date:
        return Store(ParseDate(text));
    case TValueType::Time:
        return Store(ParseTime(text));
    case TValueType::Timestamp: {
        // Splits at the first space; the time part is trimmed, so extra spaces between date and
        // time are allowed.
        const auto space = text.find(' ');
        if (space == std::string::npos)
            throw EError("'" + text + "' is not a timestamp: write it as YYYY-MM-DD HH:MM:SS.ffff.");
        std::vector<uint8_t> out = Store(ParseDate(text.substr(0, space)));
        const std::vector<uint8_t> time = Store(ParseTime(Trimmed(text.substr(space + 1))));
        out.insert(out.end(), time.begin(), time.end());
        return out;
    }
    // Text breaks out of the switch to the throw below, because text is edited in the character
    // column instead.
    case TValueType::Text:
        break;
    }
    throw EError("Text is typed in the view's character column.");
}

} // namespace morvane::hexview
