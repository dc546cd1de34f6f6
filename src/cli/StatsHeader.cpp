/*
 * Builds the header-page block of the statistics command. StatsHeaderBlock reads page 0 through
 * the analyser and prints fields from fixed offsets, choosing offsets and flag bits by the ODS
 * version: layouts with SCN pages, the Fb4 era, or InterBase 16. THeaderFields pairs the page with
 * its version and reads any number outside the page as 0. Attributes turns the flag word into
 * words, and VariableData walks the typed items that follow the fixed fields. InterBase16Block
 * takes its values from HeaderRows instead of from fixed offsets.
 */
#include "cli/StatsHeader.h"

#include "core/ByteReader.h"
#include "core/uBaseTools.h"
#include "pages/HeaderPage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace morvane::cli {

namespace {

std::string Str(uint64_t v) {
    return std::to_string(v);
}

// Holds references, so the page and the version must outlive it; each read wraps the page in a new
// TByteReader and falls back to 0 outside it.
struct THeaderFields {
    const std::vector<uint8_t>& Page;
    const TOdsVersion& V;
    uint32_t U32(int at) const { return TByteReader(Page).GetOr<uint32_t>(at, 0); }
    uint16_t U16(int at) const { return TByteReader(Page).GetOr<uint16_t>(at, 0); }
    // A transaction number: the low word, and from ODS 12 its high word kept apart.
    uint64_t Transaction(int at, int highIndex) const {
        uint64_t value = U32(at);
        // With SCN pages, the high 16 bits are kept in an array of words at TraHigh(), and
        // highIndex picks the slot. For example, a low word of 5 with a high word of 1 gives
        // 4294967301.
        if (V.HasScnPages()) value |= uint64_t(U16(TraHigh() + 2 * highIndex)) << 32;
        return value;
    }
    // The Fb4 era keeps the high-word array 4 bytes earlier than the other layouts with SCN pages.
    int TraHigh() const { return V.Era() == TOdsEra::Fb4 ? 120 : 124; }
};

const char* const kCpus[] = {"Intel/i386", "AMD/Intel/x64", "UltraSparc", "PowerPC", "PowerPC64",   "MIPSEL",
                             "MIPS",       "ARMEL",         "IA64",       "s390",    "s390x",       "SH",
                             "SHEB",       "HPPA",          "Alpha",      "ARM64",   "PowerPC64el", "M68k",
                             "RiscV64",    "MIPS64EL",      "LoongArch"};
const char* const kSystems[] = {"Windows", "Linux", "Darwin/MacOSX", "Solaris", "HPUX",
                                "AIX",     "MVS",   "FreeBSD",       "NetBSD"};
const char* const kCompilers[] = {"MSVC", "gcc", "xlC", "aCC", "SunStudio", "icc"};

// An index past the end of the table prints "unknown", so an unlisted byte never reads past the
// array.
template <size_t N> std::string Named(const char* const (&names)[N], unsigned i) {
    return i < N ? names[i] : "unknown";
}

std::string Attributes(uint16_t flags, const THeaderFields& h) {
    std::vector<std::string> words;
    const bool fb3 = h.V.HasScnPages();
    if (flags & 0x2) words.push_back("force write");
    // Bit positions depend on the layout: with SCN pages "no reserve" is 0x8 and "read only" is
    // 0x20, otherwise they are 0x20 and 0x200.
    if (flags & (fb3 ? 0x8 : 0x20)) words.push_back("no reserve");
    if (flags & 0x1) words.push_back("active shadow");
    if (fb3) {
        if (flags & 0x40) words.push_back("encrypted");
        if (flags & 0x4) words.push_back("crypt process");
        // Either the encrypted bit or the crypt-process bit adds the plugin name. It reads at most
        // 32 bytes from CryptPluginOffset and stops at a zero byte or the end of the page.
        if (flags & 0x44) {
            std::string plugin;
            for (int i = h.V.CryptPluginOffset();
                 i < h.V.CryptPluginOffset() + 32 && i < int(h.Page.size()) && h.Page[i]; ++i)
                plugin += static_cast<char>(h.Page[i]);
            words.push_back("plugin " + plugin);
        }
    }
    // Two bits together give the shutdown mode: 0x80 alone is multi-user, 0x1000 alone is full,
    // and both are single-user.
    switch (flags & 0x1080) {
    case 0:
        break;
    case 0x80:
        words.push_back("multi-user maintenance");
        break;
    case 0x1080:
        words.push_back("single-user maintenance");
        break;
    case 0x1000:
        words.push_back("full shutdown");
        break;
    }
    if (flags & (fb3 ? 0x20 : 0x200)) words.push_back("read only");
    if (h.V.HasBackupState()) {
        // Both backup bits set (0xC00) print "wrong backup state 3072".
        switch (flags & 0xC00) {
        case 0:
            break;
        case 0x400:
            words.push_back("backup lock");
            break;
        case 0x800:
            words.push_back("backup merge");
            break;
        default:
            words.push_back("wrong backup state " + std::to_string(flags & 0xC00));
        }
    }
    // Replica state exists only in the Fb4 era; both bits set print "wrong replica state 24576".
    if (h.V.Era() == TOdsEra::Fb4 && (flags & 0x6000)) {
        const int replica = flags & 0x6000;
        words.push_back(replica == 0x2000   ? "read-only replica"
                        : replica == 0x4000 ? "read-write replica"
                                            : "wrong replica state " + std::to_string(replica));
    }
    std::string text;
    // Joined with ", "; a non-zero flag word with no recognised bit gives an empty string.
    for (const std::string& w : words)
        text += (text.empty() ? "" : ", ") + w;
    return text;
}

std::string Guid(const uint8_t* p) {
    char buffer[64];
    const TByteReader r(p, 16);
    // The first three groups are read as little-endian numbers and the last eight bytes print in
    // stored order. The span is 16 bytes, so the caller must supply at least that many.
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", r.U32(0),
                  r.U16(4), r.U16(6), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    return buffer;
}

std::string VariableData(const THeaderFields& h) {
    std::string text = "\n    Variable header data:\n";
    const std::vector<uint8_t>& page = h.Page;
    const bool fb3 = h.V.HasScnPages();
    // Each item is a type byte, a length byte and then that many bytes. The walk stops at type 0
    // or when fewer than two bytes remain; for example, an item at 100 with length 6 puts the next
    // one at 108.
    for (size_t at = static_cast<size_t>(h.V.HeaderDataOffset()); at + 1 < page.size() && page[at] != 0;
         at += 2 + page[at + 1]) {
        const uint8_t type = page[at], length = page[at + 1];
        // An item whose data would cross the end of the page ends the walk with a note, so nothing
        // is read beyond the page.
        if (at + 2 + length > page.size()) {
            text += "\tAn item runs past the page: read no further\n";
            break;
        }
        const std::string value(reinterpret_cast<const char*>(&page[at + 2]), length);
        // The first 4 bytes are read as a signed number; shorter items show 0.
        const int64_t number = length >= 4 ? TByteReader(&page[at + 2], 4).I32(0) : 0;
        // These item codes come from the version; a difference-file code of 0 means the version
        // has none, so it must not match a type.
        const int file = h.V.FileItem(), last = h.V.LastPageItem(), diff = h.V.DifferenceFileItem();
        // Sweep and backup-GUID codes are 4 and 7 with SCN pages, and 6 and 13 otherwise.
        const int sweep = fb3 ? 4 : 6, guid = fb3 ? 7 : 13;
        // The first matching test wins; anything else, including a GUID item shorter than 16
        // bytes, prints as an encoded option with its type and length.
        if (type == 1)
            text += "\tRoot file name:\t\t" + value + "\n";
        else if (type == file)
            text += "\tContinuation file:\t\t" + value + "\n";
        else if (type == last)
            text += "\tLast logical page:\t\t" + std::to_string(number) + "\n";
        else if (type == sweep)
            text += "\tSweep interval:\t\t" + std::to_string(number) + "\n";
        else if (diff && type == diff)
            text += "\tBackup difference file:\t" + value + "\n";
        else if (type == guid && length >= 16)
            text += "\tDatabase backup GUID:\t" + Guid(&page[at + 2]) + "\n";
        else if (fb3 && type == 8)
            text += "\tEncryption key name:\t" + value + "\n";
        else if (fb3 && type == 9)
            text += "\tKey hash:\t" + value + "\n";
        else if (fb3 && type == 5)
            text += "\tCrypt checksum:\t" + value + "\n";
        else if (h.V.Era() == TOdsEra::Fb4 && type == 10 && length >= 16)
            text += "\tDatabase GUID:\t" + Guid(&page[at + 2]) + "\n";
        else if (h.V.Era() == TOdsEra::Fb4 && type == 11 && length >= 8)
            text += "\tReplication sequence:\t" +
                    std::to_string(uint64_t(TByteReader(&page[at + 2], 8).U32(0)) |
                                   uint64_t(TByteReader(&page[at + 2], 8).U32(4)) << 32) +
                    "\n";
        else
            text += "\tEncoded option " + std::to_string(type) + ", length " + std::to_string(length) + "\n";
    }
    // The block always ends with *END*, even after an early stop.
    return text + "\t*END*\n";
}

// InterBase 16 on moved every field after the version word: the values as the header page's own
// rows read them, under the same labels; what its layout does not tell is left out.
std::string InterBase16Block(const std::vector<uint8_t>& page, const TOdsVersion& v) {
    const std::vector<THeaderRow> rows = HeaderRows(page, v, CreationIsoText);
    // The lambda returns the value of the first row with exactly this label, or an empty string
    // when none matches.
    const auto value = [&](const char* label) {
        for (const THeaderRow& r : rows)
            if (r.Name == label) return r.Value;
        return std::string();
    };
    const THeaderFields h{page, v};
    const uint16_t flags = h.U16(v.HeaderFlagsOffset());
    std::string t = "Database header page information:\n";
    // Byte 1, the generation at 4 and the page size at 16 are read at the same offsets as in the
    // other layouts.
    t += "\tFlags\t\t\t" + std::to_string(page[1]) + "\n";
    t += "\tGeneration\t\t" + Str(h.U32(4)) + "\n";
    t += "\tPage size\t\t" + std::to_string(h.U16(16)) + "\n";
    t += "\tODS version\t\t" + std::to_string(v.Major()) + " (its minor version is not known)\n";
    t += "\tOldest transaction\t" + value("Oldest interesting transaction") + "\n";
    t += "\tOldest active\t\t" + value("Oldest transaction thought active") + "\n";
    t += "\tOldest snapshot\t\t" + value("Oldest snapshot of active transactions") + "\n";
    t += "\tNext transaction\t" + value("Next transaction id") + "\n";
    t += "\tPage buffers\t\t" + value("Page buffers for database cache") + "\n";
    // The dialect bit lies in the flag word at HeaderFlagsOffset, not at offset 42 as in the other
    // layouts.
    t += std::string("\tDatabase dialect\t") + ((flags & 0x100) ? "3" : "1") + "\n";
    t += "\tCreation date\t\t" + value("Date and Time of creation") + "\n";
    if (flags) t += "\tAttributes\t\t" + Attributes(flags, h) + "\n";
    return t + VariableData(h);
}

} // namespace

