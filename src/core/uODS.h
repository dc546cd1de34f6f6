#pragma once
// The on-disk structures every page shares: the common page header, the page type
// codes and their names, flag bits, and the record entry taken from data pages.

#include "pages/PageView.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

constexpr int kPageHeaderSize = 16;

// Page type codes. Type bytes 1..10 give the same code; every other byte gives ptUndefined.
enum TPageTypeCode : uint8_t {
    ptUndefined = 0,
    ptHeader = 1,
    ptPageInventory = 2,
    ptTransactionInventory = 3,
    ptPointer = 4,
    ptData = 5,
    ptIndexRoot = 6,
    ptBTree = 7,
    ptBlob = 8,
    ptGenerators = 9,
    ptWriteAheadLog = 10,
};

// Type byte the page table uses for entries appended past the old end of the file.
constexpr uint8_t kAddedPageType = 255; // no version writes it: InterBase 15 on uses 11

// The common page header's fields: the checksum is never checked; generation and the two words
// of the last write-ahead-log update are signed (from ODS 12 the words hold an SCN and the page's
// own number, and the checksum bytes are reserved: the version model names them so).
inline constexpr TFieldLayout kPagType{0, 1, "Page type"};
inline constexpr TFieldLayout kPagFlags{1, 1, "Page flags"};
inline constexpr TFieldLayout kPagChecksum{2, 2, "Checksum"};
inline constexpr TFieldLayout kPagGeneration{4, 4, "Generation"};
inline constexpr TFieldLayout kPagSeqno{8, 4, "WAL sequence"};
inline constexpr TFieldLayout kPagOffset{12, 4, "WAL offset"};
inline constexpr std::array<TFieldLayout, 6> kPageHeaderFields = {kPagType,       kPagFlags, kPagChecksum,
                                                                  kPagGeneration, kPagSeqno, kPagOffset};

struct TPageHeader {
    uint8_t pag_type = 0;
    uint8_t pag_flags = 0;
    uint16_t pag_checksum = 0;
    int32_t pag_generation = 0;
    int32_t pag_seqno = 0;
    int32_t pag_offset = 0;

    // Decodes from up to 16 bytes; bytes missing from a short buffer read as zero.
    static TPageHeader Decode(const uint8_t* bytes, size_t size);
};

TPageTypeCode PageTypeCode(unsigned typeByte);

const char* PageTypeName(unsigned typeOrCode);

using TFlagBits = std::array<bool, 10>;
TFlagBits DecodeFlagBits(uint16_t flags);

// Labels, hints and texts of the six common header fields, in display order.
struct THeaderFieldText {
    const char* Label;
    const char* ControlName;
};
extern const std::array<THeaderFieldText, 6> kCommonHeaderFields;
// The six header values as the "Header" box shows them.
std::array<std::string, 6> CommonHeaderTexts(const TPageHeader& header);

constexpr int kRecordHeaderSize = 13;

// A stored record taken from a data page slot.
struct IBRec {
    uint8_t RecordKind = 0; // 0 record, 1 fragment, 2 blob
    std::array<uint8_t, kRecordHeaderSize> RecordHeader{};
    std::vector<uint8_t> Body;
    int32_t SlotLength = 0;
};

} // namespace morvane
