#pragma once
// The blob data page.
//
//  OFFSET  WIDTH   MEANING
//   0       16     common page header
//  16        4     first page of the blob (signed)
//  20        4     sequence of this page within the blob (signed)
//  24        2     number of blob bytes on this page
//  26        2     not shown
//  28    length    the blob bytes; on a page with page flag 1 (a pointer page of a blob of
//                  level 2) the page numbers of the blob's data pages, 4 bytes each

#include "pages/PageView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

inline constexpr TFieldLayout kBlbLeadPage{16, 4, "First page of blob"};
inline constexpr TFieldLayout kBlbSequence{20, 4, "Sequence within blob"};
inline constexpr TFieldLayout kBlbLength{24, 2, "Bytes on page"};
inline constexpr TFieldLayout kBlbFlags{1, 1, "Page Flags"}; // the common header's flags byte
inline constexpr int64_t kBlbData = 28;
inline constexpr TFieldLayout kBlbPointer{0, 4, "Page"}; // page i of a pointer page at 28 + 4 i

struct TBlobPageHeader {
    int32_t LeadPage = 0;
    int32_t Sequence = 0;
    uint16_t Length = 0;
    uint8_t Flags = 0;
    bool IsPointerPage() const { return Flags & 1; }
};

TBlobPageHeader DecodeBlobHeader(const uint8_t* bytes, size_t size);
// The page numbers a blob pointer page lists: length / 4 of them, as far as the page holds them.
std::vector<uint32_t> BlobPointerPages(const uint8_t* page, size_t size, const TBlobPageHeader& header);
// Where a pointer page keeps the number of the blob's page i.
TSpan BlobPointerSpan(int64_t i);
// The blob's bytes as text: codes from 0x20 as the display code page's characters, 0x0A as a
// line break, every other byte as a blank.
std::u32string BlobText(const std::vector<uint8_t>& bytes);

// The page as its editor shows it: the three header fields, then the blob's bytes in hex, or on
// a pointer page the list of the blob's pages.
TPageView DescribeBlobPage(const std::vector<uint8_t>& page);

} // namespace morvane
