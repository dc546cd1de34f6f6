/*
 * Collects the page numbers named by one data page's blob records: level 1 records into Pages,
 * level 2 records into Pointers, walking the slot array up to its stored count.
 */
#include "pages/ListedBlobPages.h"

#include "core/ByteReader.h"
#include "pages/DataPage.h"

namespace morvane {

TListedBlobPages ListedBlobPages(const std::vector<uint8_t>& dataPage) {
    constexpr int64_t kLevel = 12, kList = 28;
    TListedBlobPages listed;
    const TByteReader r(dataPage.data(), dataPage.size());
    const int64_t count = r.GetOr<uint16_t>(kDpgCount.Offset, 0);
    // Stops at the first slot whose entry runs off the page.
    for (int64_t j = 0; j < count && r.Has(DataSlotSpan(j).Offset, DataSlotSpan(j).Length); ++j) {
        const int64_t offset = r.U16(DataSlotSpan(j).Offset);
        const int64_t length = r.U16(DataSlotSpan(j).Offset + 2);
        // Skips empty slots, records too short to reach the list at 28, and records that run past
        // the page.
        if (offset == 0 || length < kList || !r.Has(offset, length)) continue;
        if (!(r.U16(offset + kRhdFlags.Offset) & rhd_blob)) continue;
        const uint8_t level = r.U8(offset + kLevel);
        if (level != 1 && level != 2) continue;
        std::vector<uint32_t>& into = level == 1 ? listed.Pages : listed.Pointers;
        // Trailing bytes fewer than four are not read.
        for (int64_t at = offset + kList; at + 4 <= offset + length; at += 4)
            into.push_back(r.U32(at));
    }
    return listed;
}

} // namespace morvane
