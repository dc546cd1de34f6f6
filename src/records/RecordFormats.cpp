/*
 * Reads the stored formats of relations. The constructor scans the data pages of relation 8 once
 * and files each usable format record under its relation id, with its format number and descriptor
 * blob id. Formats then reads and parses each blob on first request and keeps one parsed copy per
 * blob id in FBlobs. The maps it returns point into those copies, which stay put because std::map
 * nodes never move. ParseFormatBlob turns descriptor bytes into fields, first rewriting 16-byte
 * descriptors in the 12-byte form, and LayOutFields gives the fields the offsets the engine would.
 */
#include "records/RecordFormats.h"

#include "records/Structure.h"

#include "core/ByteReader.h"

#include <algorithm>

namespace morvane {

namespace {
constexpr int32_t kFormatsRelation = 8;
// Caps the descriptor loop whatever the stored count or blob size says; a 16-bit count cannot go
// past it.
constexpr size_t kMaxFields = 65535;

// Copies a descriptor already stored in the 12-byte form, unchanged.
std::array<uint8_t, 12> Twelve(const TByteReader& r, int64_t at) {
    std::array<uint8_t, 12> raw{};
    r.Copy(at, raw.data(), 12);
    return raw;
}

// InterBase's 16-byte descriptor in the 12-byte form: its type at 1, scale at 2, length at 4,
// sub-type at 6, flags at 8 and offset at 12 (byte 3 holds the precision of exact numerics, 9
// for NUMERIC(9,2); bytes 0, 10 and 11 were zero in every descriptor seen).
std::array<uint8_t, 12> TwelveOfSixteen(const TByteReader& r, int64_t at) {
    std::array<uint8_t, 12> raw{};
    raw[0] = r.U8(at + 1);
    raw[1] = r.U8(at + 2);
    r.Copy(at + 4, raw.data() + 2, 6);
    r.Copy(at + 12, raw.data() + 8, 4);
    return raw;
}
} // namespace

namespace {

// Where a field may start: text anywhere, a varying text at a word; other types at their natural
// alignment in the oldest versions and InterBase's (eight-byte ones at a word in InterBase's), at
// their own length up to 8 bytes in later ones.
uint32_t Alignment(const TFieldDesc& f, const TOdsVersion& version) {
    switch (f.Type) {
    case ftText:
    case ftCString:
        return 1;
    case ftVarying:
        return 2;
    default:
        break;
    }
    // Example: a 4-byte integer aligns at 4, a 16-byte field at 8, and a zero length at 1.
    if (version.AlignsFieldsByLength()) return std::clamp<uint32_t>(f.Length, 1, 8);
    switch (f.Type) {
    case ftShort:
        return 2;
    case ftDouble:
    case ftDFloat:
    case ftInt64:
        // InterBase's own formats put them at any word: at 4 after four bytes of null flags.
        return version.IsInterBaseEra() ? 4 : 8;
    case ftByte:
    case ftBoolean:
        return f.Length >= 2 ? 2 : 1; // InterBase's BOOLEAN is a word
    default:
        return 4;
    }
}

} // namespace

std::vector<TFieldDesc> LayOutFields(std::vector<TFieldDesc> fields, const TOdsVersion& version) {
    // Bytes of null flags. With 5 fields, 37 & ~31 is 32, giving 4 bytes; with 40 fields, 72 & ~31
    // is 64, giving 8 bytes.
    uint64_t offset = ((fields.size() + 32) & ~uint64_t(31)) >> 3;
    for (TFieldDesc& f : fields) {
        // Unused fields keep their null bit, already counted above, but get no offset and move
        // nothing.
        if (!f.Used()) continue;
        const uint64_t align = Alignment(f, version);
        // Rounds up to the alignment. Offset 5 with alignment 4 gives 8; offset 8 stays 8.
        offset = (offset + align - 1) / align * align;
        f.Offset = static_cast<uint32_t>(offset);
        offset += f.Length;
    }
    return fields;
}

bool ParseFormatBlob(const std::string& blob, const TOdsVersion& version, TRecordFormat& format) {
    const TByteReader r(reinterpret_cast<const uint8_t*>(blob.data()), blob.size());
    int64_t at = 0;
    const int size = version.FormatDescriptorSize();
    // Without a stored count, as many whole descriptors as the blob holds; trailing bytes short of
    // a descriptor are dropped.
    size_t count = blob.size() / static_cast<size_t>(size);
    if (version.FormatsCounted()) {
        if (!r.Has(0, 2)) return false;
        count = r.U16(0);
        at = 2;
    }
    // Stops at the count, at kMaxFields, or where the blob ends, so a count larger than the blob
    // yields fewer fields.
    for (size_t i = 0; i < count && i < kMaxFields && r.Has(at, size); ++i, at += size) {
        format.Raw.push_back(size == 16 ? TwelveOfSixteen(r, at) : Twelve(r, at));
        format.Fields.push_back(TFieldDesc::Decode(format.Raw.back().data()));
    }
    // Defaults are read only when every counted descriptor was, so a cut-short blob keeps its
    // fields and loses its defaults.
    if (version.FormatsCounted() && format.Fields.size() == count && r.Has(at, 2)) {
        const uint16_t defaults = r.U16(at);
        at += 2;
        // Each default starts with 14 bytes (field id, then a 12-byte descriptor), followed by
        // Length bytes of value.
        for (uint16_t k = 0; k < defaults && r.Has(at, 14); ++k) {
            const uint16_t field = r.U16(at);
            TStoredDefault d;
            d.Desc = TFieldDesc::Decode(r.At(at + 2, 12));
            at += 14;
            // A value running past the blob ends the defaults; those already read are kept.
            if (!r.Has(at, d.Desc.Length)) break;
            d.Value.assign(r.At(at, d.Desc.Length), r.At(at, d.Desc.Length) + d.Desc.Length);
            at += d.Desc.Length;
            d.Desc.Offset = 0;
            // A field id given twice keeps the later default.
            format.Defaults[field] = std::move(d);
        }
    }
    // Defaults alone do not count: without descriptors the blob is unusable.
    return !format.Fields.empty();
}

TFormatCatalog::TFormatCatalog(TPageSource& pages, const TRelationPageIndex& index)
    : FPages(pages), FIndex(index) {
    TAnalyser& analyser = pages.Analyser();
    TRecordReader reader(pages);
    TStoredRecord record;
    for (const int64_t p : RelationDataPages(analyser, kFormatsRelation)) {
        const std::vector<uint8_t>& first = pages.Page(p);
        // An encrypted page is reported and passed over; its format records are never filed.
        if (pages.Version().PageEncrypted(first[0], first[1])) {
            FProblems.push_back("the format records on page " + std::to_string(p) + " are encrypted");
            continue;
        }
        const uint16_t slots = TByteReader(first).GetOr<uint16_t>(22, 0);
        for (int line = 0; line < slots; ++line) {
            TRecordHead head;
            uint16_t offset = 0, length = 0;
            // Fetched again for each slot because reader.Read below may read other pages, and a
            // page reference lasts only until the next Page call.
            const std::vector<uint8_t>& page = pages.Page(static_cast<int64_t>(p));
            if (!ReadSlot(page, line, offset, length) ||
                !ReadRecordHead(page, offset, length, pages.Version(), head))
                continue;
            // Format records are written once; their blobs, older versions and pieces are no records.
            if (head.Flags & (rfBlob | rfFragment | rfOldVersion | rfDeleted)) continue;
            if (!reader.Read(static_cast<int64_t>(p), line, record)) continue;
            const TByteReader r(record.Data);
            // Bytes 4 to 15 must be there: relation id, format number and the 8-byte blob id.
            if (!r.Has(4, 12)) {
                FProblems.push_back("format record at page " + std::to_string(p) + ", slot " +
                                    std::to_string(line) + " is too short");
                continue;
            }
            uint16_t blobRelation;
            uint64_t blobRecord;
            DecodeBlobId(r.At(8, 8), blobRelation, blobRecord);
            // Appended in storage order, the order FormatNumbers gives back.
            FEntries[r.I16(4)].push_back({r.I16(6), blobRelation, blobRecord});
        }
    }
}

// Lists every entry, including those whose blobs Formats could not parse.
std::vector<int> TFormatCatalog::FormatNumbers(int32_t relation) const {
    std::vector<int> numbers;
    const auto entries = FEntries.find(relation);
    if (entries != FEntries.end())
        for (const TEntry& e : entries->second)
            numbers.push_back(e.Number);
    return numbers;
}

const std::map<int, const TRecordFormat*>& TFormatCatalog::Formats(int32_t relation) {
    const auto done = FFormats.find(relation);
    // A cached map is returned as is, so a relation's blobs are read and their problems reported
    // only once.
    if (done != FFormats.end()) return done->second;
    // Made before the entries are looked up, so a relation without format records also caches its
    // empty map.
    std::map<int, const TRecordFormat*>& formats = FFormats[relation];
    const auto entries = FEntries.find(relation);
    if (entries == FEntries.end()) return formats;
    TBlobReader blobs(FPages, FIndex);
    for (const TEntry& e : entries->second) {
        const auto key = std::make_pair(e.BlobRelation, e.BlobRecord);
        auto cached = FBlobs.find(key);
        if (cached == FBlobs.end()) {
            TRecordFormat parsed;
            std::string bytes, problem;
            if (!blobs.Read(e.BlobRelation, e.BlobRecord, bytes, problem) ||
                !ParseFormatBlob(bytes, FPages.Version(), parsed))
                FProblems.push_back("format " + std::to_string(e.Number) + " of relation " +
                                    std::to_string(relation) + ": its descriptors cannot be read" +
                                    (problem.empty() ? "" : " (" + problem + ")"));
            // Failed parses are cached too, with no fields, so a bad blob shared by several
            // records is read and reported once.
            cached = FBlobs.emplace(key, std::move(parsed)).first;
        }
        // Only usable formats are listed; a later entry with the same number replaces an earlier
        // one.
        if (!cached->second.Fields.empty()) formats[e.Number] = &cached->second;
    }
    return formats;
}

} // namespace morvane
