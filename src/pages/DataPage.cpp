/*
 * Decodes data pages. LoadDataPage reads the page header, the slot array and each slot's record
 * image into records. DescribeDataPage builds the editor's slot grid, with each record's packed
 * and unpacked bytes. Both use ReadRecordImage, which reads the record header twice: first to
 * learn the flags, then at the size those flags and the on-disk version require. Every read seeks
 * the TMemoryStream first, so the two readers do not depend on the stream's prior position.
 */
#include "pages/DataPage.h"

#include "core/ByteReader.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "records/uRLE.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace morvane {

const std::array<const char*, 10> kRecordFlagCaptions = {
    "logically deleted", "old version", "fragment", "incomplete", "blob",
    "stream blob",       "diff only",   "large",    "damaged",    "Dead rec"};
const std::array<const char*, 10> kRecordFlagNames = {
    "CBrhd_deleted",     "CBrhd_chain", "CBrhd_fragment", "CBrhd_incomplete", "CBrhd_blob",
    "CBrhd_stream_blob", "CBrhd_delta", "CBrhd_large",    "CBrhd_damaged",    "CBrhd_gc_active"};

// Kinds other than the three listed get an empty label.
const char* RecordKindLabel(unsigned kind) {
    switch (kind) {
    case rkRecord:
        return "Record";
    case rkFragment:
        return "Record fragment";
    case rkBlob:
        return "Record blob";
    default:
        return "";
    }
}

// Reads the flags from Header, whatever its current length; a header too short for the field gives
// 0.
uint16_t TRecordImage::Flags() const {
    // A blob record's flags come from its blob header, whose first 13 bytes are the record header.
    return TByteReader(Header).GetOr<uint16_t>(kRhdFlags.Offset, 0);
}

int64_t TRecordImage::Transaction() const {
    // Blobs always report 0, matching the empty transaction cell that DescribeDataPage gives them.
    if (Kind == rkBlob) return 0;
    return TransactionNumber;
}

namespace {
// A negative count, as when a slot is shorter than its header, raises before anything is
// allocated.
std::vector<uint8_t> ReadAt(TMemoryStream& page, int64_t offset, int64_t count) {
    if (count < 0) throw EStreamError("Stream read error");
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    page.Seek(offset, TSeekOrigin::soBeginning);
    page.ReadBuffer(bytes.data(), count);
    return bytes;
}
} // namespace

TRecordImage ReadRecordImage(TMemoryStream& page, int64_t offset, int64_t length,
                             const TOdsVersion& version) {
    TRecordImage image;
    // This first read only needs to reach the flags, because the real header size is known only
    // once they are decoded.
    image.Header = ReadAt(page, offset, kRecordHeaderSize);
    std::memcpy(image.RecordHeader.data(), image.Header.data(), kRecordHeaderSize);
    const uint16_t flags = image.Flags();
    // Headers differ by version and kind: a continued record's head keeps where its next piece
    // lies, older versions give the last piece the same long header, and long transaction
    // numbers take three more bytes.
    int64_t header = version.RecordHeaderSize(flags);
    if ((flags & rhd_fragment) && !(flags & rhd_incomplete)) {
        // A last fragment's header size depends on its own bytes, so up to 22 of them (fewer if
        // the slot is shorter) are passed on, and the larger of the two sizes wins.
        const std::vector<uint8_t> whole = ReadAt(page, offset, std::min<int64_t>(length, 22));
        header = std::max<int64_t>(header, version.FragmentTailHeaderSize(whole.data(), whole.size()));
    }
    int64_t headerShown = header;
    if (flags & rhd_incomplete) image.Kind = rkFragment;
    // A blob overrides both the fragment kind and the header size: its data starts at
    // kBlobDataOffset, while 32 header bytes are kept for display.
    if (flags & rhd_blob) {
        image.Kind = rkBlob;
        header = kBlobDataOffset;
        headerShown = 32;
    }
    // Re-read at the display size, replacing the short first read; Flags() still sees the same
    // leading bytes.
    image.Header = ReadAt(page, offset, headerShown);
    const TByteReader h(image.Header);
    image.TransactionNumber = h.I32(kRhdTransaction.Offset);
    // Versions with SCN pages read the transaction unsigned, and with the long-transaction flag
    // they add 16 high bits: low 0xFFFFFFFF with high 1 gives 0x1FFFFFFFF. The high part is
    // skipped when the header is too short to hold it.
    if (version.HasScnPages()) {
        image.TransactionNumber = h.U32(kRhdTransaction.Offset);
        if ((flags & kLongTransactionFlag) && h.Has(kRhdTransactionHigh.Offset, kRhdTransactionHigh.Width)) {
            image.TransactionNumber |= int64_t(h.U16(kRhdTransactionHigh.Offset)) << 32;
            image.TransactionHigh = kRhdTransactionHigh.In(offset);
        }
    }
    image.DataOffset = offset + header;
    // The data runs to the end of the slot; a slot shorter than its header gives a negative count,
    // and ReadAt raises.
    image.Data = ReadAt(page, offset + header, length - header);
    return image;
}

