#include "pages/BlobPage.h"

#include "core/ByteReader.h"
#include "hexview/Translation.h"
#include "platform/Text.h"

#include <algorithm>

namespace morvane {

TBlobPageHeader DecodeBlobHeader(const uint8_t* bytes, size_t size) {
    uint8_t head[28] = {};
    std::copy_n(bytes, std::min<size_t>(size, sizeof head), head);
    const TByteReader r(head, sizeof head);
    return TBlobPageHeader{r.I32(16), r.I32(20), r.U16(24), r.U8(1)};
}

std::vector<uint32_t> BlobPointerPages(const uint8_t* page, size_t size, const TBlobPageHeader& header) {
    std::vector<uint32_t> pages;
    const TByteReader r(page, size);
    for (int64_t i = 0; i < header.Length / 4 && r.Has(28 + 4 * i, 4); ++i)
        pages.push_back(r.U32(28 + 4 * i));
    return pages;
}

std::u32string BlobText(const std::vector<uint8_t>& bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (b == 0x0A) {
            text += U'\n';
        } else if (b >= 0x20) {
            const char32_t ch = hexview::AnsiToUnicode(b);
            text += ch ? ch : U' ';
        } else {
            text += U' ';
        }
    }
    return text;
}

TPageView DescribeBlobPage(const std::vector<uint8_t>& page) {
    const TBlobPageHeader h = DecodeBlobHeader(page.data(), page.size());
    TPageView view;
    view.Field("First page of blob", std::to_string(h.LeadPage), {16, 4});
    view.Field("Sequence within blob", std::to_string(h.Sequence), {20, 4});
    view.Field("Bytes on page", std::to_string(h.Length), {24, 2});
    const TByteReader r(page);
    if (h.IsPointerPage()) {
        TDecodedGrid grid;
        grid.Name = "Blob pages";
        grid.Columns = {"Sequence", "Page"};
        const std::vector<uint32_t> pages = BlobPointerPages(page.data(), page.size(), h);
        for (size_t i = 0; i < pages.size(); ++i)
            grid.Add({std::to_string(i), std::to_string(pages[i])}, {28 + 4 * int64_t(i), 4});
        view.Grids.push_back(std::move(grid));
    } else if (r.Has(28, h.Length)) {
        view.Field("Binary", LowerHex(r.At(28, h.Length), h.Length), {28, h.Length});
    } else {
        view.Notes.push_back("The length runs past the end of the page: the blob's bytes are not shown.");
    }
    return view;
}

} // namespace morvane
