/*
 * Decodes a generator page into the editor's grid. GeneratorLayout derives the slot base, width,
 * count and first generator id from the version, page size and page sequence. GeneratorValue reads
 * one slot. The two text helpers turn an optional generator record into the Name and Is System
 * cells. DescribeGeneratorPage ties them together, adding one row per slot and asking generatorOf
 * for each positive id.
 */
#include "pages/GeneratorPage.h"

#include "core/ByteReader.h"
#include "core/uODS.h"

namespace morvane {

TGeneratorLayout GeneratorLayout(const TOdsVersion& version, int pageSize, int32_t sequence) {
    TGeneratorLayout l;
    l.ValueWidth = version.GeneratorValueWidth();
    l.Base = version.GeneratorBase();
    // For example, a 4096-byte page with base 32 and width 8 holds (4096 - 32) / 8 = 508 slots,
    // and sequence 2 makes the first id 1016. A page no larger than the base gives no slots.
    l.Slots = pageSize > l.Base ? (pageSize - l.Base) / l.ValueWidth : 0;
    l.FirstId = l.Slots * sequence;
    // A negative product, which comes from a negative sequence, starts the ids at 1.
    if (l.FirstId < 0) l.FirstId = 1;
    return l;
}

std::optional<int64_t> GeneratorValue(TMemoryStream& page, const TGeneratorLayout& layout, int64_t row) {
    const TByteReader r(page.Memory(), static_cast<size_t>(page.Size()));
    const int64_t offset = layout.SlotSpan(row).Offset;
    if (row < 0 || !r.Has(offset, layout.ValueWidth)) return std::nullopt;
    if (layout.ValueWidth == 4) return r.I32(offset);
    // The low word comes first. Casting the joined 64 bits to int64_t makes the value signed.
    return static_cast<int64_t>(uint64_t(r.U32(offset)) | uint64_t(r.U32(offset + 4)) << 32);
}

std::string GeneratorNameText(int64_t id, const std::optional<TGeneratorName>& record) {
    if (id == 0) return "Generators Count";
    if (!record || record->Name.empty())
        return record && record->Unreadable ? "N/A (unreadable record)" : "N/A";
    return record->Unreadable ? record->Name + " (unreadable record)" : record->Name;
}

std::string GeneratorSystemText(int64_t id, const std::optional<TGeneratorName>& record) {
    if (id == 0 || !record || record->Name.empty()) return "N/A";
    return record->SystemFlag == 1 ? "Yes" : "No";
}

TPageView DescribeGeneratorPage(const std::vector<uint8_t>& bytes, const TOdsVersion& version,
                                const std::function<std::optional<TGeneratorName>(int64_t)>& generatorOf) {
    const TByteReader r(bytes);
    const auto sequence = static_cast<int32_t>(r.GetOr<uint32_t>(kGenSequence.Offset, 0));
    const TGeneratorLayout layout = GeneratorLayout(version, static_cast<int>(bytes.size()), sequence);
    TMemoryStream page(bytes);
    TPageView view;
    view.Field(kGenSequence, std::to_string(sequence));
    TDecodedGrid grid;
    grid.Name = "Generators";
    grid.Columns = {"Gen ID", "Name", "Value", "Is System"};
    for (int64_t row = 0; row < layout.Slots; ++row) {
        const int64_t id = layout.FirstId + row;
        // Ids of 0 and below, and an empty generatorOf, get no record.
        const auto record = id > 0 && generatorOf ? generatorOf(id) : std::nullopt;
        // A slot outside the page leaves the Value cell empty.
        const auto value = GeneratorValue(page, layout, row);
        grid.Add({std::to_string(id), GeneratorNameText(id, record), value ? std::to_string(*value) : "",
                  GeneratorSystemText(id, record)},
                 layout.SlotSpan(row));
    }
    view.Grids.push_back(std::move(grid));
    return view;
}

} // namespace morvane
