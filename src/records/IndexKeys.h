#pragma once
// A relation's indices hold, for each of its records, the key the engine made of the record's
// values when it wrote them. A byte changed inside a value since (flipped on the disk, in
// memory, by a bad copy) mostly leaves a value that is still a valid one, which nothing else
// can tell: its key is then no longer the one its index holds for the record. The keys are made
// here for the indices whose keys this program knows how to make: of one segment or of several,
// each a number (small, 32- or 64-bit, scaled or not, float or double), a date, a time, a
// timestamp, a boolean, or text without a collation's sort key; in files of ODS 10 and of
// Firebird's ODS 11 on.

#include "records/RecordFormats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

class TPageSource;

// The engine's key of one value for an index of one segment (ODS 11 on), as its pages hold it;
// nothing where this program does not make keys of that key type and field.
std::optional<std::vector<uint8_t>> SingleSegmentKey(uint16_t keyType, bool descending, const TFieldDesc& field,
                                                     const uint8_t* record, size_t size, bool isNull);

// One segment of an index: the field, and the key type the index root gives it.
struct TKeyPart {
    uint16_t Field = 0;
    uint16_t KeyType = 0;
};

// The engine's key of a record for an index of any number of segments (ODS 11 on); nothing where
// a segment's key cannot be made, or its field is not one of the format's. The lowest 64-bit
// number's magnitude is not a 64-bit number: an engine keys it by its own digits or, as the
// engine on Linux x86-64 is seen to, as zero (lowestAsZero), as its compiler made it.
std::optional<std::vector<uint8_t>> RecordKey(const std::vector<TKeyPart>& parts, bool descending,
                                              const TRecordFormat& format, const std::vector<uint8_t>& data,
                                              bool lowestAsZero);

class TIndexKeys {
  public:
    // The relation's indices whose keys can be made, with the keys their leaf levels hold by
    // record number; an index whose pages cannot be walked whole is left out. Memory holds at most
    // memoryEntries entries of each index (0: as many as 32 MB holds, shared among the indices);
    // a longer index waits on disk in sorted runs, merged as its records are asked for.
    explicit TIndexKeys(TPageSource& pages, int32_t relation, int64_t indexRoot, size_t memoryEntries = 0);
    ~TIndexKeys();
    TIndexKeys(TIndexKeys&&) noexcept;
    TIndexKeys& operator=(TIndexKeys&&) noexcept;
    bool Empty() const { return FIndices.empty(); }

    // The index (a position among those kept) whose key for the record is not the one its values
    // make, or -1: every index holding the record holds its key, or none holds it. An index
    // waiting on disk is read forward only: records asked for in the order of their numbers (as a
    // relation's pages give them) are all held to it; one that comes back to a number passed is
    // not held to it.
    int Mismatch(int64_t recordNumber, const TRecordFormat& format, const std::vector<uint8_t>& data);
    // Whether an index's keys and the rows agree well enough to believe it where they do not:
    // keys this program made wrong would disagree with nearly every row.
    bool Trusted(int index) const;
    // "index 0" for a report.
    std::string Name(int index) const;
    // The fields of the index's segments, in their order.
    std::vector<uint16_t> Fields(int index) const;
    size_t Count() const { return FIndices.size(); }
    // Rows whose key the index holds, and rows whose key it does not, so far.
    int64_t Matched(int index) const { return FIndices[size_t(index)].Matched; }
    int64_t Mismatched(int index) const { return FIndices[size_t(index)].Mismatched; }
    // Why an index that could have been held to the rows is not (its entries could not be set
    // aside on disk); each said once, then forgotten.
    std::vector<std::string> TakeProblems() { return std::exchange(FProblems, {}); }

  private:
    struct TRuns;
    struct TIndex {
        int Id = 0;
        std::vector<TKeyPart> Parts;
        bool Descending = false;
        // Record number << 24 | 24 bits of the key's hash, sorted: all of them, or those of the
        // record asked for last when they wait on disk.
        std::vector<uint64_t> Entries;
        std::unique_ptr<TRuns> Runs; // the entries on disk
        bool Failed = false;         // reading them back failed: no longer asked
        int64_t Matched = 0, Mismatched = 0;
        size_t Cursor = 0; // where the last record's entries began
        // The first entry not below low.
        size_t Seek(uint64_t low);
        // The entries of one record, [first, last): false when none can be known.
        bool Find(uint64_t low, uint64_t high, std::vector<uint64_t>::const_iterator& first,
                  std::vector<uint64_t>::const_iterator& last);
    };
    std::vector<TIndex> FIndices;
    std::vector<std::string> FProblems;
    // ODS 10 keys a NULL in a way of its own (a number's as eight bytes of ones): a row holding
    // one in an index's fields is not held to that index.
    bool FOldNulls = false;
};

} // namespace morvane