void WriteDataPageSequence(TMemoryStream& page, int32_t sequence) {
    // Written little-endian, byte by byte, so a negative sequence keeps its two's-complement bits:
    // -2 is stored as FE FF FF FF.
    const auto value = static_cast<uint32_t>(sequence);
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    page.Seek(kDpgSequence.Offset, TSeekOrigin::soBeginning);
    page.WriteBuffer(bytes, 4);
}

TDataPageContent LoadDataPage(TMemoryStream& page, const TOdsVersion& version) {
    TDataPageContent c;
    try {
        page.Seek(0, TSeekOrigin::soBeginning);
        // A page shorter than the fixed head raises here, leaving HeaderRead false.
        page.ReadBuffer(c.Header.Raw.data(), kDataPageHeadSize);
        const TByteReader r(c.Header.Raw.data(), c.Header.Raw.size());
        c.Header.Common = TPageHeader::Decode(c.Header.Raw.data(), 16);
        c.Header.dpg_sequence = r.I32(kDpgSequence.Offset);
        c.Header.dpg_relation = r.U16(kDpgRelation.Offset);
        c.Header.dp_rec_count = r.U16(kDpgCount.Offset);
        c.HeaderRead = true;
        // The whole slot array is read before anything is listed: one that runs off the
        // page lists nothing.
        const std::vector<uint8_t> slots =
            ReadAt(page, kDpgSlot.Offset, kDpgSlot.Width * int64_t(c.Header.dp_rec_count));
        const TByteReader s(slots);
        std::vector<TSlot> all(c.Header.dp_rec_count);
        for (size_t j = 0; j < all.size(); ++j) {
            // at is relative to the slot bytes just read, which begin at kDpgSlot.Offset; each
            // entry is a 16-bit offset followed by a 16-bit length.
            const int64_t at = DataSlotSpan(static_cast<int64_t>(j)).Offset - kDpgSlot.Offset;
            all[j] = TSlot{s.U16(at), s.U16(at + 2)};
        }
        // Records are added only for non-empty slots, so a Records index stops matching the slot
        // index once any slot is empty.
        for (const TSlot& slot : all) {
            c.Slots.push_back(slot);
            if (slot.Empty()) continue;
            const TRecordImage image = ReadRecordImage(page, slot.Offset, slot.Length, version);
            IBRec rec;
            rec.RecordKind = image.Kind;
            rec.RecordHeader = image.RecordHeader;
            rec.Body = image.Data;
            rec.SlotLength = slot.Length;
            c.Records.push_back(std::move(rec));
        }
        // Set only when every slot's record was read; a failure partway through keeps the slots
        // and records read so far.
        c.Complete = true;
    } catch (const EError&) {
        // Loaders stop quietly at the first unreadable field.
    }
    return c;
}

TRecordBytes RecordBytes(const TRecordImage& image, const TOdsVersion& version) {
    TRecordBytes bytes;
    bytes.Packed = image.Data;
    if (image.Kind == rkBlob) {
        // Blob data is stored unpacked, so both views hold the same bytes.
        bytes.Unpacked = image.Data;
        return bytes;
    }
    // A damaged image shows what could be unpacked before the damage.
    UnpackStoredRecord(image.Data.data(), image.Data.size(), image.Flags(), version, bytes.Unpacked);
    return bytes;
}

