#include "core/FilePages.h"

#include "pages/HeaderPage.h"

namespace morvane {

TPageContext FilePageContext(TAnalyser& analyser, int64_t page, const TRelationID20* gens) {
    const TMemTable& table = analyser.PageTable();
    TPageContext context;
    context.Version = analyser.Version();
    context.PageNumber = page;
    if (page >= 0 && static_cast<uint64_t>(page) < table.EntryCount())
        context.TypeSequence = table.TypeSequence(table.EntryType(static_cast<size_t>(page)), page);
    context.PageTypeOf = [&analyser](int64_t p) -> std::optional<std::string> {
        const TMemTable& t = analyser.PageTable();
        if (p < 0 || static_cast<uint64_t>(p) >= t.EntryCount()) return std::nullopt;
        return analyser.PageTypeName(t.EntryType(static_cast<size_t>(p)));
    };
    context.GeneratorOf = [gens](int64_t id) { return gens ? gens->NameOf(id) : std::nullopt; };
    context.FormatDate = CreationIsoText;
    context.Location = analyser.Store().LocationNote(page);
    return context;
}

TPageView DescribeFilePage(TAnalyser& analyser, int64_t page, const TRelationID20* gens) {
    std::vector<uint8_t> bytes(analyser.PageSize());
    analyser.ReadPage(page, bytes.data());
    return DescribePage(bytes, FilePageContext(analyser, page, gens));
}

} // namespace morvane
