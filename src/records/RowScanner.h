#pragma once
// The rows of a relation, page by page in file order: by default the version of each row that a
// committed transaction wrote last (the transaction inventory says which committed); on request
// every stored version, deleted rows and uncommitted ones too.

#include "records/RecordReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

enum TTransactionState : int { tsActive = 0, tsLimbo = 1, tsDead = 2, tsCommitted = 3 };
const char* TransactionStateName(int state);

// The states of the transactions, from the transaction inventory pages taken in their chain order.
class TTransactionStates {
  public:
    explicit TTransactionStates(TPageSource& pages);
    // Every transaction committed: how the engine reads RDB$PAGES, before it knows where the
    // transaction inventory is.
    TTransactionStates() = default;
    // A transaction the inventory does not reach counts as committed.
    int State(uint64_t transaction) const;
    // Why the inventory could not be read whole (then every version it misses counts as committed).
    const std::string& Problem() const { return FProblem; }

  private:
    std::vector<uint8_t> FStates; // two bits a transaction, four a byte
    std::string FProblem;
};

enum class TRowKind { Current, OldVersion, Deleted, Fragment };
const char* RowKindName(TRowKind kind);

struct TRowVersion {
    int64_t Page = 0;
    int Line = 0;
    uint64_t Transaction = 0;
    int State = tsCommitted;
    TRowKind Kind = TRowKind::Current;
    const TStoredRecord* Record = nullptr; // no data for a deleted row
    int CarvedAt = -1; // a record found by its header where no slot names it: its offset (Line is -1)
    bool Unreached = false; // on a data page none of the relation's pointer pages lists
    // The record's number, as indices name it, for a current version read through its slot; -1
    // for the others.
    int64_t RecordNumber = -1;
};

// Finding records on pages whose slot array is damaged: by their headers, each a record of one of
// the relation's formats whose packed bytes make exactly that format's length.
struct TCarving {
    std::map<int, size_t> RecordLengths; // by format number
};

struct TScanReport {
    int64_t Stored = 0;      // records of every kind in the relation's slots: versions, pieces, blobs
    int64_t Records = 0;     // primary record versions looked at
    int64_t Rows = 0;        // versions handed on
    int64_t Blobs = 0;       // blob records passed over (their rows show them)
    int64_t Deleted = 0;     // rows whose committed version deletes them
    int64_t Uncommitted = 0; // rows that no committed transaction wrote
    int64_t Carved = 0;      // records found on damaged pages where no slot names them
    int64_t EncryptedPages = 0; // data pages of the relation that could not be read without the key
    // How the data pages were found when not through the relation's pointer pages; said, not a
    // problem of any record.
    std::string Fallback;
    int64_t ProblemCount = 0;
    // The first of the problems, "page 12, slot 3: why": a ruined table lists a few thousand,
    // not one per record.
    std::vector<std::string> Problems;
    static constexpr size_t kListed = 1000;
    void AddProblem(std::string what) {
        ++ProblemCount;
        if (Problems.size() < kListed) Problems.push_back(std::move(what));
    }
};

class TRowScanner {
  public:
    TRowScanner(TPageSource& pages, const TTransactionStates& states, int32_t relation, bool allVersions);
    void Run(const std::function<void(const TRowVersion&)>& emit, TScanReport& report);
    // Pages whose slot array is damaged are searched for the records it lost.
    void Carve(TCarving carving) { FCarving = std::move(carving); }
    // Reads these data pages instead of those the structure gives the relation.
    void ReadPages(std::vector<int64_t> pages) { FGivenPages = std::move(pages); }

  private:
    void FindSharedSlots(const std::vector<uint8_t>& page, int slots);
    void Row(int64_t page, int line, const std::function<void(const TRowVersion&)>& emit,
             TScanReport& report);
    // The versions of the row whose current record is in FNewer, from the current one back.
    void Versions(int64_t page, int line, int carvedAt, const std::function<void(const TRowVersion&)>& emit,
                  TScanReport& report);
    // held: the bytes the slots' readable records hold (SlotsDamaged), which are not searched.
    void CarvePage(int64_t page, int lines, std::vector<std::pair<int64_t, int64_t>> held,
                   const std::function<void(const TRowVersion&)>& emit, TScanReport& report);
    int64_t CarvableLength(const std::vector<uint8_t>& bytes, int64_t at) const;
    bool SlotsDamaged(const std::vector<uint8_t>& bytes, int lines,
                      std::vector<std::pair<int64_t, int64_t>>& held) const;

    TPageSource& FPages;
    const TTransactionStates& FStates;
    int32_t FRelation;
    bool FAll;
    TRecordReader FReader;
    TStoredRecord FNewer, FOlder;
    std::vector<uint64_t> FSlotKeys; // the page's slots: offset, length, line
    std::vector<int> FFirstSlot;     // by line: the first slot naming the same bytes
    std::optional<TCarving> FCarving;
    std::optional<std::vector<int64_t>> FGivenPages;
    bool FUnreached = false; // the page being read is one the structure does not reach
    int64_t FFirstRecord = 0; // the record number of the page being read's slot 0
    int64_t FRecordsPerPage = 0;
};

} // namespace morvane
