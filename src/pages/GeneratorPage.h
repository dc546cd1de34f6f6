#pragma once
// The generator page: one value slot per generator after a 32-byte head.
//
//  OFFSET  WIDTH   MEANING
//   0       16     common page header
//  16        4     sequence number of this generator page (signed)
//  20       12     not read (from ODS 12: 4, with the values from 24; 12.0 files written by a
//                  32-bit build that aligned 64-bit numbers to 4 bytes: none, values from 20)
//  32     C x W    values: slot r holds generator F + r
//
// W is 4 (signed 32-bit) up to ODS 9 and 8 (signed 64-bit) from ODS 10; C = (page size - base)
// div W; F = C x sequence. Names come from the generator records, found by the generator's id.

#include "core/OdsVersion.h"
#include "pages/PageView.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// A generator's record as the generator page shows it.
struct TGeneratorName {
    std::string Name;
    uint16_t SystemFlag = 0;
    bool Unreadable = false;
};

inline constexpr TFieldLayout kGenSequence{16, 4, "Sequence"};

struct TGeneratorLayout {
    int Base = 32; // offset of slot 0: 24 on Firebird 3 files
    int ValueWidth = 8;
    int64_t Slots = 0;
    int64_t FirstId = 0;
    TSpan SlotSpan(int64_t row) const { return {Base + row * ValueWidth, ValueWidth}; }
    // The row whose value holds the byte; -1 for the head.
    int64_t RowAt(int64_t byte) const { return byte < Base ? -1 : (byte - Base) / ValueWidth; }
};

TGeneratorLayout GeneratorLayout(const TOdsVersion& version, int pageSize, int32_t sequence);
// The value of row r, read from the page; nothing when the slot lies outside the page.
std::optional<int64_t> GeneratorValue(TMemoryStream& page, const TGeneratorLayout& layout, int64_t row);

// The grid's texts of generator id (0 is the count) by its record, as the editor shows them.
std::string GeneratorNameText(int64_t id, const std::optional<TGeneratorName>& record);
std::string GeneratorSystemText(int64_t id, const std::optional<TGeneratorName>& record);
// The whole page as the editor shows it; generatorOf gives the record of an id.
TPageView DescribeGeneratorPage(const std::vector<uint8_t>& page, const TOdsVersion& version,
                                const std::function<std::optional<TGeneratorName>(int64_t)>& generatorOf);

} // namespace morvane
