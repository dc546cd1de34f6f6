#include "pages/HeaderPage.h"

#include "core/ByteReader.h"
#include "core/uODS.h"
#include "platform/Stream.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace morvane {

namespace {
// Room for the fixed header of every version, whatever page size a damaged header claims.
constexpr int kMinimumHeaderBytes = 132;
} // namespace

std::vector<uint8_t> ReadHeaderBytes(TMemoryStream& data, int pageSize) {
    std::vector<uint8_t> page(static_cast<size_t>(std::max(pageSize, kMinimumHeaderBytes)), 0);
    data.Seek(0, TSeekOrigin::soBeginning);
    data.Read(page.data(), static_cast<int64_t>(page.size()));
    return page;
}

const char* ImplementationName(unsigned code) {
    static const char* const kNames[] = {"Windows 9x",
                                         "Apollo",
                                         "Sun, HP 9000, IMP Delta, NeXT",
                                         "Reserved",
                                         "VMS",
                                         "VAX Ultrix",
                                         "Reserved",
                                         "HP 900",
                                         "OS/2, Windows NT, Novell NetWare",
                                         "Reserved",
                                         "RS 6000",
                                         "Data General AViiON",
                                         "HP M PE/XL",
                                         "Silicon Graphics Iris",
                                         "Reserved",
                                         "DEC O SF/1"};
    // Codes from 17 on were given to the ports that came later; 16 stays the Windows name above.
    static const char* const kLater[] = {
        "OS/2",          "Windows 16-bit", "Linux/i386",          "Linux/SPARC",      "FreeBSD/i386",
        "NetBSD/i386",   "Darwin/PowerPC", "Linux/amd64",         "FreeBSD/amd64",    "Windows/amd64",
        "Linux/PowerPC", "Darwin/i386",    "Linux/MIPSEL",        "Linux/MIPS",       "Darwin/x64",
        "Solaris/amd64", "Linux/ARM",      "Linux/IA-64",         "Darwin/PowerPC64", "Linux/s390x",
        "Linux/s390",    "Linux/SH",       "Linux/SH big-endian", "Linux/HPPA",       "Linux/Alpha"};
    if (code <= 15) return kNames[code];
    if (code >= 17 && code < 17 + std::size(kLater)) return kLater[code - 17];
    return kNames[0];
}

std::string PlatformName(uint8_t cpu, uint8_t os, uint8_t compiler) {
    static const char* const kCpus[] = {
        "i386",  "x64",   "SPARC",       "PowerPC", "PowerPC64", "MIPSEL",   "MIPS",
        "ARM",   "IA-64", "s390",        "s390x",   "SH",        "SHEB",     "HPPA",
        "Alpha", "ARM64", "PowerPC64el", "M68k",    "RISC-V 64", "MIPS64el", "LoongArch"};
    static const char* const kSystems[] = {"Windows", "Linux", "Darwin",  "Solaris", "HP-UX",
                                           "AIX",     "MVS",   "FreeBSD", "NetBSD"};
    static const char* const kCompilers[] = {"MSVC", "gcc", "xlC", "aCC", "SunStudio", "icc"};
    auto pick = [](const auto& names, uint8_t code, const char* what) {
        return code < std::size(names) ? std::string(names[code])
                                       : std::string(what) + " " + std::to_string(code);
    };
    return pick(kCpus, cpu, "CPU") + " / " + pick(kSystems, os, "OS") + " / " +
           pick(kCompilers, compiler, "compiler");
}

namespace {

// Civil date of a day count from 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr uint32_t kTicksPerDay = 864000000;         // ten-thousandths of a second
constexpr int64_t kModifiedJulianToUnixDays = 40587; // 1858-11-17 to 1970-01-01

} // namespace

TCreationMoment CreationMoment(uint32_t days, uint32_t tenThousandths) {
    const int64_t totalDays = int64_t(days) + tenThousandths / kTicksPerDay;
    const uint32_t seconds = (tenThousandths % kTicksPerDay) / 10000;
    TCreationMoment m{};
    CivilFromDays(totalDays - kModifiedJulianToUnixDays, m.Year, m.Month, m.Day);
    m.Hour = static_cast<int>(seconds / 3600);
    m.Minute = static_cast<int>(seconds / 60 % 60);
    m.Second = static_cast<int>(seconds % 60);
    return m;
}