TPageView DescribeDataPage(const std::vector<uint8_t>& bytes, const TOdsVersion& version) {
    TMemoryStream page(bytes);
    const TDataPageContent c = LoadDataPage(page, version);
    TPageView view;
    view.Field(kDpgRelation, std::to_string(c.Header.dpg_relation));
    view.Field(kDpgSequence, std::to_string(c.Header.dpg_sequence));
    view.Field(kDpgCount, std::to_string(c.Header.dp_rec_count));
    TDecodedGrid grid;
    grid.Name = "Slots";
    grid.Columns = {"Slot",   kDpgSlot.Label, "Record", kRhdFlags.Label, kRhdTransaction.Label,
                    "Packed", "UnPacked"};
    // A damaged slot array may name one record from thousands of slots: its bytes are shown
    // once, and all the page's slots together show a bounded amount.
    std::unordered_map<uint32_t, size_t> shown;
    // The budget is 4 MiB or 64 times the page size, whichever is larger: for an 8192-byte page,
    // 64 × 8192 is 524288, so 4 MiB applies.
    const size_t budget = std::max<size_t>(size_t(4) << 20, 64 * bytes.size());
    size_t spent = 0;
    bool cut = false;
    for (size_t j = 0; j < c.Slots.size(); ++j) {
        const TSlot& slot = c.Slots[j];
        std::vector<std::string> row = {std::to_string(j), slot.Item(), "", "", "", "", ""};
        const TSpan entry = DataSlotSpan(int64_t(j));
        TSpan span = entry;
        std::vector<TSpan> cells;
        if (!slot.Empty()) {
            try {
                const TRecordImage image = ReadRecordImage(page, slot.Offset, slot.Length, version);
                const TRecordBytes b = RecordBytes(image, version);
                row[2] = RecordKindLabel(image.Kind);
                row[3] = std::to_string(image.Flags());
                row[4] = std::to_string(image.Transaction());
                // The key puts the offset in the high 16 bits and the length in the low 16, both
                // taken from 16-bit slot fields. A later slot with the same offset and length
                // therefore finds the key taken and refers back to the first.
                const auto [first, added] = shown.try_emplace(uint32_t(slot.Offset) << 16 | slot.Length, j);
                if (!added) {
                    row[5] = row[6] = "as slot " + std::to_string(first->second);
                } else if (spent + b.Packed.size() + b.Unpacked.size() > budget) {
                    row[5] = row[6] = "not shown";
                    cut = true;
                } else {
                    spent += b.Packed.size() + b.Unpacked.size();
                    row[5] = LowerHex(b.Packed.data(), b.Packed.size());
                    row[6] = LowerHex(b.Unpacked.data(), b.Unpacked.size());
                }
                span = {slot.Offset, slot.Length};
                // The data cells cover the bytes from the end of the header to the end of the
                // slot.
                const TSpan data{image.DataOffset, slot.Offset + slot.Length - image.DataOffset};
                // A blob record's transaction is shown as 0: it names no bytes.
                const TSpan transaction = image.Kind == rkBlob ? TSpan{} : kRhdTransaction.In(slot.Offset);
                // One span per column: both slot columns point at the slot entry, and the packed
                // and unpacked columns point at the same data bytes.
                cells = {entry, entry, span, kRhdFlags.In(slot.Offset), transaction, data, data};
            } catch (const EError&) {
                // On a read failure the row keeps the slot entry as its span and has no cells.
                row[2] = "Selected record cannot be displayed";
            }
        }
        grid.Add(std::move(row), span, std::move(cells));
    }
    view.Grids.push_back(std::move(grid));
    if (cut)
        view.Notes.push_back(
            "Records of " + std::to_string(spent) +
            " bytes are shown; the rest of the slots' bytes are not: open each record in the "
            "data page editor.");
    return view;
}

} // namespace morvane
