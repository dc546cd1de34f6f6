/*
 * Maps the character-set numbers stored in a database to names, per-character byte widths and
 * UTF-8 text, and checks and counts UTF-8. Every public function first looks the number up in one
 * fixed table. Text conversion then takes one of three paths: stored bytes copied unchanged, a
 * per-byte lookup table for single-byte sets, or one system iconv call for multi-byte sets. The
 * lookup tables are built lazily and shared process-wide under a mutex, so callers need no set-up
 * order.
 */
#include "core/Charsets.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace morvane {

namespace {

// One row of the table: the stored number, the display name, the iconv name and the most bytes one
// character can take.
struct TCharset {
    unsigned Id;
    const char* Name;
    const char* Iconv; // the system converter's name; nullptr: copied as stored
    int MaxBytes;
};

// As every engine version numbers them; gaps are numbers no version uses.
constexpr TCharset kCharsets[] = {
    {0, "NONE", nullptr, 1},
    {1, "OCTETS", nullptr, 1},
    {2, "ASCII", nullptr, 1},
    {3, "UNICODE_FSS", nullptr, 3},
    {4, "UTF8", nullptr, 4},
    {5, "SJIS_0208", "SHIFT_JIS", 2},
    {6, "EUCJ_0208", "EUC-JP", 2},
    {9, "DOS737", "CP737", 1},
    {10, "DOS437", "CP437", 1},
    {11, "DOS850", "CP850", 1},
    {12, "DOS865", "CP865", 1},
    {13, "DOS860", "CP860", 1},
    {14, "DOS863", "CP863", 1},
    {15, "DOS775", "CP775", 1},
    {16, "DOS858", "CP858", 1},
    {17, "DOS862", "CP862", 1},
    {18, "DOS864", "CP864", 1},
    {19, "NEXT", "NEXTSTEP", 1},
    {21, "ISO8859_1", "ISO-8859-1", 1},
    {22, "ISO8859_2", "ISO-8859-2", 1},
    {23, "ISO8859_3", "ISO-8859-3", 1},
    {34, "ISO8859_4", "ISO-8859-4", 1},
    {35, "ISO8859_5", "ISO-8859-5", 1},
    {36, "ISO8859_6", "ISO-8859-6", 1},
    {37, "ISO8859_7", "ISO-8859-7", 1},
    {38, "ISO8859_8", "ISO-8859-8", 1},
    {39, "ISO8859_9", "ISO-8859-9", 1},
    {40, "ISO8859_13", "ISO-8859-13", 1},
    {44, "KSC_5601", "CP949", 2},
    {45, "DOS852", "CP852", 1},
    {46, "DOS857", "CP857", 1},
    {47, "DOS861", "CP861", 1},
    {48, "DOS866", "CP866", 1},
    {49, "DOS869", "CP869", 1},
    {50, "CYRL", "CP1251", 1},
    {51, "WIN1250", "CP1250", 1},
    {52, "WIN1251", "CP1251", 1},
    {53, "WIN1252", "CP1252", 1},
    {54, "WIN1253", "CP1253", 1},
    {55, "WIN1254", "CP1254", 1},
    {56, "BIG_5", "BIG5", 2},
    {57, "GB_2312", "GB2312", 2},
    {58, "WIN1255", "CP1255", 1},
    {59, "WIN1256", "CP1256", 1},
    {60, "WIN1257", "CP1257", 1},
    {63, "KOI8R", "KOI8-R", 1},
    {64, "KOI8U", "KOI8-U", 1},
    {65, "WIN1258", "CP1258", 1},
    {66, "TIS620", "TIS-620", 1},
    {67, "GBK", "GBK", 2},
    {68, "CP943C", "IBM943", 2},
    {69, "GB18030", "GB18030", 4},
};

// Linear scan over the table. It returns nullptr for any number without a row, such as 7 or 20,
// and callers fall back on that.
const TCharset* Find(unsigned id) {
    const auto* it =
        std::find_if(std::begin(kCharsets), std::end(kCharsets), [id](const TCharset& c) { return c.Id == id; });
    return it != std::end(kCharsets) ? it : nullptr;
}

// Converts with the system's converter; false when it cannot (unknown set, invalid bytes).
bool Convert(const char* from, const uint8_t* bytes, size_t count, std::string& out) {
    // Converts the whole run in one iconv call. On any failure it returns before touching out, so
    // out never holds a partly converted run.
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The buffer holds four output bytes per input byte plus 8, so 2 input bytes get 16 bytes of
    // room.
    std::string result(count * 4 + 8, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = count;
    char* outPtr = result.data();
    size_t outLeft = result.size();
    const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A run that stops early, such as one cut in the middle of a character, counts as failure even
    // if iconv reported none.
    if (done == static_cast<size_t>(-1) || inLeft != 0) return false;
    result.resize(result.size() - outLeft);
    out += result;
    return true;
}

// The UTF-8 text of each byte of a single-byte set, made once per set.
using TByteTable = std::array<std::string, 256>;

// Tables are keyed by Id, not by converter name, so CYRL and WIN1251 build separate tables even
// though both use CP1251. Each table is built once and kept for the life of the process, so the
// pointer returned stays valid.
const TByteTable* ByteTable(const TCharset& c) {
    static std::mutex lock;
    static std::map<unsigned, std::unique_ptr<TByteTable>> tables;
    // The lock covers the lookup and the whole build, so two threads asking for the same set at
    // once build it only once.
    const std::lock_guard<std::mutex> guard(lock);
    auto& table = tables[c.Id];
    if (!table) {
        table = std::make_unique<TByteTable>();
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<uint8_t>(b);
            // A byte the converter rejects maps to itself. That byte is then copied raw rather
            // than dropped.
            if (!Convert(c.Iconv, &byte, 1, (*table)[static_cast<size_t>(b)]))
                (*table)[static_cast<size_t>(b)] = std::string(1, static_cast<char>(byte));
        }
    }
    return table.get();
}

} // namespace

// A number not in the table comes back as its decimal text, for example 7 gives "7".
std::string CharsetName(unsigned id) {
    const TCharset* c = Find(id);
    return c ? c->Name : std::to_string(id);
}

// Unknown numbers count as one byte per character.
int CharsetMaxBytes(unsigned id) {
    const TCharset* c = Find(id);
    return c ? c->MaxBytes : 1;
}

void AppendAsUtf8(std::string& out, unsigned charset, const uint8_t* bytes, size_t count) {
    const TCharset* c = Find(charset);
    // Sets with no converter, and numbers not in the table, are appended byte for byte.
    if (!c || !c->Iconv) {
        out.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    if (c->MaxBytes == 1) {
        const TByteTable& table = *ByteTable(*c);
        for (size_t i = 0; i < count; ++i)
            out += table[bytes[i]];
        return;
    }
    // If a multi-byte run fails to convert, the whole run is appended raw, not only the bytes that
    // failed.
    if (!Convert(c->Iconv, bytes, count, out)) out.append(reinterpret_cast<const char*>(bytes), count);
}

bool ValidUtf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra more bytes after it. With n=2, i=0 and extra=2 only one
        // remains, so the text is rejected.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // This rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF (F4
        // 90 80 80) and surrogates (ED A0 80 is 0xD800).
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 counts as 1. The input is
// not validated first.
size_t Utf8Length(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char ch) { return (static_cast<uint8_t>(ch) & 0xC0) != 0x80; }));
}

} // namespace morvane