std::string CreationIsoText(const TCreationMoment& m) {
    char buf[48];
    if (m.HasTime())
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m.Year, m.Month, m.Day, m.Hour,
                      m.Minute, m.Second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", m.Year, m.Month, m.Day);
    return buf;
}

namespace {

const char* YesNo(bool b) {
    return b ? "Yes" : "No";
}

// Adds rows read from the page; a field beyond the page reads as zero.
class THeaderRowWriter {
  public:
    THeaderRowWriter(const std::vector<uint8_t>& page, std::vector<THeaderRow>& rows)
        : FReader(page), FRows(rows) {}

    uint32_t U(int offset, int width) const {
        if (width == 1) return FReader.GetOr<uint8_t>(offset, 0);
        if (width == 2) return FReader.GetOr<uint16_t>(offset, 0);
        return FReader.GetOr<uint32_t>(offset, 0);
    }
    void Number(const char* name, int offset, int width) {
        if (width == 8) {
            const uint64_t value = uint64_t(U(offset, 4)) | uint64_t(U(offset + 4, 4)) << 32;
            FRows.push_back({name, std::to_string(value), {offset, width}, {}});
            return;
        }
        FRows.push_back({name, std::to_string(U(offset, width)), {offset, width}, {}});
    }
    // Bytes whose meaning is not known, shown as they are.
    void Unknown(int offset, int width) {
        std::string hex;
        for (int i = 0; i < width; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", U(offset + i, 1));
            hex += b;
        }
        FRows.push_back({"Not known (bytes " + std::to_string(offset) + " to " + std::to_string(offset + width - 1) +
                             ")",
                         hex, {offset, width}, {}});
    }
    // A counter whose high 16 bits are kept apart from its low 32.
    void Wide(const char* name, int offset, int highOffset) {
        const uint64_t value = uint64_t(U(offset, 4)) | uint64_t(U(highOffset, 2)) << 32;
        FRows.push_back({name, std::to_string(value), {offset, 4}, {highOffset, 2}});
    }
    void Text(const char* name, std::string value, int offset, int width) {
        FRows.push_back({name, std::move(value), {offset, width}, {}});
    }
    void Flag(const char* name, bool set) { Text(name, YesNo(set), FFlagsAt, 2); }
    void FlagsAt(int offset) { FFlagsAt = offset; }
    void Creation(const TDateFormatter& formatDate, const char* suffix, int at = 44) {
        Text("Date and Time of creation", formatDate(CreationMoment(U(at, 4), U(at + 4, 4))) + suffix, at, 8);
    }

