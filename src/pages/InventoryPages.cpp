/*
 * Works out the page and transaction inventory pages' bit arrays: how many entries a page holds,
 * which page or transaction its first row stands for, each row's state and which byte holds a row.
 * It then builds their editor views from these. DescribePageInventory and
 * DescribeTransactionInventory copy the bits after the head and number rows from the page's first
 * entry. They span each row by the byte holding it and put the fields from PageInventoryFields or
 * TransactionInventoryFields above the grid. The page size is always taken from the byte vector's
 * length, so a shorter vector gives fewer rows.
 */
#include "pages/InventoryPages.h"

#include "core/ByteReader.h"

#include <algorithm>

namespace morvane {

// Gives zero rather than a negative count when the head is as long as the page or longer.
int64_t InventoryBytes(int pageSize, int headSize) {
    return std::max<int64_t>(0, int64_t(pageSize) - headSize);
}

// Four two-bit states per byte after the 20-byte head, so a 4096-byte page holds 4 x 4076 = 16304
// transactions.
int64_t TransactionsPerPage(int pageSize) {
    return 4 * InventoryBytes(pageSize);
}

// A page whose own entry is not counted (sequence 0) is taken for the first of its kind.
int64_t FirstTransactionOfPage(int32_t sequence, int pageSize) {
    // Sequence 3 on a 4096-byte page starts at 2 x 16304 = 32608; sequences 0 and 1 both start at
    // 0.
    return (std::max(sequence, 1) - int64_t(1)) * TransactionsPerPage(pageSize);
}

int TransactionState(const std::vector<uint8_t>& states, int64_t row) {
    // Rows before 0 or past the array read as state 0.
    if (row < 0 || static_cast<uint64_t>(row / 4) >= states.size()) return 0;
    // Row 6 lies in byte 1, which is shifted right by 2 x 2 = 4 and masked to two bits.
    return (states[static_cast<size_t>(row / 4)] >> (2 * (row % 4))) & 3;
}

const char* TransactionStateText(int code) {
    static const char* const kTexts[] = {"Not Used", "Limbo", "Rollback", "Commited"};
    // Only the low two bits choose the text, so every code maps to one of the four.
    return kTexts[code & 3];
}

uint32_t TransactionStateColour(int code) {
    static const uint32_t kColours[] = {0x00FF00, 0xFFFF79, 0x95FFFF, 0xFF9F7F};
    return kColours[code & 3];
}

int64_t PagesPerInventoryPage(int pageSize, int headSize) {
    // One bit per page: 8 x (4096 - 20) = 32608 pages, or 8 x (4096 - 28) = 32544 with the 28-byte
    // head.
    return 8 * InventoryBytes(pageSize, headSize);
}

int64_t FirstPageOfInventory(int32_t sequence, int pageSize, int headSize) {
    return (std::max(sequence, 1) - int64_t(1)) * PagesPerInventoryPage(pageSize, headSize);
}

bool PageIsFree(const std::vector<uint8_t>& bitmap, int64_t row) {
    if (row < 0 || static_cast<uint64_t>(row / 8) >= bitmap.size()) return false;
    // Row 10 is bit 2 of byte 1; rows off the array count as not free, that is allocated.
    return (bitmap[static_cast<size_t>(row / 8)] >> (row % 8)) & 1;
}

void TogglePageBit(std::vector<uint8_t>& bitmap, int64_t row) {
    if (row < 0 || static_cast<uint64_t>(row / 8) >= bitmap.size()) return;
    // Flips one bit in place; rows off the array leave the bitmap unchanged.
    bitmap[static_cast<size_t>(row / 8)] ^= static_cast<uint8_t>(1u << (row % 8));
}

uint32_t AllocationColour(bool allocated) {
    return allocated ? 0x00FF00 : 0xFF9F7F;
}

std::optional<int64_t> LastAllocatedRow(const std::vector<uint8_t>& bitmap) {
    // Walks the bytes from the end and skips those of 0xFF, where every page is free; otherwise
    // the byte's highest clear bit is the answer. {0x00, 0xFC} gives row 9; an empty array or one
    // of all 0xFF gives nothing.
    for (size_t i = bitmap.size(); i-- > 0;) {
        if (bitmap[i] == 0xFF) continue;
        for (int bit = 7; bit >= 0; --bit)
            if (!((bitmap[i] >> bit) & 1)) return static_cast<int64_t>(i) * 8 + bit;
    }
    return std::nullopt;
}

TSpan PageInventoryRowSpan(int headSize, int64_t row) {
    // With a 20-byte head, row 13 lies in byte 20 + 13 / 8 = 21.
    return {headSize + row / 8, 1};
}

int64_t PageInventoryRowAt(int headSize, int64_t byte) {
    // With a 20-byte head, byte 21 holds rows 8 to 15 and gives 8.
    return byte < headSize ? -1 : (byte - headSize) * 8;
}

TSpan TransactionRowSpan(int64_t row) {
    return {kInventoryHeadSize + row / 4, 1};
}

int64_t TransactionRowAt(int64_t byte) {
    // Byte 25 holds transactions 20 to 23 and gives 20.
    return byte < kInventoryHeadSize ? -1 : (byte - kInventoryHeadSize) * 4;
}

namespace {
// The bit array after the head; a page shorter than its head has none.
std::vector<uint8_t> Bits(const std::vector<uint8_t>& page, int head) {
    if (page.size() <= static_cast<size_t>(head)) return {};
    return std::vector<uint8_t>(page.begin() + head, page.end());
}
} // namespace

std::vector<TFieldRow> PageInventoryFields(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                           int32_t sequence) {
    const int head = version.PageInventoryHeadSize();
    const TByteReader r(page);
    // The page size here is the vector's length, as in DescribePageInventory, so the first page
    // matches the grid's.
    const int64_t first = FirstPageOfInventory(sequence, static_cast<int>(page.size()), head);
    TPageView view;
    view.Field(kPipLowestFree, std::to_string(r.GetOr<uint32_t>(kPipLowestFree.Offset, 0)));
    const auto last = LastAllocatedRow(Bits(page, head));
    // The last allocated row counts from this page's first entry, so it is shifted by the first
    // page the inventory page covers.
    view.Field("Last allocated page", last ? std::to_string(first + *last) : "none", {});
    // Only a head of at least 28 bytes holds the lowest free extent and pages used.
    if (head >= kPipPagesUsed.Offset + kPipPagesUsed.Width) {
        view.Field(kPipLowestExtent, std::to_string(r.GetOr<uint32_t>(kPipLowestExtent.Offset, 0)));
        view.Field(kPipPagesUsed, std::to_string(r.GetOr<uint32_t>(kPipPagesUsed.Offset, 0)));
    }
    return view.Fields;
}

std::vector<TFieldRow> TransactionInventoryFields(const std::vector<uint8_t>& page) {
    TPageView view;
    view.Field(kTipNext,
               std::to_string(static_cast<int32_t>(TByteReader(page).GetOr<uint32_t>(kTipNext.Offset, 0))));
    return view.Fields;
}

TPageView DescribePageInventory(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                int32_t sequence,
                                const std::function<std::optional<std::string>(int64_t)>& pageTypeOf) {
    const int head = version.PageInventoryHeadSize();
    const int pageSize = static_cast<int>(page.size());
    const std::vector<uint8_t> bits = Bits(page, head);
    const int64_t first = FirstPageOfInventory(sequence, pageSize, head);
    TPageView view;
    view.Fields = PageInventoryFields(page, version, sequence);
    TDecodedGrid grid;
    grid.Name = "Pages";
    grid.Columns = {"Page Number", "Allocated", "Page Type"};
    // One row for every bit the page can hold, whether or not the page table reaches that far.
    const int64_t rows = PagesPerInventoryPage(pageSize, head);
    for (int64_t row = 0; row < rows; ++row) {
        // With no lookup given, or past the table's end, the type shows as N/A.
        const auto type = pageTypeOf ? pageTypeOf(first + row) : std::nullopt;
        grid.Add({std::to_string(first + row), AllocatedText(PageIsFree(bits, row)), type ? *type : "N/A"},
                 PageInventoryRowSpan(head, row));
    }
    view.Grids.push_back(std::move(grid));
    return view;
}

TPageView DescribeTransactionInventory(const std::vector<uint8_t>& page, int32_t sequence) {
    const int pageSize = static_cast<int>(page.size());
    const std::vector<uint8_t> states = Bits(page, kInventoryHeadSize);
    const int64_t first = FirstTransactionOfPage(sequence, pageSize);
    TPageView view;
    view.Fields = TransactionInventoryFields(page);
    TDecodedGrid grid;
    grid.Name = "Transactions";
    grid.Columns = {"Transaction Number", "Status"};
    // One row for every two-bit state the page can hold, numbered from the page's first
    // transaction.
    const int64_t rows = TransactionsPerPage(pageSize);
    for (int64_t row = 0; row < rows; ++row)
        grid.Add({std::to_string(first + row), TransactionStateText(TransactionState(states, row))},
                 TransactionRowSpan(row));
    view.Grids.push_back(std::move(grid));
    return view;
}

} // namespace morvane