std::string StatsHeaderBlock(TAnalyser& a) {
    // The buffer is the analyser's page size, and page 0 is the header.
    std::vector<uint8_t> page(a.PageSize());
    a.ReadPage(0, page.data());
    const TOdsVersion& v = a.Version();
    const THeaderFields h{page, v};
    // For a version with unknown layouts, only the page size and version name can be printed.
    if (!v.LayoutsKnown()) {
        return "Database header page information:\n\tPage size\t\t" + std::to_string(a.PageSize()) +
               "\n\tODS version\t\t" + v.Name() +
               "\n\tThe rest of the header of this version is not known.\n";
    }
    if (v.Era() == TOdsEra::Ib16) return InterBase16Block(page, v);
    const bool fb3 = v.HasScnPages();
    std::string t = "Database header page information:\n";
    t += "\tFlags\t\t\t" + std::to_string(page[1]) + "\n";
    t += "\tGeneration\t\t" + Str(h.U32(4)) + "\n";
    if (fb3) t += "\tSystem Change Number\t" + Str(h.U32(8)) + "\n";
    t += "\tPage size\t\t" + std::to_string(h.U16(16)) + "\n";
    t +=
        "\tODS version\t\t" + std::to_string(v.Major()) + "." + std::to_string(h.U16(v.MinorOffset())) + "\n";
    t += "\tOldest transaction\t" + Str(h.Transaction(28, 1)) + "\n";
    t += "\tOldest active\t\t" + Str(h.Transaction(32, 2)) + "\n";
    // Oldest snapshot moves to 72 with SCN pages; each transaction keeps its own high-word slot,
    // with 0 for next and 1 to 3 for the oldest three.
    t += "\tOldest snapshot\t\t" + Str(h.Transaction(fb3 ? 72 : 76, 3)) + "\n";
    t += "\tNext transaction\t" + Str(h.Transaction(36, 0)) + "\n";
    t += "\tSequence number\t\t" + std::to_string(h.U16(40)) + "\n";
    uint64_t attachment = h.U32(52);
    // With SCN pages, the attachment ID gets a 32-bit high word at 116 in the Fb4 era, or at 120
    // otherwise.
    if (fb3) attachment |= uint64_t(h.U32(v.Era() == TOdsEra::Fb4 ? 116 : 120)) << 32;
    t += "\tNext attachment ID\t" + Str(attachment) + "\n";
    // Bytes 60 to 62 index the CPU, OS and compiler tables, and bit 0 of byte 63 chooses
    // big-endian.
    if (fb3)
        t += "\tImplementation\t\tHW=" + Named(kCpus, page[60]) + " " + ((page[63] & 1) ? "big" : "little") +
             "-endian OS=" + Named(kSystems, page[61]) + " CC=" + Named(kCompilers, page[62]) + "\n";
    else
        t += "\tImplementation\t\t" + std::string(ImplementationName(h.U16(60))) + "\n";
    t += "\tShadow count\t\t" + Str(h.U32(56)) + "\n";
    // Page buffers are 32 bits for Firebird versions or layouts with SCN pages, and 16 bits
    // otherwise.
    t += "\tPage buffers\t\t" + Str(v.IsFirebird() || fb3 ? h.U32(68) : h.U16(68)) + "\n";
    t += "\tNext header page\t" + Str(h.U32(24)) + "\n";
    const uint16_t flags = h.U16(42);
    t += std::string("\tDatabase dialect\t") + ((flags & (fb3 ? 0x10 : 0x100)) ? "3" : "1") + "\n";
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const TCreationMoment m = CreationMoment(h.U32(44), h.U32(48));
    char created[64];
    // The month is clamped to 1..12, so a damaged value such as 0 prints "Jan" instead of indexing
    // outside kMonths.
    std::snprintf(created, sizeof created, "%s %d, %d %d:%02d:%02d", kMonths[std::clamp(m.Month, 1, 12) - 1],
                  m.Day, m.Year, m.Hour, m.Minute, m.Second);
    t += std::string("\tCreation date\t\t") + created + "\n";
    // The Attributes line appears only when the flag word is non-zero.
    if (flags) t += "\tAttributes\t\t" + Attributes(flags, h) + "\n";
    return t + VariableData(h);
}

} // namespace morvane::cli