  private:
    TByteReader FReader;
    std::vector<THeaderRow>& FRows;
    int FFlagsAt = 42;
};

// The rows every layout keeps, in this order: where the file, its pages and its version stand.
void PlacementRows(THeaderRowWriter& w, const TOdsVersion& v, int buffersWidth) {
    w.Number("Page number of next hdr page", 24, 4);
    w.Number("Sequence number of file", 40, 2);
    w.Number("Page size of database", 16, 2);
    w.Number("Page buffers for database cache", 68, buffersWidth);
    w.Number("Page number of PAGES relation", 20, 4);
    w.Number("Version of on-disk structure", 18, 2);
    w.Number("Update version of ODS", v.MinorOffset(), 2);
}

void ClassicFlags(THeaderRowWriter& w, uint32_t flags, bool firebird);

// InterBase from 13 numbers its platforms its own way (16 in every file seen): the code alone.
std::string ImplementationText(uint32_t code, const TOdsVersion& v) {
    if (v.IsInterBaseEra()) return std::to_string(code) + " (its meaning is not known)";
    return ImplementationName(code);
}

// The 28 rows of the versions up to ODS 11. Firebird's ODS 11 keeps 32-bit page buffers and a
// shutdown state of two bits; older files the 16 bits and the one bit the rows were made for.
void ClassicRows(THeaderRowWriter& w, const TOdsVersion& v, const TDateFormatter& formatDate) {
    const bool firebird = v.Era() == TOdsEra::Fb2;
    const uint32_t flags = w.U(42, 2);
    w.Text("Implementation", ImplementationText(w.U(60, 2), v), 60, 2);
    ClassicFlags(w, flags, firebird);
    PlacementRows(w, v, firebird ? 4 : 2);
    w.Number("Update version of ODS at creation", 64, 2);
    w.Number("Oldest interesting transaction", 28, 4);
    w.Number("Oldest transaction thought active", 32, 4);
    w.Number("Next transaction id", 36, 4);
    w.Number("Oldest snapshot of active transactions", 76, 4);
    w.Number("Bumped transaction id for log optimization", 72, 4);
    w.Creation(formatDate, "");
    w.Number("Next attachment id", 52, 4);
    w.Number("Event count for shadow synchronization", 56, 4);
    w.Number("offset of HDR_end in page", 66, 2);
}

// The flag bits as the versions up to ODS 11 and InterBase keep them.
void ClassicFlags(THeaderRowWriter& w, uint32_t flags, bool firebird) {
    w.Flag("Shadow file", flags & 0x0001);
    w.Flag("Forced write ON", flags & 0x0002);
    w.Flag("Short-term journal", flags & 0x0004);
    w.Flag("Long-term journal", flags & 0x0008);
    w.Flag("Calc checksums", !(flags & 0x0010));        // the bit says "no checksums"
    w.Flag("Reserve for versions ", !(flags & 0x0020)); // the bit says "no reserve"
    w.Flag("Disable cache", flags & 0x0040);
    w.Flag("DB is shutdown", flags & (firebird ? 0x1080 : 0x0080));
    w.Flag("Use dialect 3", flags & 0x0100);
    w.Flag("Read Only", flags & 0x0200);
}

// InterBase 16 on: the counters widened to 8 bytes and every field after the version word moved.
// What each row rests on: the four counters at 24..55 are the oldest interesting, oldest active,
// next and oldest snapshot transactions (in both files next is the last transaction the inventory
// marks committed, and the others lie at or below it, as 13.2 and 15.0 keep them at 28..39 and
// 76); 56 is RDB$PAGES's first pointer page, 68 the creation date (a day number and time of day as
// at 44 before, a date of the engines' own years), 100 the page count, 104 the page buffers (2048,
// as 13.2 and 15.0 keep at 68), 108 the flags, 116 the end of the variable data and 136 its start.
// 22 holds 16 in both files, as 13.2 and 15.0 keep at 60 for the implementation. The other bytes
// were zero or differ between the files without a meaning to hold them to: shown as they are.
void InterBase16Rows(THeaderRowWriter& w, const TOdsVersion& v, const TDateFormatter& formatDate) {
    w.FlagsAt(v.HeaderFlagsOffset());
    const uint32_t flags = w.U(v.HeaderFlagsOffset(), 2);
    w.Text("Implementation", ImplementationText(w.U(22, 2), v), 22, 2);
    ClassicFlags(w, flags, false);
    w.Number("Page size of database", 16, 2);
    w.Number("Page buffers for database cache", 104, 4);
    w.Number("Page number of PAGES relation", v.PagesPointerOffset(), 4);
    w.Number("Version of on-disk structure", 18, 2);
    w.Text("Update version of ODS", "not known", 18, 2);
    w.Number("Pages in the database", v.PageCountOffset(), 4);
    w.Number("Oldest interesting transaction", 24, 8);
    w.Number("Oldest transaction thought active", 32, 8);
    w.Number("Next transaction id", 40, 8);
    w.Number("Oldest snapshot of active transactions", 48, 8);
    w.Creation(formatDate, "", 68);
    w.Number("offset of HDR_end in page", 116, 2);
    w.Unknown(20, 2);
    w.Unknown(60, 8);
    w.Unknown(76, 24);
    w.Unknown(110, 6);
    w.Unknown(118, 18);
}

std::string Choice(uint32_t value, std::initializer_list<std::pair<uint32_t, const char*>> names) {
    for (const auto& [code, name] : names)
        if (code == value) return name;
    return "unknown (" + std::to_string(value) + ")";
}

// Firebird 3, 4 and 5: the rows whose field still exists, at its own offset, and the new fields.
void ScnEraRows(THeaderRowWriter& w, const TOdsVersion& v, const TDateFormatter& formatDate) {
    const bool ods13 = v.Era() == TOdsEra::Fb4;
    const int plugin = ods13 ? 84 : 88;
    const int attHigh = ods13 ? 116 : 120;
    const int traHigh = ods13 ? 120 : 124;
    const uint32_t flags = w.U(42, 2);
    w.Text("Implementation",
           PlatformName(static_cast<uint8_t>(w.U(60, 1)), static_cast<uint8_t>(w.U(61, 1)),
                        static_cast<uint8_t>(w.U(62, 1))),
           60, 3);
    const uint32_t compat = w.U(63, 1);
    w.Text("Compatibility flags",
           std::to_string(compat) + ((compat & 1) ? " (big-endian)" : " (little-endian)"), 63, 1);
    w.Flag("Shadow file", flags & 0x0001);
    w.Flag("Forced write ON", flags & 0x0002);
    w.Flag("Reserve for versions ", !(flags & 0x0008)); // the bit says "no reserve"
    w.Flag("DB is shutdown", flags & 0x1080);
    w.Flag("Use dialect 3", flags & 0x0010);
    w.Flag("Read Only", flags & 0x0020);
    w.Flag("Encrypted", flags & 0x0040);
    w.Flag("Crypt in progress", flags & 0x0004);
    w.Text("Shutdown mode",
           Choice(flags & 0x1080, {{0, "none"}, {0x80, "multi"}, {0x1000, "full"}, {0x1080, "single"}}), 42,
           2);
    w.Text("Backup state", Choice(flags & 0x0C00, {{0, "normal"}, {0x400, "stalled"}, {0x800, "merge"}}), 42,
           2);
    if (ods13)
        w.Text("Replica mode",
               Choice(flags & 0x6000, {{0, "none"}, {0x2000, "read-only"}, {0x4000, "read-write"}}), 42, 2);
    PlacementRows(w, v, 4);
    w.Wide("Oldest interesting transaction", 28, traHigh + 2);
    w.Wide("Oldest transaction thought active", 32, traHigh + 4);
    w.Wide("Next transaction id", 36, traHigh);
    w.Wide("Oldest snapshot of active transactions", 72, traHigh + 6);
    w.Creation(formatDate, ods13 ? " UTC" : ""); // Firebird 4 stores the moment in UTC
    w.Wide("Next attachment id", 52, attHigh);
    w.Number("Event count for shadow synchronization", 56, 4);
    w.Number("offset of HDR_end in page", 66, 2);
    w.Number("Backup pages", 76, 4);
    w.Number("Crypt page", 80, 4);
    if (!ods13) w.Number("Top crypt page", 84, 4);
    std::string name;
    for (int i = 0; i < 32; ++i) {
        const auto c = static_cast<char>(w.U(plugin + i, 1));
        if (c == 0) break;
        name.push_back(c);
    }
    w.Text("Crypt plugin", name, plugin, 32);
}

const char* ItemName(const TOdsVersion& v, uint8_t type) {
    if (v.HasScnPages()) {
        static const char* const kNames[] = {"End",
                                             "Root file name",
                                             "Secondary file",
                                             "Last logical page",
                                             "Sweep interval",
                                             "Crypt checksum",
                                             "Difference file",
                                             "Backup GUID",
                                             "Crypt key",
                                             "Crypt hash",
                                             "Database GUID",
                                             "Replication sequence"};
        const size_t known = v.Era() == TOdsEra::Fb4 ? 12 : 10;
        return type < known ? kNames[type] : nullptr;
    }
    static const char* const kNames[] = {
        "End",         "Root file name", "Journal server",  "Secondary file", "Last logical page",
        "Unlicensed",  "Sweep interval", "Log name",        "Journal file",   "Password file key",
        "Backup info", "Cache file",     "Difference file", "Backup GUID"};
    return type < std::size(kNames) ? kNames[type] : nullptr;
}

std::string Guid(const uint8_t* b) {
    // Stored as the engine's structure: a 32-bit, two 16-bit words, then 8 bytes in order.
    char buf[48];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return buf;
}

std::string ItemValue(const std::string& name, const uint8_t* data, size_t length) {
    const TByteReader r(data, length);
    if (name == "Sweep interval" || name == "Last logical page")
        return length == 4 ? std::to_string(r.U32(0)) : LowerHex(data, length);
    if (name == "Replication sequence" && length == 8)
        return std::to_string(uint64_t(r.U32(0)) | uint64_t(r.U32(4)) << 32);
    if ((name == "Backup GUID" || name == "Database GUID") && length == 16) return Guid(data);
    const bool text = name.find("file") != std::string::npos || name.find("name") != std::string::npos ||
                      name == "Log name" || name == "Crypt key" || name == "Journal server";
    if (text)
        return std::string(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), length));
    return LowerHex(data, length);
}

} // namespace

