/*
 * Reads the stored records of relation 20 from its data pages once, at construction, and keeps
 * each live record's name, id and system flag, indexed by id. The constructor picks the record
 * layout and name form from the file's version. Build then walks the relation's data pages, and
 * ReadSlot checks and unpacks each slot, adding a line to FProblems for each page or record it
 * cannot read whole. ReadGeneratorValues separately collects the values held on generator pages,
 * keyed by generator id.
 */
#include "core/uRelationID.h"

#include "core/ByteReader.h"
#include "pages/GeneratorPage.h"
#include "records/Structure.h"
#include "records/uRLE.h"

#include <algorithm>

namespace morvane {

namespace {
// Record header flags that make a slot something other than a generator's current record.
constexpr uint16_t kDeleted = 0x0001;
constexpr uint16_t kOldVersion = 0x0002;
constexpr uint16_t kFragment = 0x0004;
constexpr uint16_t kBlob = 0x0010;

// Stops at the first zero byte within width, then drops trailing spaces: "GEN_A" padded with
// spaces to 32 bytes gives "GEN_A".
std::string Trimmed(const uint8_t* bytes, size_t width) {
    size_t end = 0;
    while (end < width && bytes[end] != 0)
        ++end;
    while (end > 0 && bytes[end - 1] == ' ')
        --end;
    return std::string(reinterpret_cast<const char*>(bytes), end);
}
} // namespace

TRelationID20::TRelationID20(TBaseFile& file) {
    if (TAnalyser* a = file.Analyser()) {
        FLayout = a->Version().GeneratorRecord();
        // Name widths above 68 give Wide, above 32 Long, and anything else Short: 32 gives Short,
        // 68 Long and 252 Wide. Without an analyser the layout stays default and the form stays
        // Short.
        FForm = FLayout.NameWidth > 68 ? TForm::Wide : FLayout.NameWidth > 32 ? TForm::Long : TForm::Short;
    }
    Build(file);
}

void TRelationID20::Build(TBaseFile& file) {
    TAnalyser* analyser = file.Analyser();
    if (!analyser || !analyser->Version().LayoutsKnown()) return;
    std::vector<uint8_t> page(analyser->PageSize());
    for (const int64_t p : RelationDataPages(*analyser, kRelationId)) {
        analyser->ReadPage(p, page.data());
        if (analyser->Version().PageEncrypted(page[0], page[1])) {
            FProblems.push_back("page " + std::to_string(p) + ": the page is encrypted");
            continue;
        }
        const TByteReader r(page);
        // The slot count sits at byte 22 and the slot array starts at byte 24, four bytes per
        // slot. A count that reaches past the page ends the walk for that page.
        const uint16_t slots = r.U16(22);
        for (int32_t j = 0; j < slots; ++j) {
            if (!r.Has(24 + 4 * int64_t(j), 4)) {
                FProblems.push_back("page " + std::to_string(p) +
                                    ": the slot array runs past the end of the page");
                break;
            }
            ReadSlot(r, static_cast<int32_t>(p), j, analyser->Version());
        }
    }
}

void TRelationID20::ReadSlot(const TByteReader& page, int32_t pageNumber, int32_t slot,
                             const TOdsVersion& version) {
    const uint16_t offset = page.U16(24 + 4 * int64_t(slot));
    const uint16_t length = page.U16(26 + 4 * int64_t(slot));
    // A zero offset or length marks an empty slot, which is skipped without a problem line.
    if (offset == 0 || length == 0) return;
    const std::string where = "page " + std::to_string(pageNumber) + ", slot " + std::to_string(slot);
    // The record must lie whole inside the page and hold the 13-byte base header before its flags
    // at offset + 10 are read.
    if (!page.Has(offset, length)) {
        FProblems.push_back(where + ": the record lies outside the page");
        return;
    }
    if (length < kRecordHeaderSize) {
        FProblems.push_back(where + ": the record is shorter than its header");
        return;
    }
    const uint16_t flags = page.U16(offset + 10);
    if (flags & (kBlob | kDeleted | kOldVersion | kFragment)) return;
    // The head of a record continued in fragments holds its first bytes, which reach the id.
    const int64_t header = version.RecordHeaderSize(flags);
    // The header size depends on the flags, so the length is checked again against it.
    if (length < header) {
        FProblems.push_back(where + ": the record is shorter than its header");
        return;
    }
    TGeneratorRecord rec;
    rec.Page = pageNumber;
    rec.Slot = slot;
    const uint8_t* image = page.At(offset + header, length - header);
    const size_t stored = static_cast<size_t>(length - header);
    std::vector<uint8_t> decoded;
    rec.Unreadable = !UnpackStoredRecord(image, stored, flags, version, decoded);
    const auto width = static_cast<size_t>(FLayout.RecordWidth);
    // Decoded always has RecordWidth bytes: a short unpack is zero-padded and marked unreadable,
    // and a long one is cut.
    rec.Decoded.assign(width, 0);
    std::copy_n(decoded.begin(), std::min(width, decoded.size()), rec.Decoded.begin());
    if (decoded.size() < width) rec.Unreadable = true;
    const TByteReader d(decoded);
    // The name is read only if its first byte was decoded, and it is cut at the decoded end.
    if (d.Has(FLayout.NameOffset, 1))
        rec.Name = Trimmed(decoded.data() + FLayout.NameOffset,
                           std::min<size_t>(FLayout.NameWidth, decoded.size() - FLayout.NameOffset));
    // With a negative IdOffset or fewer than two decoded id bytes, Id stays -1, so the record is
    // listed but never found by id.
    if (FLayout.IdOffset >= 0 && d.Has(FLayout.IdOffset, 2)) rec.Id = d.I16(FLayout.IdOffset);
    rec.SystemFlag = d.GetOr<uint16_t>(FLayout.FlagOffset, 0);
    if (rec.Unreadable) FProblems.push_back(where + ": the record is damaged and could be read only in part");
    // The index stored is the record's position before push_back. For a duplicate id, emplace
    // keeps the first record.
    if (rec.Id >= 0) FById.emplace(rec.Id, FRecords.size());
    FRecords.push_back(std::move(rec));
}

const TGeneratorRecord* TRelationID20::FindById(int64_t id) const {
    // Ids outside 0..INT32_MAX cannot be keys, so they miss without a lookup.
    if (id < 0 || id > INT32_MAX) return nullptr;
    const auto it = FById.find(static_cast<int32_t>(id));
    return it == FById.end() ? nullptr : &FRecords[it->second];
}

TShortGenEntry TRelationID20::ShortEntryAt(int32_t i) const {
    TShortGenEntry e{};
    if (FForm == TForm::Short && i >= 0 && i < Count()) {
        const auto& d = FRecords[static_cast<size_t>(i)].Decoded;
        // The first four bytes stay zero. The rest comes from the decoded record, up to the
        // shorter of entry and record.
        std::copy_n(d.begin() + 4, std::min(e.size(), d.size()) - 4, e.begin() + 4);
    }
    return e;
}

TLongGenEntry TRelationID20::LongEntryAt(int32_t i) const {
    TLongGenEntry e{};
    if (FForm == TForm::Long && i >= 0 && i < Count()) {
        const auto& d = FRecords[static_cast<size_t>(i)].Decoded;
        std::copy_n(d.begin() + 4, std::min(e.size(), d.size()) - 4, e.begin() + 4);
    }
    return e;
}

std::string TRelationID20::NameAt(int32_t i) const {
    return i >= 0 && i < Count() ? FRecords[static_cast<size_t>(i)].Name : std::string();
}

uint16_t TRelationID20::SystemFlagAt(int32_t i) const {
    return i >= 0 && i < Count() ? FRecords[static_cast<size_t>(i)].SystemFlag : 0;
}

std::optional<TGeneratorName> TRelationID20::NameOf(int64_t id) const {
    const TGeneratorRecord* rec = FindById(id);
    if (!rec) return std::nullopt;
    return TGeneratorName{rec->Name, rec->SystemFlag, rec->Unreadable};
}

std::map<int64_t, int64_t> ReadGeneratorValues(TAnalyser& analyser) {
    std::map<int64_t, int64_t> values;
    std::vector<uint8_t> bytes(analyser.PageSize());
    for (const int64_t p : PagesOfType(analyser, ptGenerators)) {
        analyser.ReadPage(p, bytes.data());
        // Pages whose type byte is not the generator type, or that are encrypted, are skipped.
        if (bytes[0] != ptGenerators || analyser.Version().PageEncrypted(bytes[0], bytes[1])) continue;
        // The sequence word at byte 16, together with version and page size, decides which ids the
        // page holds: row r is generator FirstId + r. Rows without a value are skipped, and a
        // later page with the same id overwrites the earlier value.
        const auto sequence = static_cast<int32_t>(TByteReader(bytes).U32(16));
        const TGeneratorLayout layout = GeneratorLayout(analyser.Version(), analyser.PageSize(), sequence);
        TMemoryStream page(bytes);
        for (int64_t row = 0; row < layout.Slots; ++row)
            if (const auto value = GeneratorValue(page, layout, row)) values[layout.FirstId + row] = *value;
    }
    return values;
}

} // namespace morvane
