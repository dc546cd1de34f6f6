/*
 * Converts between bytes and Unicode characters for the hex view's character area in five
 * translations, and converts typed characters back into bytes. Windows-1251 and CP866 use full
 * 128-entry tables for the upper half of the byte range. Windows-1252 needs only its 0x80–0x9F
 * block, since the rest equals Latin-1. Mac and EBCDIC bytes are first mapped to a display byte,
 * which is then read as Windows-1251. Tables() builds the Mac and EBCDIC inverse tables once, on
 * first use. The Ansi code page is a process-wide atomic, so DisplayChar and InputByte follow
 * SetAnsiCodePage for any later call on any thread.
 */
#include "hexview/Translation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>

namespace morvane::hexview {

namespace {

// Unicode characters of Windows-1251 bytes 0x80 to 0xFF, indexed by byte minus 0x80; the code
// treats a zero entry as a byte with no character.
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Windows-1252: 0x80 to 0x9F its own, 0xA0 up as Latin-1.
constexpr std::array<char16_t, 32> kCp1252Low = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

// Starts at 1251. SetAnsiCodePage only ever stores 1251 or 1252, and AnsiToUnicode treats any
// value other than 1251 as 1252.
std::atomic<int> gAnsiCodePage{1251};

char32_t Cp1251ToUnicode(uint8_t b) {
    // Bytes below 0x80 are ASCII and map to themselves; byte 0xC5, for example, reads
    // kCp1251[0x45].
    return b < 0x80 ? b : kCp1251[b - 0x80];
}

// A linear search of at most 128 entries. Zero entries are skipped so that a table gap never
// matches, and a character with no entry gives nothing.
std::optional<uint8_t> UnicodeToCp1251(char32_t ch) {
    if (ch < 0x80) return static_cast<uint8_t>(ch);
    for (int i = 0; i < 128; ++i)
        if (kCp1251[i] != 0 && kCp1251[i] == ch) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

// The CP866 upper half, indexed like kCp1251; it has no zero entries, so every byte maps to a
// character.
constexpr std::array<char16_t, 128> kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Mac byte 0x80 + i shows as display byte kMac[i].
constexpr std::array<uint8_t, 128> kMac = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0xDD, 0xB0, 0xA2, 0xA3, 0xA7, 0x80, 0xB6, 0xDF, 0xAE, 0xA9, 0x81, 0xB4, 0xA8, 0x82, 0xC6, 0xD8,
    0x83, 0xB1, 0xBE, 0x84, 0xA5, 0xB5, 0x8F, 0x85, 0xBD, 0xBC, 0x86, 0xAA, 0xBA, 0x87, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x88, 0x9F, 0x89, 0x90, 0xAB, 0xBB, 0x8A, 0xA0, 0xC0, 0xC3, 0xD5, 0x91, 0xA6,
    0xAD, 0x8B, 0xB3, 0xB2, 0x8C, 0xB9, 0xF7, 0xD7, 0xFF, 0x8D, 0x8E, 0xA4, 0xD0, 0xF0, 0xDE, 0xFE,
    0xFD, 0xB7, 0x92, 0x93, 0x94, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0x95, 0xD2, 0xDA, 0xDB, 0xD9, 0x9E, 0x96, 0x97, 0xAF, 0x98, 0x99, 0x9A, 0xB8, 0x9B, 0x9C, 0x9D};

// Inverse and EBCDIC tables derived from kMac and the put calls rather than written out; the
// constructor fills all three.
struct TTables {
    std::array<uint8_t, 256> MacInverse{};
    std::array<uint8_t, 256> Ebcdic{};        // EBCDIC byte -> display byte, 0 none
    std::array<int16_t, 256> EbcdicInverse{}; // display byte -> EBCDIC byte, -1 none
    TTables() {
        // Display bytes that kMac never produces keep 0 in MacInverse.
        for (int i = 0; i < 128; ++i)
            MacInverse[kMac[i]] = static_cast<uint8_t>(0x80 + i);
        // put stores a character's code as the display byte. Every EBCDIC byte that is given
        // nothing stays 0, and DisplayChar reads that 0 as no character.
        auto put = [this](int e, char c) { Ebcdic[e] = static_cast<uint8_t>(c); };
        put(0x40, ' ');
        const char* punct1 = ".<(+"; // 0x4B..0x4E
        for (int i = 0; i < 4; ++i)
            put(0x4B + i, punct1[i]);
        Ebcdic[0x4F] = 0xFE;
        put(0x50, '&');
        put(0x51, '&');
        const char* punct2 = "!$*);"; // 0x5A..0x5E
        for (int i = 0; i < 5; ++i)
            put(0x5A + i, punct2[i]);
        put(0x60, '-');
        put(0x61, '/');
        const char* punct3 = "|,%_>?"; // 0x6A..0x6F
        for (int i = 0; i < 6; ++i)
            put(0x6A + i, punct3[i]);
        const char* punct4 = "`:#@'=\""; // 0x79..0x7F
        for (int i = 0; i < 7; ++i)
            put(0x79 + i, punct4[i]);
        // Letters sit in three runs per case: a–i from 0x81, j–r from 0x91, and s–z from 0xA2 in
        // the next loop; capitals start at 0xC1, 0xD1 and 0xE2. For i = 8, 0x89 gets 'i' and 0xD9
        // gets 'R'.
        for (int i = 0; i < 9; ++i) {
            put(0x81 + i, static_cast<char>('a' + i));
            put(0x91 + i, static_cast<char>('j' + i));
            put(0xC1 + i, static_cast<char>('A' + i));
            put(0xD1 + i, static_cast<char>('J' + i));
        }
        put(0xA1, '~');
        for (int i = 0; i < 8; ++i) {
            put(0xA2 + i, static_cast<char>('s' + i));
            put(0xE2 + i, static_cast<char>('S' + i));
        }
        put(0xE0, '\\');
        for (int i = 0; i < 10; ++i)
            put(0xF0 + i, static_cast<char>('0' + i));
        // -1 rather than 0 marks a display byte with no EBCDIC byte, because 0 is itself a byte
        // value an entry could hold.
        EbcdicInverse.fill(-1);
        // Walk downwards so that "&" maps back to 0x50, not 0x51.
        for (int e = 255; e >= 0; --e)
            if (Ebcdic[e]) EbcdicInverse[Ebcdic[e]] = static_cast<int16_t>(e);
    }
};

// Built on the first call. A function-local static is initialised exactly once even with
// concurrent callers, and the tables are never changed afterwards.
const TTables& Tables() {
    static const TTables t;
    return t;
}

} // namespace

// Any value other than 1251 or 1252 leaves the current page unchanged.
bool SetAnsiCodePage(int codePage) {
    if (codePage != 1251 && codePage != 1252) return false;
    gAnsiCodePage = codePage;
    return true;
}

int AnsiCodePage() {
    return gAnsiCodePage;
}

// Case-folds the locale, then decides in two steps: a Latin-script marker anywhere wins; otherwise
// the language part is looked up among the Cyrillic-script languages. For "sr_RS@latin" the marker
// gives 1252; "ru_RU.UTF-8" yields language "ru" and 1251; "C" and an empty string give 1252.
int AnsiCodePageForLocale(const std::string& locale) {
    std::string lower = locale;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A language also written in Latin letters is Latin where the locale says so.
    if (lower.find("@latin") != std::string::npos || lower.find("latn") != std::string::npos) return 1252;
    // When there is no separator, find_first_of returns npos and substr takes the whole string, so
    // a bare "uk" still matches.
    const std::string language = lower.substr(0, lower.find_first_of("_-.@"));
    static const char* const kCyrillic[] = {"ru", "uk", "be", "bg", "mk", "sr", "kk", "ky", "tt",
                                            "ba", "mn", "tg", "sah", "cv", "os", "ce", "cu"};
    for (const char* c : kCyrillic)
        if (language == c) return 1251;
    return 1252;
}

// Under 1252, bytes outside 0x80–0x9F equal their Latin-1 code points. Byte 0x85 reads
// kCp1252Low[5], and a 0 there means no character.
char32_t AnsiToUnicode(uint8_t b) {
    if (gAnsiCodePage == 1251) return Cp1251ToUnicode(b);
    if (b < 0x80 || b >= 0xA0) return b;
    return kCp1252Low[b - 0x80];
}

// Under 1252, code points below 0x80 and from 0xA0 to 0xFF are their own byte; any other code
// point is searched for in the 32-entry block, skipping its gaps.
std::optional<uint8_t> UnicodeToAnsi(char32_t ch) {
    if (gAnsiCodePage == 1251) return UnicodeToCp1251(ch);
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<uint8_t>(ch);
    for (int i = 0; i < 32; ++i)
        if (kCp1252Low[i] != 0 && kCp1252Low[i] == ch) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

char32_t DosToUnicode(uint8_t b) {
    return b < 0x80 ? b : kCp866[b - 0x80];
}

// A linear search over the CP866 half; since that table has no zero entries, no gap check is
// needed.
std::optional<uint8_t> UnicodeToDos(char32_t ch) {
    if (ch < 0x80) return static_cast<uint8_t>(ch);
    for (int i = 0; i < 128; ++i)
        if (kCp866[i] == ch) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

// Bytes below 0x80 pass unchanged; higher bytes go through kMac to the display byte that
// DisplayChar then reads as Windows-1251.
uint8_t MacToDisplay(uint8_t mac) {
    return mac < 0x80 ? mac : kMac[mac - 0x80];
}
uint8_t DisplayToMac(uint8_t display) {
    return display < 0x80 ? display : Tables().MacInverse[display];
}
// Looks up all 256 byte values; 0x00 and unmapped bytes give 0.
uint8_t EbcdicToDisplay(uint8_t ebcdic) {
    return Tables().Ebcdic[ebcdic];
}

std::optional<uint8_t> DisplayToEbcdic(uint8_t display) {
    const int16_t e = Tables().EbcdicInverse[display];
    if (e < 0) return std::nullopt;
    return static_cast<uint8_t>(e);
}

// Each translation yields a code point plus a "none" flag. A none result, or a control character
// below 0x20 when masking is asked for, becomes maskChar. Ansi and Mac flag only high bytes with
// no character, so a 0x00 byte shows as U+0000 unless masking is on. EBCDIC flags every byte
// without a display byte, 0x00 included.
char32_t DisplayChar(uint8_t b, TTranslationType t, bool maskWhiteSpaces, char32_t maskChar) {
    char32_t shown = 0;
    bool none = false;
    switch (t) {
    case ttAnsi:
        shown = AnsiToUnicode(b);
        none = b >= 0x80 && shown == 0;
        break;
    case ttDos8:
        shown = DosToUnicode(b);
        break;
    case ttASCII:
        // High bytes show as maskChar directly; low bytes go through DosToUnicode, which returns
        // them unchanged.
        shown = b < 0x80 ? DosToUnicode(b) : maskChar;
        break;
    case ttMac:
        shown = Cp1251ToUnicode(MacToDisplay(b));
        none = shown == 0 && b >= 0x80;
        break;
    case ttEBCDIC: {
        const uint8_t d = EbcdicToDisplay(b);
        none = d == 0;
        shown = Cp1251ToUnicode(d);
        break;
    }
    }
    if (none) return maskChar;
    if (maskWhiteSpaces && shown < 0x20) return maskChar;
    return shown;
}

// Each translation maps the character into its own byte set, and most of them refuse control
// results. ttEBCDIC has no explicit control check, but it refuses any display byte that has no
// EBCDIC byte.
std::optional<uint8_t> InputByte(char32_t ch, TTranslationType t) {
    switch (t) {
    case ttAnsi: {
        const auto a = UnicodeToAnsi(ch);
        if (!a || *a < 0x20) return std::nullopt;
        return a;
    }
    case ttDos8: {
        const auto d = UnicodeToDos(ch);
        if (!d || *d <= 0x1F) return std::nullopt;
        return d;
    }
    case ttASCII:
        // Only 0x20 to 0x7F is accepted, and UnicodeToDos returns such a character unchanged.
        if (ch <= 0x1F || ch >= 0x80) return std::nullopt;
        return UnicodeToDos(ch);
    case ttMac: {
        // Takes the character's Windows-1251 byte and then that byte's Mac byte, the reverse of
        // the path DisplayChar takes.
        const auto a = UnicodeToCp1251(ch);
        if (!a || *a < 0x20) return std::nullopt;
        return DisplayToMac(*a);
    }
    case ttEBCDIC: {
        const auto a = UnicodeToCp1251(ch);
        if (!a) return std::nullopt;
        return DisplayToEbcdic(*a);
    }
    }
    // Reached only for a value outside the enum.
    return std::nullopt;
}

std::optional<uint8_t> AltKeypadByte(char32_t ch) {
    // There is no control filter here, so keypad codes below 0x20 also become bytes.
    return UnicodeToDos(ch);
}

} // namespace morvane::hexview
