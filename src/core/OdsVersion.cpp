#include "core/OdsVersion.h"

#include "core/uODS.h"

#include <algorithm>

namespace morvane {

namespace {
constexpr uint16_t kFirebirdFlag = 0x8000;

uint16_t Word16(const uint8_t* bytes, size_t size, size_t at) {
    if (!bytes || at + 2 > size) return 0;
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
} // namespace

TOdsVersion TOdsVersion::Make(uint16_t word, int minor, int pageSize, uint8_t cpu, uint8_t compiler) {
    TOdsVersion v;
    v.FWord = word;
    v.FMinor = minor;
    v.FPageSize = pageSize;
    v.FCpu = cpu;
    v.FCompiler = compiler;
    if (word & kFirebirdFlag) {
        v.FFamily = TOdsFamily::Firebird;
        v.FMajor = word & 0x7FFF;
        switch (v.FMajor) {
        case 11:
            v.FEra = TOdsEra::Fb2;
            break;
        case 12:
            v.FEra = TOdsEra::Fb3;
            break;
        case 13:
            v.FEra = TOdsEra::Fb4;
            break;
        default:
            // Firebird never wrote the flag with a major below 11; read such a file the classic way.
            v.FEra = v.FMajor < 11 ? TOdsEra::Classic : TOdsEra::Unknown;
        }
    } else {
        v.FMajor = word;
        v.FFamily = word <= 10 ? TOdsFamily::Legacy : TOdsFamily::InterBase;
        if (word <= 11)
            v.FEra = TOdsEra::Classic;
        else if (word <= 14)
            v.FEra = TOdsEra::Ib13;
        else if (word == 15)
            v.FEra = TOdsEra::Ib15;
        else if (word <= 19)
            v.FEra = TOdsEra::Ib16;
        else
            v.FEra = TOdsEra::Unknown;
        if (v.FEra == TOdsEra::Ib16) v.FMinor = -1;
    }
    return v;
}

TOdsVersion TOdsVersion::FromHeader(const uint8_t* header, size_t size, int pageSize) {
    const uint16_t word = Word16(header, size, 18);
    const uint8_t cpu = header && size > 60 ? header[60] : 0;
    const uint8_t compiler = header && size > 62 ? header[62] : 0;
    TOdsVersion v = Make(word, 0, pageSize, cpu, compiler);
    v.FMinor = v.MinorOffset() < 0 ? -1 : Word16(header, size, static_cast<size_t>(v.MinorOffset()));
    return v;
}

std::string TOdsVersion::Name() const {
    const std::string number = std::to_string(FMajor) + (FMinor < 0 ? "" : "." + std::to_string(FMinor));
    switch (FFamily) {
    case TOdsFamily::Firebird:
        return "Firebird ODS " + number;
    case TOdsFamily::InterBase:
        return "InterBase ODS " + number;
    default:
        return "ODS " + number;
    }
}

std::string TOdsVersion::UndecodedNote() const {
    return "The page layouts of " + Name() + " are not known to this program: the page is shown undecoded.";
}

int TOdsVersion::HeaderDataOffset() const {
    switch (FEra) {
    case TOdsEra::Fb3:
        return 132;
    case TOdsEra::Fb4:
        return 128;
    case TOdsEra::Ib16:
        return 136;
    default:
        return 96;
    }
}

const std::vector<TPointerChain>& TOdsVersion::PointerChains() const {
    static const TPointerChain kData{ptPointer, ptData, 0, "pointer page", "data page"};
    static const TPointerChain kBlobs{kBlobPointerType, kBlobRecordsType, 0, "blob pointer page",
                                      "blob record page"};
    static const TPointerChain kSecondary{kSecondaryPointerType, ptData, kSecondaryDataFlag,
                                          "secondary pointer page", "secondary data page"};
    static const std::vector<TPointerChain> kOne{kData}, kTwo{kData, kBlobs}, kThree{kData, kBlobs, kSecondary};
    return HasSecondaryPointerPages() ? kThree : HasBlobRecordPages() ? kTwo : kOne;
}

const char* TOdsVersion::PageTypeName(unsigned typeByte) const {
    if (HasScnPages() && PageTypeCode(typeByte) == ptWriteAheadLog) return "SCN inventory page";
    if (HasBlobRecordPages() && typeByte == kBlobPointerType) return "Blob pointer page";
    if (HasBlobRecordPages() && typeByte == kBlobRecordsType) return "Blob record page";
    if (HasSecondaryPointerPages() && typeByte == kSecondaryPointerType) return "Secondary pointer page";
    return morvane::PageTypeName(typeByte);
}

TPageTypeCode TOdsVersion::PageKind(unsigned typeByte) const {
    if (HasBlobRecordPages() && typeByte == kBlobPointerType) return ptPointer;
    if (HasBlobRecordPages() && typeByte == kBlobRecordsType) return ptData;
    if (HasSecondaryPointerPages() && typeByte == kSecondaryPointerType) return ptPointer;
    return PageTypeCode(typeByte);
}

const char* TOdsVersion::CommonHeaderLabel(int field) const {
    static const char* const kScnLabels[] = {"Page Type",   "Page Flags", "Reserved",
                                             "Page Gene..", "SCN",        "Page number"};
    if (field < 0 || field >= 6) return "";
    return HasScnPages() ? kScnLabels[field] : kCommonHeaderFields[static_cast<size_t>(field)].Label;
}

int64_t TOdsVersion::PointerSlotsPerPage() const {
    const int64_t room = static_cast<int64_t>(FPageSize) - 32;
    if (room <= 0) return 0;
    // Each slot costs its 4-byte page number and its flags: 2 bits up to ODS 11, a byte from ODS 12,
    // where the count is also rounded down to a multiple of 8, 4 bits from InterBase 15.
    if (HasScnPages()) return (room * 8 / 40) & ~int64_t(7);
    return room * 8 / (32 + PointerSlotFlagBits());
}

int64_t TOdsVersion::RecordsPerPage() const {
    // InterBase from 13 numbers one record per 39 bytes after the 24-byte head: its index keys
    // name record 204 for line 4 of data page 8 (1 KiB pages, 25 a page), 146 for line 42 of
    // page 1 in the 15.0 file and 104 for line 0 of page 1 in the 16 one (4 KiB, 104 a page);
    // its blob numbers run 0, 104, 208, 312 over a relation's blob record pages.
    if (IsInterBaseEra()) return FPageSize > 24 ? (static_cast<int64_t>(FPageSize) - 24) / 39 : 0;
    // The engine allows one record per 17 bytes of a page after its 28-byte head (a 4-byte slot and
    // a 13-byte record header each).
    const int64_t room = static_cast<int64_t>(FPageSize) - 28;
    return room > 0 ? room / 17 : 0;
}

TNodeFormat TOdsVersion::NodeFormat(uint8_t pageFlags) const {
    constexpr uint8_t kAllRecordNumbers = 16;
    constexpr uint8_t kLargeKeys = 32;
    if (HasScnPages()) return TNodeFormat::Compressed;
    // Every node of the 15.0 file's 109 B-tree pages reads as key first, then the number, to the
    // page's length; of the 16 and 19 files' 205 pages, as a counted tail, keys in order.
    if (FEra == TOdsEra::Ib15) return TNodeFormat::KeyFirst;
    if (FEra == TOdsEra::Ib16) return TNodeFormat::CountedTail;
    if (FEra == TOdsEra::Fb2) {
        if (pageFlags & kLargeKeys) return TNodeFormat::Compressed;
        if (pageFlags & kAllRecordNumbers) return TNodeFormat::PlainRecordNumbers;
    }
    // InterBase 13 keeps Firebird 2's flag for record numbers above the leaf level (its nodes
    // then read to each page's length, children B-tree pages of the same index), but not its
    // compressed nodes: its pages flagged 32 and 64 read as plain.
    if (FEra == TOdsEra::Ib13 && (pageFlags & kAllRecordNumbers)) return TNodeFormat::PlainRecordNumbers;
    return TNodeFormat::Plain;
}

bool TOdsVersion::HasJumpTable(uint8_t pageFlags) const {
    constexpr uint8_t kJumpInfo = 64;
    if (HasScnPages()) return true;
    return FEra == TOdsEra::Fb2 && (pageFlags & kJumpInfo);
}

int TOdsVersion::GeneratorBase() const {
    if (!HasScnPages()) return 32;
    // ODS 12.0 laid the values out as the compiler aligned a 64-bit number: 8 bytes on 64-bit
    // processors and under one compiler for 32-bit ones, 4 bytes elsewhere. 12.2 fixed it at 24.
    constexpr uint8_t kCpuI386 = 0;
    constexpr uint8_t kCompilerMsvc = 0;
    if (FEra == TOdsEra::Fb3 && FMinor == 0 && FCpu == kCpuI386 && FCompiler != kCompilerMsvc) return 20;
    return 24;
}

TGeneratorRecordLayout TOdsVersion::GeneratorRecord() const {
    // Names are CHAR(31) up to ODS 12 (one byte per character), CHAR(63) in four-byte UTF-8 from
    // ODS 13; InterBase from ODS 11 on keeps 67-character names. Each record starts with 4 bytes of
    // null flags.
    if (FEra == TOdsEra::Fb4) return {4, 252, 256, 258, 260};
    if (FFamily == TOdsFamily::InterBase) return {4, 68, 72, 74, 76};
    return {4, 32, 36, 38, 40};
}

const std::vector<int>& TOdsVersion::PageSizesOfAnyVersion() {
    static const std::vector<int> kSizes = {1024, 2048, 4096, 8192, 16384, 32768};
    return kSizes;
}

bool TOdsVersion::IsPageSizeOfAnyVersion(unsigned size) {
    const auto& sizes = PageSizesOfAnyVersion();
    return std::find(sizes.begin(), sizes.end(), static_cast<int>(size)) != sizes.end();
}

bool TOdsVersion::IsValidPageSize(unsigned size) const {
    switch (size) {
    case 1024:
    case 2048:
    case 4096:
    case 8192:
    case 16384:
        return true;
    case 32768:
        return FEra == TOdsEra::Fb4;
    default:
        return false;
    }
}

} // namespace morvane
