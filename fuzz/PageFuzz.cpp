// Every page decoder, as the editors and the page command use them. Input: a version selector
// byte, a page size selector byte, then the page's bytes (cut or padded with zeros to the size).
// Every decoded value must name bytes inside the page.

#include "FuzzSupport.h"

#include "pages/PageDescription.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace morvane;

namespace {

// Empty spans are exempt; any other must lie within the page.
void CheckSpan(const TSpan& span, int64_t pageSize, const std::string& what) {
    if (span.Empty()) return;
    // Comparing Length with pageSize - Offset avoids the overflow that Offset + Length could
    // cause.
    if (span.Offset >= 0 && span.Offset <= pageSize && span.Length <= pageSize - span.Offset) return;
    std::fprintf(stderr, "%s names bytes %lld to %lld of a page of %lld\n", what.c_str(),
                 static_cast<long long>(span.Offset), static_cast<long long>(span.Offset + span.Length),
                 static_cast<long long>(pageSize));
    // Aborting makes the fuzzer keep this input as a failure.
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int pageSize = fuzz::PageSizeFor(data[1]);
    // The page is cut to the selected size, then padded with zeros below.
    std::vector<uint8_t> page(data + 2, data + 2 + std::min<size_t>(size - 2, static_cast<size_t>(pageSize)));
    page.resize(static_cast<size_t>(pageSize), 0);

    TPageContext context;
    context.Version = fuzz::VersionFor(data[0], pageSize);
    // The page size selector's upper five bits give the page number, e.g. 0x29 gives 5.
    context.PageNumber = data[1] >> 3;
    // The version selector's high nibble gives a type sequence from 1 to 16.
    context.TypeSequence = 1 + (data[0] >> 4);
    // Pages 0 to 4999 get a type, so decoders meet both named and unknown targets.
    context.PageTypeOf = [](int64_t p) -> std::optional<std::string> {
        if (p < 0 || p >= 5000) return std::nullopt;
        return p % 7 == 0 ? "Data page" : "Pointer page";
    };
    // Only ids divisible by 3 are named, e.g. id 9 gives GEN_9, 1, true.
    context.GeneratorOf = [](int64_t id) -> std::optional<TGeneratorName> {
        if (id % 3 != 0) return std::nullopt;
        return TGeneratorName{"GEN_" + std::to_string(id), static_cast<uint16_t>(id % 2), id % 9 == 0};
    };
    // A decoder may throw on a bad page; only a span outside the page fails the run.
    try {
        const TPageView view = DescribePage(page, context);
        for (const TFieldRow& f : view.Fields) {
            CheckSpan(f.Span, pageSize, "field " + f.Name);
            CheckSpan(f.Extra, pageSize, "field " + f.Name);
        }
        for (const TDecodedGrid& g : view.Grids) {
            // Every grid row must come with exactly one span.
            if (g.Spans.size() != g.Rows.size()) std::abort();
            for (const TSpan& s : g.Spans)
                CheckSpan(s, pageSize, "a row of grid " + g.Name);
            for (const auto& cells : g.CellSpans)
                for (const TSpan& s : cells)
                    CheckSpan(s, pageSize, "a cell of grid " + g.Name);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
