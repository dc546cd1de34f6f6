#pragma once
// Any page decoded the way its editor shows it, as named fields and grids (see PageView.h), for
// the command line and for whatever else wants a page as text. The page kinds' own files do the
// decoding; this file picks the kind and adds the common page header.

#include "core/OdsVersion.h"
#include "core/uODS.h"
#include "pages/GeneratorPage.h"
#include "pages/HeaderPage.h"
#include "pages/PageView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// What decoding a page needs beyond its bytes.
struct TPageContext {
    TOdsVersion Version;
    int64_t PageNumber = 0;
    // The page's place among the pages of its type, 1 for the first (inventory pages).
    int32_t TypeSequence = 1;
    // The type name of a page in the page table; nothing past the table's end.
    std::function<std::optional<std::string>(int64_t page)> PageTypeOf;
    // The record of a generator id; nothing when there is none.
    std::function<std::optional<TGeneratorName>(int64_t id)> GeneratorOf;
    TDateFormatter FormatDate;
    // Where the page was read from when that is not the one file of a database; said first.
    std::string Location;
};

// The six fields of the common page header, labelled and valued as the version stores them:
// from ODS 12 on the checksum and write-ahead-log words are reserved bytes, an SCN and the
// page's own number (both unsigned).
std::array<std::string, 6> CommonHeaderTexts(const TPageHeader& header, const TOdsVersion& version);
std::array<TFieldRow, 6> CommonHeaderRows(const uint8_t* page, size_t size, const TOdsVersion& version);
// Where field i of the common page header lies: type, flags, checksum, generation, the two words.
TSpan CommonHeaderSpan(int i);

// The page decoded by its type byte: the common header's fields first, then the page kind's
// fields and grids. Kinds without a decoder (and every page of a version whose layouts are not
// known) give the common header and a note.
TPageView DescribePage(const std::vector<uint8_t>& page, const TPageContext& context);

} // namespace morvane
