#pragma once
// The two inventory pages. Both start with the common header and a 4-byte number, then fill
// the rest of the page with a bit array:
//
//  OFFSET  WIDTH          PAGE INVENTORY (type 2)           TRANSACTION INVENTORY (type 3)
//   0       16            common page header                common page header
//  16        4            lowest (possible) free page       next transaction inventory page
//  20       size - 20     1 bit per page, set = free        2 bits per transaction, 4 a byte
//
// The k-th inventory page of its type (k from 1, counted in page order) starts at
// (k - 1) x (entries per page).

#include "core/OdsVersion.h"
#include "core/uODS.h"
#include "pages/PageView.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

constexpr int kInventoryHeadSize = 20;
inline constexpr TFieldLayout kPipLowestFree{16, 4, "Lowest (possible) free page"};
inline constexpr TFieldLayout kPipLowestExtent{20, 4, "Lowest free extent"}; // from ODS 12
inline constexpr TFieldLayout kPipPagesUsed{24, 4, "Pages used"};            // from ODS 12
inline constexpr TFieldLayout kTipNext{16, 4, "Next transaction inventory page"};
// The page inventory page's head is 20 bytes, or 28 from ODS 12 on (the lowest free extent and
// the number of pages used follow the lowest free page); the version knows which.

// Bytes of the bit array on a page of this size.
int64_t InventoryBytes(int pageSize, int headSize = kInventoryHeadSize);

// --- transaction inventory ----------------------------------------------------------------
int64_t TransactionsPerPage(int pageSize);
int64_t FirstTransactionOfPage(int32_t sequence, int pageSize);
// The state code 0..3 of row r: bits 2p+1 and 2p of byte r div 4, p = r mod 4.
int TransactionState(const std::vector<uint8_t>& states, int64_t row);
const char* TransactionStateText(int code);
uint32_t TransactionStateColour(int code); // 0xRRGGBB

// --- page inventory -----------------------------------------------------------------------
int64_t PagesPerInventoryPage(int pageSize, int headSize = kInventoryHeadSize);
int64_t FirstPageOfInventory(int32_t sequence, int pageSize, int headSize = kInventoryHeadSize);
// Bit r mod 8 of byte r div 8; a set bit means the page is free.
bool PageIsFree(const std::vector<uint8_t>& bitmap, int64_t row);
void TogglePageBit(std::vector<uint8_t>& bitmap, int64_t row);
uint32_t AllocationColour(bool allocated); // 0xRRGGBB
// The highest row whose page is allocated, if any.
std::optional<int64_t> LastAllocatedRow(const std::vector<uint8_t>& bitmap);
// The "Allocated" column's text of a page whose bit is set (free) or clear.
inline const char* AllocatedText(bool free) {
    return free ? "No" : "Yes";
}

// The byte that holds a row's bit or bits, and the first row a byte holds (-1 for the head).
TSpan PageInventoryRowSpan(int headSize, int64_t row);
int64_t PageInventoryRowAt(int headSize, int64_t byte);
TSpan TransactionRowSpan(int64_t row);
int64_t TransactionRowAt(int64_t byte);

// --- both, as their editors show them -------------------------------------------------------
// The fields above the grid: lowest free page, last allocated page (worked out, so it names no
// bytes) and from ODS 12 the lowest free extent and pages used; the next page of the chain.
std::vector<TFieldRow> PageInventoryFields(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                           int32_t sequence);
std::vector<TFieldRow> TransactionInventoryFields(const std::vector<uint8_t>& page);
// sequence: the page's place among the pages of its type (1 for the first); pageTypeOf names the
// type of a page in the page table, nothing past its end.
TPageView DescribePageInventory(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                int32_t sequence,
                                const std::function<std::optional<std::string>(int64_t)>& pageTypeOf);
TPageView DescribeTransactionInventory(const std::vector<uint8_t>& page, int32_t sequence);

} // namespace morvane
