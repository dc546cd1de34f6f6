/*
 * Decodes the 16-byte header that starts every page and turns its type byte, flag word and fields
 * into names and display texts, keeping no state between calls.
 */
#include "core/uODS.h"

#include "core/ByteReader.h"

namespace morvane {

TPageHeader TPageHeader::Decode(const uint8_t* bytes, size_t size) {
    // A zeroed 16-byte copy keeps the reader inside its buffer. With size 6, bytes 0..5 come from
    // the page and bytes 6..15 read as zero, so generation is built from bytes 4 and 5 plus two
    // zero bytes.
    std::array<uint8_t, kPageHeaderSize> raw{};
    for (size_t i = 0; i < raw.size() && i < size; ++i)
        raw[i] = bytes[i];
    const TByteReader r(raw.data(), raw.size());
    TPageHeader h;
    h.pag_type = r.U8(kPagType.Offset);
    h.pag_flags = r.U8(kPagFlags.Offset);
    h.pag_checksum = r.U16(kPagChecksum.Offset);
    h.pag_generation = r.I32(kPagGeneration.Offset);
    h.pag_seqno = r.I32(kPagSeqno.Offset);
    h.pag_offset = r.I32(kPagOffset.Offset);
    return h;
}

TPageTypeCode PageTypeCode(unsigned typeByte) {
    // Any byte outside 1..10, such as 0 or kAddedPageType, maps to ptUndefined.
    return (typeByte >= 1 && typeByte <= 10) ? static_cast<TPageTypeCode>(typeByte) : ptUndefined;
}

const char* PageTypeName(unsigned typeOrCode) {
    static const char* const kNames[] = {
        "Undefined types",
        "Database header page",
        "Page inventory page",
        "Transaction inventory page",
        "Pointer page",
        "Data page",
        "Index root page",
        "Index (B-tree) page",
        "Blob data page",
        "Gen-ids",
        "Write ahead log information",
    };
    // kNames has one entry per code 0..10, and PageTypeCode keeps the index in that range, so 255
    // gives the first entry.
    return kNames[PageTypeCode(typeOrCode)];
}

TFlagBits DecodeFlagBits(uint16_t flags) {
    TFlagBits bits{};
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = (flags & (1u << i)) != 0;
    return bits;
}

const std::array<THeaderFieldText, 6> kCommonHeaderFields = {{
    {"Page Type", "hdr_headerpag_type"},
    {"Page Flags", "hdr_headerpag_flags"},
    {"Checksum", "hdr_headerpag_checksum"},
    {"Page Gene..", "hdr_headerpag_generation"},
    {"WAL seqno", "hdr_headerpag_seqno"},
    {"WAL offset", "hdr_headerpag_offset"},
}};

std::array<std::string, 6> CommonHeaderTexts(const TPageHeader& h) {
    return {std::to_string(h.pag_type),       std::to_string(h.pag_flags), std::to_string(h.pag_checksum),
            std::to_string(h.pag_generation), std::to_string(h.pag_seqno), std::to_string(h.pag_offset)};
}

} // namespace morvane
