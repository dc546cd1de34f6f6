// Opening a file: the header check, the page scan into the page table, the table's views and
// lookups, the generator records read at open, each page as the page command prints it, and the
// check of the whole file. The input is the whole file.

#include "FuzzSupport.h"

#include "check/Check.h"
#include "core/FilePages.h"
#include "core/uBaseTools.h"
#include "core/uRelationID.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

using namespace morvane;

namespace {

void UseTable(TAnalyser& a) {
    TMemTable& t = a.PageTable();
    const size_t rows = std::min<size_t>(a.VisibleCount(), 4096);
    for (size_t r = 0; r < rows; ++r)
        for (int column = 0; column < 3; ++column)
            a.GetCellText(column, r);
    for (uint8_t column : {1, 2, 0})
        a.SetSortColumn(column);
    for (int code : {5, 0, 11, 5, 0})
        a.ToggleTypeFilter(code);
    for (size_t i = 0; i < t.RelationCount(); ++i) {
        const int32_t relation = t.RelationAt(i);
        const int32_t pages = t.CountRelationPages(relation);
        for (int32_t k = -1; k <= std::min(pages, 64); ++k)
            t.RelationPageAt(relation, k);
        if (i == 0) a.SetRelationFilter(relation);
        t.RelationString(i);
    }
    a.SetRelationFilter(-1);
    for (int64_t p : {int64_t(-1), int64_t(0), static_cast<int64_t>(t.EntryCount())})
        t.TypeSequence(2, p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::TFuzzFile file("open");
    file.Write(data, size);
    TBaseFile base;
    base.ReadOnly = true;
    TAnalyser* analyser = nullptr;
    try {
        // An unrecognised header is answered as the page size dialog would answer it.
        analyser = base.Open(file.Path(), {}, [] { return std::optional<int>(1024); });
    } catch (const std::exception&) {
        return 0; // refused with a message: what a bad file should get
    }
    if (!analyser) return 0;
    try {
        UseTable(*analyser);
        const TRelationID20 generators(base);
        for (int32_t i = 0; i <= generators.Count(); ++i) {
            generators.NameAt(i);
            generators.ShortEntryAt(i);
            generators.LongEntryAt(i);
        }
        ReadGeneratorValues(*analyser);
        const auto pages = std::min<int64_t>(static_cast<int64_t>(analyser->PageCount()), 64);
        for (int64_t p = 0; p < pages; ++p)
            DescribeFilePage(*analyser, p, &generators);
    } catch (const std::exception&) {
    }
    try {
        const TCheckResult result = CheckDatabase(*analyser);
        FindingsJson(result);
    } catch (const std::exception&) {
    }
    return 0;
}
