/*
 * Decodes a blob page for its editor. DecodeBlobHeader reads the header fields, then
 * DescribeBlobPage shows either the pointer list from BlobPointerPages or the data bytes in hex.
 * BlobPointerSpan locates each pointer within the page. BlobText renders blob bytes as text in the
 * current Ansi code page.
 */
#include "pages/BlobPage.h"

#include "core/ByteReader.h"
#include "hexview/Translation.h"
#include "platform/Text.h"

#include <algorithm>

namespace morvane {

TBlobPageHeader DecodeBlobHeader(const uint8_t* bytes, size_t size) {
    // Copying into a zeroed 28-byte buffer means a page shorter than the header reads its missing
    // fields as 0 instead of reading past its end.
    uint8_t head[kBlbData] = {};
    std::copy_n(bytes, std::min<size_t>(size, sizeof head), head);
    const TByteReader r(head, sizeof head);
    return TBlobPageHeader{r.I32(kBlbLeadPage.Offset), r.I32(kBlbSequence.Offset), r.U16(kBlbLength.Offset),
                           r.U8(kBlbFlags.Offset)};
}

std::vector<uint32_t> BlobPointerPages(const uint8_t* page, size_t size, const TBlobPageHeader& header) {
    std::vector<uint32_t> pages;
    const TByteReader r(page, size);
    // The entry count is Length / 4, rounded down, and the loop stops early once a pointer would
    // run past the page; a Length of 10 lists 2 pages.
    for (int64_t i = 0;
         i < header.Length / kBlbPointer.Width && r.Has(BlobPointerSpan(i).Offset, kBlbPointer.Width); ++i)
        pages.push_back(r.U32(BlobPointerSpan(i).Offset));
    return pages;
}

std::u32string BlobText(const std::vector<uint8_t>& bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (b == 0x0A) {
            text += U'\n';
        } else if (b >= 0x20) {
            // Bytes the Ansi code page has no character for show as a blank, like control bytes.
            const char32_t ch = hexview::AnsiToUnicode(b);
            text += ch ? ch : U' ';
        } else {
            text += U' ';
        }
    }
    return text;
}

TSpan BlobPointerSpan(int64_t i) {
    return kBlbPointer.In(kBlbData, i, kBlbPointer.Width);
}

TPageView DescribeBlobPage(const std::vector<uint8_t>& page) {
    const TBlobPageHeader h = DecodeBlobHeader(page.data(), page.size());
    TPageView view;
    view.Field(kBlbLeadPage, std::to_string(h.LeadPage));
    view.Field(kBlbSequence, std::to_string(h.Sequence));
    view.Field(kBlbLength, std::to_string(h.Length));
    const TByteReader r(page);
    if (h.IsPointerPage()) {
        TDecodedGrid grid;
        grid.Name = "Blob pages";
        grid.Columns = {"Sequence", kBlbPointer.Label};
        const std::vector<uint32_t> pages = BlobPointerPages(page.data(), page.size(), h);
        for (size_t i = 0; i < pages.size(); ++i)
            grid.Add({std::to_string(i), std::to_string(pages[i])}, BlobPointerSpan(int64_t(i)));
        view.Grids.push_back(std::move(grid));
    } else if (r.Has(kBlbData, h.Length)) {
        view.Field("Binary", LowerHex(r.At(kBlbData, h.Length), h.Length), {kBlbData, h.Length});
    } else {
        view.Notes.push_back("The length runs past the end of the page: the blob's bytes are not shown.");
    }
    return view;
}

} // namespace morvane
