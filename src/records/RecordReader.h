#pragma once
// Stored records read the way the engine stores them: the header of each version, the pieces of a
// record longer than a page joined in chain order, the packing undone, and older versions kept as
// differences rebuilt against the newer one.
//
//  RECORD HEADER (at a slot's offset)
//   0  4  transaction (low 32 bits)        12  1  format number
//   4  4  page of the older version        14  2  transaction high bits (ODS 12+, flag 1024)
//   8  2  slot of the older version        data at 13, or 16 with the high bits
//  10  2  flags
//  Head of a record continued elsewhere (flag 8): 16 4 page and 20 2 slot of the next piece; data at
//  22. The last piece (flag 4 alone) holds data after 13 bytes from ODS 12 on, after 22 before.

#include "core/ByteReader.h"
#include "core/OdsVersion.h"
#include "core/uBaseTools.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvane {

// Record header flags, as the engine numbers them.
enum TRecordFlags : uint16_t {
    rfDeleted = 0x0001,
    rfOldVersion = 0x0002,
    rfFragment = 0x0004,
    rfIncomplete = 0x0008,
    rfBlob = 0x0010,
    rfOlderIsDelta = 0x0020, // the older version behind this one holds only differences
    rfLarge = 0x0040,
    rfDamaged = 0x0080,
    rfGcActive = 0x0100,
    rfLongTransaction = 0x0400,
    rfNotPacked = 0x0800,
};

struct TRecordHead {
    uint64_t Transaction = 0;
    uint32_t BackPage = 0; // 0: no older version
    uint16_t BackLine = 0;
    uint16_t Flags = 0;
    uint8_t Format = 0;
    uint32_t NextPage = 0; // incomplete records: where the next piece lies
    uint16_t NextLine = 0;
    int Size = 13; // header bytes before the stored data
};

// Pages of the open file, read straight from it (as stored, without unsaved edits), with the most
// recent ones kept for the random reads of fragments, older versions and blobs.
class TPageSource {
  public:
    explicit TPageSource(TAnalyser& analyser, size_t keep = 256);
    // The page's bytes; a page past the end of the file reads as zeros. Valid until the next call.
    const std::vector<uint8_t>& Page(int64_t page);
    bool Exists(int64_t page) const {
        return page >= 0 && static_cast<uint64_t>(page) < FAnalyser.PageCount();
    }
    TAnalyser& Analyser() const { return FAnalyser; }
    const TOdsVersion& Version() const { return FAnalyser.Version(); }
    int PageSize() const { return FAnalyser.PageSize(); }

  private:
    TAnalyser& FAnalyser;
    size_t FKeep;
    std::list<std::pair<int64_t, std::vector<uint8_t>>> FPages; // most recent first
    std::unordered_map<int64_t, decltype(FPages)::iterator> FIndex;
};

// A slot of a data page: where its record lies. False when the slot is empty or outside the page.
bool ReadSlot(const std::vector<uint8_t>& page, int line, uint16_t& offset, uint16_t& length);
// The slots worth reading: all of them when the count fits the page; when it does not, those
// before the lowest record a slot read so far names, since the array cannot run into the records.
int ReadableSlots(const std::vector<uint8_t>& page);
// The header of the record at [offset, offset + length) of the page; false when it does not fit.
bool ReadRecordHead(const std::vector<uint8_t>& page, uint16_t offset, uint16_t length,
                    const TOdsVersion& version, TRecordHead& head);
// Inline: a check reads the header of every record in the file.
inline bool ReadRecordHead(const uint8_t* page, size_t size, uint16_t offset, uint16_t length,
                           const TOdsVersion& version, TRecordHead& head) {
    const TByteReader r(page, size);
    if (!r.Has(offset, length) || length < 13) return false;
    head = TRecordHead{};
    head.Flags = r.U16(offset + 10);
    head.Transaction = r.U32(offset);
    head.BackPage = r.U32(offset + 4);
    head.BackLine = r.U16(offset + 8);
    head.Format = r.U8(offset + 12);
    head.Size = version.RecordHeaderSize(head.Flags);
    if ((head.Flags & rfFragment) && !(head.Flags & rfIncomplete))
        head.Size = version.FragmentTailHeaderSize(page + offset, length);
    if (length < head.Size) return false;
    // A fragment's tail keeps the plain header whatever its flags say: the transaction's high
    // part is read only where the header holds it.
    if (version.HasScnPages() && (head.Flags & rfLongTransaction) && head.Size >= 16)
        head.Transaction |= uint64_t(r.U16(offset + 14)) << 32;
    if (head.Flags & rfIncomplete) {
        head.NextPage = r.U32(offset + 16);
        head.NextLine = r.U16(offset + 20);
    }
    return true;
}

struct TStoredRecord {
    TRecordHead Head;
    std::vector<uint8_t> Data; // the unpacked record (or, for an older version, the rebuilt one)
    std::string Problem;       // why the record could not be read whole; empty when it was
    bool Complete() const { return Problem.empty(); }
};

class TRecordReader {
  public:
    explicit TRecordReader(TPageSource& pages) : FPages(pages) {}

    // The record at the page's slot: its header, its pieces joined, unpacked. False (with a
    // problem said) when nothing usable could be read; a record read only in part returns true
    // with its problem set. Blob records are not records: reading one fails.
    bool Read(int64_t page, int line, TStoredRecord& out);
    // The same for a record found at [offset, offset + length) of the page without a slot.
    bool ReadAt(int64_t page, uint16_t offset, uint16_t length, TStoredRecord& out);
    // The version stored behind `newer`: read, and rebuilt from its differences when the newer
    // version says it keeps only those. False when there is none or it cannot be read.
    bool ReadOlder(const TStoredRecord& newer, TStoredRecord& out);

    // The stored bytes (still packed) of a record and its pieces, for callers that unpack later.
    bool ReadPacked(int64_t page, int line, TRecordHead& head, std::vector<uint8_t>& packed,
                    std::string& problem);
    bool ReadPackedAt(int64_t page, uint16_t offset, uint16_t length, TRecordHead& head,
                      std::vector<uint8_t>& packed, std::string& problem);

  private:
    TPageSource& FPages;
    std::vector<uint8_t> FPacked;
};

// Applies differences to a copy of the newer version: a control byte n > 0 takes the next n bytes
// of the differences, n < 0 keeps -n bytes of the newer version.
std::vector<uint8_t> ApplyDifferences(const std::vector<uint8_t>& newer,
                                      const std::vector<uint8_t>& differences);

} // namespace morvane
