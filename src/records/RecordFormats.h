#pragma once
// The stored formats of relations: RDB$FORMATS (relation 8) names, for each relation and format
// number, a blob of field descriptors. Older versions store the descriptors alone; from ODS 12 on
// a count comes first and, after the descriptors, the defaults of fields added later.
//
//  FORMAT RECORD (decoded)      DESCRIPTOR BLOB, ODS 12 on          up to ODS 11
//   4  2  relation id            0  2  field count n                 12-byte descriptors,
//   6  2  format number          2  12 x n descriptors                as many as fit (16-byte
//                                                                    from InterBase 13)
//   8  8  descriptor blob id     then 2 default count, and per default:
//                                  2 field id, 12 its descriptor, the value's bytes

#include "records/BlobReader.h"
#include "records/Values.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace morvane {

struct TStoredDefault {
    TFieldDesc Desc; // its offset is 0: the value's bytes are Value
    std::vector<uint8_t> Value;
};

struct TRecordFormat {
    std::vector<TFieldDesc> Fields;           // index: field id
    std::vector<std::array<uint8_t, 12>> Raw; // the descriptors, in the 12-byte form
    std::map<int, TStoredDefault> Defaults;   // by field id
};

// Fields laid out as the engine lays out a record: the null flags first (a bit per field,
// rounded up to whole 32-bit words), then each field in turn at its alignment. Fields not used
// (type 0) take a null flag and no room. Returns the fields with their offsets set.
std::vector<TFieldDesc> LayOutFields(std::vector<TFieldDesc> fields, const TOdsVersion& version);

// Reads a descriptor blob as the version stores it; false when it holds nothing usable.
bool ParseFormatBlob(const std::string& blob, const TOdsVersion& version, TRecordFormat& format);

// Every format record, read once, and each relation's formats read on request.
class TFormatCatalog {
  public:
    TFormatCatalog(TPageSource& pages, const TRelationPageIndex& index);

    // The relation's formats by number. Each descriptor blob is read and kept once, however many
    // format records name it.
    const std::map<int, const TRecordFormat*>& Formats(int32_t relation);
    // The number of every format record of the relation, in the order they are stored, those
    // whose descriptors cannot be read among them.
    std::vector<int> FormatNumbers(int32_t relation) const;
    // Format records or blobs that could not be read.
    const std::vector<std::string>& Problems() const { return FProblems; }

  private:
    struct TEntry {
        int Number;
        uint16_t BlobRelation;
        uint64_t BlobRecord;
    };
    TPageSource& FPages;
    const TRelationPageIndex& FIndex;
    std::map<int32_t, std::vector<TEntry>> FEntries;
    std::map<int32_t, std::map<int, const TRecordFormat*>> FFormats;
    std::map<std::pair<uint16_t, uint64_t>, TRecordFormat> FBlobs;
    std::vector<std::string> FProblems;
};

} // namespace morvane
