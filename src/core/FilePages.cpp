/*
 * Builds the decoding context for one page of the open file and decodes the page with it.
 * Page-type lookups and the page's place among pages of its kind come from the analyser's page
 * table once that table is built. Before then they are worked out by reading pages directly. The
 * context's callbacks hold references to the analyser and to gens, so both must outlive the
 * returned context.
 */
#include "core/FilePages.h"

#include "pages/HeaderPage.h"
#include "records/Structure.h"

#include <algorithm>

namespace morvane {

namespace {

// The page's place among the pages of its kind, 1 for the first, without the page table: page
// inventory pages lie at fixed places, transaction inventory pages are listed in RDB$PAGES.
int32_t TypeSequenceThroughStructure(TAnalyser& analyser, int64_t page) {
    std::vector<uint8_t> bytes(analyser.PageSize());
    analyser.ReadPage(page, bytes.data());
    if (bytes[0] == ptPageInventory) {
        // The pages one inventory page covers: one per allocation bit after its head. With
        // 4096-byte pages and a 20-byte head that is 4076 × 8 = 32608 pages.
        const int64_t perPage = int64_t(analyser.PageSize() - analyser.Version().PageInventoryHeadSize()) * 8;
        // Page 32607 gives (32607 + 1) / 32608 + 1 = 2. Pages 0 and 1, and sizes with no room
        // after the head, give 1.
        return page <= 1 || perPage <= 0 ? 1 : static_cast<int32_t>((page + 1) / perPage + 1);
    }
    if (bytes[0] == ptTransactionInventory) {
        const std::vector<int64_t> tips = PagesOfType(analyser, ptTransactionInventory);
        const auto at = std::find(tips.begin(), tips.end(), page);
        // A transaction inventory page missing from the list, and any other page type, counts as
        // first of its kind.
        return at == tips.end() ? 1 : static_cast<int32_t>(at - tips.begin() + 1);
    }
    return 1;
}

} // namespace

TPageContext FilePageContext(TAnalyser& analyser, int64_t page, const TRelationID20* gens) {
    TPageContext context;
    context.Version = analyser.Version();
    context.PageNumber = page;
    // Without a page table, the sequence is filled only for page numbers inside the file. With
    // one, only for pages the table has entries for.
    if (!analyser.PageTableBuilt()) {
        if (page >= 0 && static_cast<uint64_t>(page) < analyser.PageCount())
            context.TypeSequence = TypeSequenceThroughStructure(analyser, page);
    } else if (page >= 0 && static_cast<uint64_t>(page) < analyser.PageTable().EntryCount()) {
        const TMemTable& table = analyser.PageTable();
        context.TypeSequence = table.TypeSequence(table.EntryType(static_cast<size_t>(page)), page);
    }
    // This captures the analyser by reference. Pages outside the file, or beyond the page table's
    // entries, have no type.
    context.PageTypeOf = [&analyser](int64_t p) -> std::optional<std::string> {
        if (p < 0 || static_cast<uint64_t>(p) >= analyser.PageCount()) return std::nullopt;
        if (!analyser.PageTableBuilt()) {
            // Asked only of the pages a page inventory page covers: read them, not every page.
            std::vector<uint8_t> bytes(analyser.PageSize());
            analyser.ReadPage(p, bytes.data());
            return analyser.PageTypeName(bytes[0]);
        }
        const TMemTable& t = analyser.PageTable();
        if (static_cast<uint64_t>(p) >= t.EntryCount()) return std::nullopt;
        return analyser.PageTypeName(t.EntryType(static_cast<size_t>(p)));
    };
    // With no generator records given, every generator id goes unnamed.
    context.GeneratorOf = [gens](int64_t id) { return gens ? gens->NameOf(id) : std::nullopt; };
    context.FormatDate = CreationIsoText;
    context.Location = analyser.Store().LocationNote(page);
    return context;
}

TPageView DescribeFilePage(TAnalyser& analyser, int64_t page, const TRelationID20* gens) {
    std::vector<uint8_t> bytes(analyser.PageSize());
    // The page is decoded from a fresh copy read from the file, not from any buffered version of
    // it.
    analyser.ReadPage(page, bytes.data());
    return DescribePage(bytes, FilePageContext(analyser, page, gens));
}

} // namespace morvane