std::vector<THeaderRow> HeaderRows(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                   const TDateFormatter& formatDate) {
    std::vector<THeaderRow> rows;
    THeaderRowWriter w(page, rows);
    switch (version.Era()) {
    case TOdsEra::Classic:
    case TOdsEra::Fb2:
        rows.reserve(kHeaderRowCount);
        ClassicRows(w, version, formatDate);
        break;
    case TOdsEra::Ib13:
    case TOdsEra::Ib15:
        // The fields of the versions up to ODS 11 where they were (the 13.2 and 15.0 files' counters,
        // flags and creation date read as they do there), and the page count after them.
        ClassicRows(w, version, formatDate);
        w.Number("Pages in the database", version.PageCountOffset(), 4);
        break;
    case TOdsEra::Ib16:
        InterBase16Rows(w, version, formatDate);
        break;
    case TOdsEra::Fb3:
    case TOdsEra::Fb4:
        ScnEraRows(w, version, formatDate);
        break;
    case TOdsEra::Unknown:
        w.Number("Page size of database", 16, 2);
        w.Text("Version of on-disk structure", std::to_string(w.U(18, 2)) + " (" + version.Name() + ")", 18,
               2);
        break;
    }
    return rows;
}

TDecodedGrid HeaderItems(const std::vector<uint8_t>& page, const TOdsVersion& version) {
    TDecodedGrid grid;
    grid.Name = "Variable header data";
    grid.Columns = {"Type", "Item", "Length", "Value"};
    if (!version.LayoutsKnown()) return grid;
    const TByteReader r(page);
    int64_t at = version.HeaderDataOffset();
    // Each item costs at least its two head bytes, so the walk ends within the page.
    while (r.Has(at, 2)) {
        const uint8_t type = r.U8(at);
        if (type == 0) break;
        const uint8_t length = r.U8(at + 1);
        const char* known = ItemName(version, type);
        const std::string name = known ? known : "Unknown item";
        const bool whole = r.Has(at + 2, length);
        const std::string value =
            whole ? ItemValue(name, r.At(at + 2, length), length) : "(runs past the end of the page)";
        // An item cut by the page's end names the bytes the page has of it, no more.
        const int64_t span = whole ? 2 + int64_t(length) : static_cast<int64_t>(page.size()) - at;
        const TSpan data = whole ? TSpan{at + 2, length} : TSpan{};
        grid.Add({std::to_string(type), name, std::to_string(length), value}, {at, span},
                 {{at, 1}, {at, 1}, {at + 1, 1}, data});
        if (!whole) break;
        at += 2 + int64_t(length);
    }
    return grid;
}

TPageView DescribeHeaderPage(const std::vector<uint8_t>& page, const TOdsVersion& version,
                             const TDateFormatter& formatDate) {
    TPageView view;
    view.Fields = HeaderRows(page, version, formatDate);
    if (!version.LayoutsKnown())
        view.Notes.push_back("The header layout of " + version.Name() +
                             " is not known to this program: the rest of the page is shown undecoded.");
    else
        view.Grids.push_back(HeaderItems(page, version));
    return view;
}

} // namespace morvane
