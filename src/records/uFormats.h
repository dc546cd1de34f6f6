#pragma once
// The stored record formats of one relation, as lists of their 12-byte field descriptors, read
// from the format records of relation 8 and their descriptor blobs, straight from the file (as
// stored, without unsaved edits). A format whose descriptors cannot be read has an empty list.

#include "core/uBaseTools.h"

#include <array>
#include <cstdint>
#include <vector>

namespace morvane {

class TFormatCatalog;
using TFieldDescriptor = std::array<uint8_t, 12>;

class TFieldFormat {
  public:
    static constexpr int32_t kFormatRelation = 8;
    static constexpr size_t kMaxDescriptors = 1024;

    TFieldFormat(TBaseFile& file, int32_t relation);
    // From formats already read.
    TFieldFormat(TFormatCatalog& catalog, int32_t relation);

    size_t FormatCount() const { return FNumbers.size(); }
    size_t FieldCount(size_t format) const { return FDescriptors.at(format).size(); }
    const TFieldDescriptor& GetDescriptor(size_t format, size_t field) const {
        return FDescriptors.at(format).at(field);
    }
    int16_t FormatNumber(size_t format) const { return static_cast<int16_t>(FNumbers.at(format)); }

  private:
    void Load(TFormatCatalog& catalog, int32_t relation);

    std::vector<int> FNumbers;
    std::vector<std::vector<TFieldDescriptor>> FDescriptors;
};

} // namespace morvane
