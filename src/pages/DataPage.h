#pragma once
// The data page: its header, the slot array that locates its stored records, and the
// stored records with their headers. Pure: bytes in, fields out.

//  OFFSET  WIDTH   MEANING
//   0       16     common page header
//  16        4     dpg_sequence: sequence among the relation's data pages (signed)
//  20        2     dpg_relation: relation that owns the page
//  22        2     dp_rec_count: number of slots
//  24     4 × n    slots: record offset (2) and length (2), 0 and 0 for an empty slot
//
// Record header, at a slot's offset:
//   0        4     transaction number (signed)
//   4        6     back pointer: page (4) and line (2) of the older version
//  10        2     flags
//  12        1     format number
//  13              data; or, from ODS 12, with flag 1024: 14 2 high word of the transaction, data at 16
// A record continued in pieces (flag 8) adds 16 4 next piece's page, 20 2 its line, data at 22;
// before ODS 11 its last piece is taken to keep that 22-byte header too.
//
// InterBase 13 to 19 keep this page and this 13-byte header (every slot of the four files holds a
// record that unpacks to its format's length, pieces joined). What they add: pages of type 12 laid
// out alike hold a relation's blob records (15 on); data pages flagged 32 hold only pieces and
// back versions, listed by the relation's secondary pointer pages (16 on); the 16 and 19 files set
// record flag 0x2000, meaning not known, on nearly every primary version; 8 is a page flag seen
// with 2 (full) in the 15.0 and 16 files whose meaning is not known. The 32-bit transaction of the
// header is all these files have: where InterBase 16 keeps a record's 64-bit transaction beyond it
// no file shows (none reaches 2^32 transactions).

#include "core/OdsVersion.h"
#include "core/uODS.h"
#include "pages/PageView.h"
#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

constexpr uint16_t rhd_deleted = 0x0001;
constexpr uint16_t rhd_chain = 0x0002;
constexpr uint16_t rhd_fragment = 0x0004;
constexpr uint16_t rhd_incomplete = 0x0008;
constexpr uint16_t rhd_blob = 0x0010;
constexpr uint16_t rhd_stream_blob = 0x0020;
constexpr uint16_t rhd_delta = 0x0040;
constexpr uint16_t rhd_large = 0x0080;
constexpr uint16_t rhd_damaged = 0x0100;
constexpr uint16_t rhd_gc_active = 0x0200;

constexpr uint16_t kLongTransactionFlag = 0x0400;

inline constexpr TFieldLayout kDpgSequence{16, 4, "# in relation"};
inline constexpr TFieldLayout kDpgRelation{20, 2, "Relation ID"};
inline constexpr TFieldLayout kDpgCount{22, 2, "# of record segments"};
inline constexpr TFieldLayout kDpgSlot{24, 4, "Offset  -  length"}; // slot j at 24 + 4 j: offset, length
inline constexpr int64_t kDataPageHeadSize = 24;
// Within a record's header.
inline constexpr TFieldLayout kRhdTransaction{0, 4, "Transaction ID"};
inline constexpr TFieldLayout kRhdFlags{10, 2, "Flags"};
inline constexpr TFieldLayout kRhdTransactionHigh{14, 2, "Transaction ID"}; // with flag 0x0400, from ODS 12
inline constexpr TSpan DataSlotSpan(int64_t j) {
    return {kDpgSlot.Offset + j * kDpgSlot.Width, kDpgSlot.Width};
}

enum TRecordKind : uint8_t { rkRecord = 0, rkFragment = 1, rkBlob = 2 };
// A blob record's data as the window shows it: from its first segment's bytes.
constexpr int kBlobDataOffset = 30;
const char* RecordKindLabel(unsigned kind);
// Captions of the ten flag boxes, bit 0 first.
extern const std::array<const char*, 10> kRecordFlagCaptions;
extern const std::array<const char*, 10> kRecordFlagNames;

struct TDataPageHeader {
    TPageHeader Common;
    int32_t dpg_sequence = 0;
    uint16_t dpg_relation = 0;
    uint16_t dp_rec_count = 0;
    std::array<uint8_t, 24> Raw{}; // the 24 bytes as loaded
};

struct TSlot {
    uint16_t Offset = 0;
    uint16_t Length = 0;
    bool Empty() const { return Offset == 0 || Length == 0; }
    // The slot list's item: offset and length separated by one blank.
    std::string Item() const { return std::to_string(Offset) + " " + std::to_string(Length); }
};

// A record read from its slot: the kind, the headers read and the stored data.
struct TRecordImage {
    uint8_t Kind = rkRecord;
    std::array<uint8_t, kRecordHeaderSize> RecordHeader{};
    std::vector<uint8_t> Header; // the record's header as the version and kind make it; 32 bytes of a blob
    std::vector<uint8_t> Data;
    int64_t DataOffset = 0;        // where the data start in the page
    int64_t TransactionNumber = 0; // signed up to ODS 11, up to 48 bits from ODS 12
    TSpan TransactionHigh;         // the high word of a long transaction number, when it has one
    uint16_t Flags() const;
    // The transaction as the window shows it: 0 for a blob record.
    int64_t Transaction() const;
};

// Reads a record from the page stream; raises when the slot points outside the page or is
// shorter than its header.
TRecordImage ReadRecordImage(TMemoryStream& page, int64_t offset, int64_t length, const TOdsVersion& version);

struct TDataPageContent {
    TDataPageHeader Header;
    bool HeaderRead = false;
    std::vector<TSlot> Slots;   // the slots listed
    std::vector<IBRec> Records; // one entry per readable non-empty slot, in slot order
    bool Complete = false;      // false when a failure ended the load early
};

// Stores a data page's sequence number (bytes 16..19) into the page image.
void WriteDataPageSequence(TMemoryStream& page, int32_t sequence);

// Loads header, slots and records; the first failure ends the load, keeping what came before.
TDataPageContent LoadDataPage(TMemoryStream& page, const TOdsVersion& version);

// The bytes of a record's stored data as packed and as decoded (blob records: twice as stored).
struct TRecordBytes {
    std::vector<uint8_t> Packed;
    std::vector<uint8_t> Unpacked;
};
// The data are unpacked the way the version that wrote the page packs records.
TRecordBytes RecordBytes(const TRecordImage& image, const TOdsVersion& version);

// The page as the data page editor lists it: its header fields and one row per slot.
TPageView DescribeDataPage(const std::vector<uint8_t>& page, const TOdsVersion& version);

} // namespace morvane
