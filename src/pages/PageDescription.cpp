/*
 * Picks a page's decoder by its type byte and puts the common page header's six rows in front of
 * what that decoder gives. DescribePage decodes the header rows itself. It asks DescribeKind for
 * the kind's fields and grids only when the version's layouts are known, or the page is the header
 * page, and the page is not encrypted. It then gathers the notes, with the page's location first.
 */
#include "pages/PageDescription.h"

#include "core/ByteReader.h"
#include "core/uODS.h"
#include "pages/BlobPage.h"
#include "pages/DataPage.h"
#include "pages/GeneratorPage.h"
#include "pages/InventoryPages.h"
#include "pages/StructurePages.h"

#include <iterator>

namespace morvane {

std::array<std::string, 6> CommonHeaderTexts(const TPageHeader& h, const TOdsVersion& version) {
    std::array<std::string, 6> texts = CommonHeaderTexts(h);
    // From ODS 12 the SCN and the page number are unsigned; the old WAL words were signed.
    if (version.HasScnPages()) {
        // From ODS 12 the last two words are shown unsigned: a stored -1 reads 4294967295.
        texts[4] = std::to_string(static_cast<uint32_t>(h.pag_seqno));
        texts[5] = std::to_string(static_cast<uint32_t>(h.pag_offset));
    }
    return texts;
}

TSpan CommonHeaderSpan(int i) {
    // Indexes outside the layout table give an empty span.
    return i >= 0 && i < static_cast<int>(kPageHeaderFields.size())
               ? kPageHeaderFields[static_cast<size_t>(i)].Span()
               : TSpan{};
}

std::array<TFieldRow, 6> CommonHeaderRows(const uint8_t* page, size_t size, const TOdsVersion& version) {
    const std::array<std::string, 6> texts = CommonHeaderTexts(TPageHeader::Decode(page, size), version);
    std::array<TFieldRow, 6> rows;
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {version.CommonHeaderLabel(static_cast<int>(i)),
                   texts[i],
                   CommonHeaderSpan(static_cast<int>(i)),
                   {}};
    return rows;
}

namespace {

TPageView DescribeKind(const std::vector<uint8_t>& page, const TPageContext& c, uint8_t type) {
    const TOdsVersion& v = c.Version;
    switch (v.PageKind(type)) {
    case ptHeader:
        // With no formatter in the context, the creation date is written as ISO text.
        return DescribeHeaderPage(page, v, c.FormatDate ? c.FormatDate : TDateFormatter(CreationIsoText));
    case ptPageInventory:
        return DescribePageInventory(page, v, c.TypeSequence, c.PageTypeOf);
    case ptTransactionInventory:
        return DescribeTransactionInventory(page, c.TypeSequence);
    case ptPointer:
        return DescribePointerPage(page, v);
    case ptData:
        return DescribeDataPage(page, v);
    case ptIndexRoot:
        return DescribeIndexRootPage(page, v);
    case ptBTree:
        return DescribeBTreePage(page, v);
    case ptBlob:
        return DescribeBlobPage(page);
    case ptGenerators:
        return DescribeGeneratorPage(page, v, c.GeneratorOf);
    default:
        // Undefined types and the write-ahead log or SCN pages open as raw bytes.
        return {};
    }
}

} // namespace

TPageView DescribePage(const std::vector<uint8_t>& page, const TPageContext& context) {
    // An empty page reads as type 0, and a one-byte page as flags 0.
    const uint8_t type = page.empty() ? 0 : page[0];
    const uint8_t flags = page.size() > 1 ? page[1] : 0;
    const bool header = PageTypeCode(type) == ptHeader;
    const bool encrypted = context.Version.PageEncrypted(type, flags);
    // Beyond the header page's first words, nothing is known of the versions without layouts;
    // of an encrypted page, nothing but its common header.
    TPageView kind = (context.Version.LayoutsKnown() || header) && !encrypted ? DescribeKind(page, context, type)
                                                                             : TPageView{};
    if (encrypted)
        kind.Notes.push_back("The page is encrypted (page flag 0x80): its body, bytes 16 to " +
                             std::to_string(page.size() - 1) +
                             ", is what the database's crypt plugin made of it and is shown undecoded.");
    // Skipped for the header page, which is decoded anyway, and for undefined types.
    if (!context.Version.LayoutsKnown() && !header && PageTypeCode(type) != ptUndefined)
        kind.Notes.push_back(context.Version.UndecodedNote());
    TPageView view;
    for (const TFieldRow& row : CommonHeaderRows(page.data(), page.size(), context.Version))
        view.Fields.push_back(row);
    // The kind's fields follow the six header rows; its grids and notes are taken whole.
    view.Fields.insert(view.Fields.end(), kind.Fields.begin(), kind.Fields.end());
    view.Grids = std::move(kind.Grids);
    view.Notes = std::move(kind.Notes);
    // The location goes before any note the kind gave.
    if (!context.Location.empty()) view.Notes.insert(view.Notes.begin(), context.Location);
    return view;
}

} // namespace morvane
