#pragma once
// The generator records of relation 20, read once at open: each generator's name, id and system
// flag, found again by the generator's id.

#include "core/ByteReader.h"
#include "core/uBaseTools.h"
#include "pages/GeneratorPage.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvane {

using TShortGenEntry = std::array<uint8_t, 40>;
using TLongGenEntry = std::array<uint8_t, 76>;

// One generator record as read from its slot.
struct TGeneratorRecord {
    std::string Name; // without its padding
    int32_t Id = -1;  // -1 when the record does not reach its id
    uint16_t SystemFlag = 0;
    int32_t Page = 0;
    int32_t Slot = 0;
    bool Unreadable = false;      // the record is damaged: what could be read is kept
    std::vector<uint8_t> Decoded; // the first bytes of the unpacked record, up to the system flag
};

class TRelationID20 {
  public:
    // Short: 32-byte names; Long: InterBase's 68-byte names; Wide: 252-byte names (ODS 13).
    enum class TForm { Short, Long, Wide };
    static constexpr int32_t kRelationId = 20;

    explicit TRelationID20(TBaseFile& file);

    // The records in page and slot order: live primary versions only (no blob, deleted, old or
    // fragment records). Entry i as its form lays it out; past the last, all zero.
    TShortGenEntry ShortEntryAt(int32_t i) const;
    TLongGenEntry LongEntryAt(int32_t i) const;
    int32_t Count() const { return static_cast<int32_t>(FRecords.size()); }
    TForm Form() const { return FForm; }
    std::string NameAt(int32_t i) const;
    uint16_t SystemFlagAt(int32_t i) const;
    const std::vector<TGeneratorRecord>& Records() const { return FRecords; }

    // The record of generator id, or nullptr.
    const TGeneratorRecord* FindById(int64_t id) const;
    // The same, as the generator page shows it.
    std::optional<TGeneratorName> NameOf(int64_t id) const;
    // One line for each record that could not be read whole ("page 12, slot 3: ...").
    const std::vector<std::string>& Problems() const { return FProblems; }

  private:
    void Build(TBaseFile& file);
    void ReadSlot(const TByteReader& page, int32_t pageNumber, int32_t slot, const TOdsVersion& version);

    TForm FForm = TForm::Short;
    TGeneratorRecordLayout FLayout;
    std::vector<TGeneratorRecord> FRecords;
    std::unordered_map<int32_t, size_t> FById;
    std::vector<std::string> FProblems;
};

// The values the generator pages hold, by generator id, read straight from the file.
std::map<int64_t, int64_t> ReadGeneratorValues(TAnalyser& analyser);

} // namespace morvane
