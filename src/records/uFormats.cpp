/*
 * Collects, for one relation, its stored format numbers and each format's field descriptors,
 * copied from a format catalog and capped at kMaxDescriptors per format. FNumbers and FDescriptors
 * are filled in step, so index i of each describes the same format.
 */
#include "records/uFormats.h"

#include "platform/Errors.h"
#include "records/RecordFormats.h"

#include <algorithm>

namespace morvane {

TFieldFormat::TFieldFormat(TBaseFile& file, int32_t relation) {
    TAnalyser* analyser = file.Analyser();
    // Needs an open database; the page source, index and catalog exist only for this load, and the
    // descriptors are copied out of them.
    if (!analyser) throw EError("No database is open.");
    TPageSource pages(*analyser);
    const TRelationPageIndex index(*analyser);
    TFormatCatalog catalog(pages, index);
    Load(catalog, relation);
}

TFieldFormat::TFieldFormat(TFormatCatalog& catalog, int32_t relation) {
    Load(catalog, relation);
}

void TFieldFormat::Load(TFormatCatalog& catalog, int32_t relation) {
    const std::map<int, const TRecordFormat*>& formats = catalog.Formats(relation);
    FNumbers = catalog.FormatNumbers(relation);
    for (const int number : FNumbers) {
        std::vector<TFieldDescriptor> descriptors;
        const auto format = formats.find(number);
        // A number the catalog lists without a readable format still gets an entry, an empty list,
        // so the two vectors stay aligned.
        if (format != formats.end()) {
            const auto& raw = format->second->Raw;
            descriptors.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(raw.size(), kMaxDescriptors)));
        }
        FDescriptors.push_back(std::move(descriptors));
    }
}

} // namespace morvane
