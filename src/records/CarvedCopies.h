#pragma once
// A page whose slot array is damaged is searched for records no slot names any more. Among them
// may be the bytes an older copy of a row left in the page's free space when the row was updated
// or moved: a whole record, by its header and length, but not a row of the table. Its key tells
// it: a row read through its slot has that key, or another carved record with it was written by
// a later transaction. And bytes that only look like a record give themselves away by text of
// NUL or control bytes in a column where no row read through its slot holds any.

#include "records/Extractor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

class TCarvedCopies {
  public:
    // keyNames: the columns of the relation's primary key (or else of a unique one); none found
    // among the columns, or none given, and the whole row is its key.
    TCarvedCopies(const std::vector<TExtractColumn>& columns, const std::vector<std::string>& keyNames);

    // A row in the order the scan gives them: one read through its slot has its key kept, a
    // carved one is held for Judge.
    void Add(const TRowVersion& version, const TExtractedRow& row);
    // Whether Add keeps the keys of rows read through their slots. They are needed only when a
    // record is carved: a reading that does not keep them (eight bytes a row, however long the
    // relation) gives them afterwards, when Carved says a record was, by Add-ing those rows again.
    void KeepSlotKeys(bool keep) { FKeepSlotKeys = keep; }
    bool Carved() const { return !FCarved.empty(); }
    // For each carved row, in the order added: why it is a copy, or no record at all, not a row
    // of its own; empty when it is a row. Of carved rows sharing a key no slot has, the one of the
    // latest transaction is the row.
    std::vector<std::string> Judge();
    bool ByWholeRow() const { return FWholeRow; }

  private:
    struct TCarved {
        uint64_t Key = 0;
        uint64_t Transaction = 0;
        bool Keyed = false; // false: a unique key holding a NULL, which may repeat
        std::string Text;   // the key as a report says it
        std::vector<size_t> Control; // the text columns holding NUL or control bytes
    };
    static bool HasControl(std::string_view text);
    uint64_t KeyHash(const TExtractedRow& row, bool& nullInKey) const;
    std::string KeyText(const TExtractedRow& row) const;

    std::vector<size_t> FKey; // column indices
    std::vector<std::string> FNames;
    bool FWholeRow = false;
    bool FKeepSlotKeys = true;
    std::vector<uint64_t> FSlotKeys; // hashed: eight bytes a row
    std::vector<bool> FSlotControl;  // by column: a row read through its slot holds control bytes there
    std::vector<std::string> FColumnNames;
    std::vector<TCarved> FCarved;
};

} // namespace morvane
