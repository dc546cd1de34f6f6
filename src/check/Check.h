#pragma once
// A database checked page by page without the engine: every page the structures use is read once,
// in file order, and what the pages say of each other is held to what the others say back. It
// never writes.
//
//  what is held to what
//   page inventory    the pages the structures use are marked allocated; allocated pages hold
//                     a page (type 0 is none) and are used by something
//   pointer pages     RDB$PAGES names each relation's pointer pages by sequence; each is of its
//                     relation and sequence, the chain's next pages follow the sequences and only
//                     the last is marked last; each slot is a data page of the relation with the
//                     slot's sequence and the slot's fill flags; no data page is listed twice,
//                     none is left out (an orphan)
//   data pages        the slot array lies inside the page, records neither leave the page nor
//                     overlap, their headers read, older versions and next pieces name records
//                     of the same relation that are there and are marked as such
//   indices           each index's top page is a B-tree page of its relation and index; each
//                     child one level below its parent, siblings name each other both ways,
//                     keys ascend within a page and from a page to its right sibling
//   transactions      the inventory pages chain in sequence and cover the next transaction; the
//                     header's oldest transactions are not above the next one
//   blobs             blob pages carry the sequence and first page of the blob that lists them
//   generators        generator pages' sequences run from 0 without a gap or a repeat

#include "core/uBaseTools.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

enum class TSeverity : uint8_t { Error, Warning };
const char* SeverityName(TSeverity severity);

struct TFinding {
    int64_t Page = 0;
    TSeverity Severity = TSeverity::Error;
    std::string
        Area; // "inventory", "pointer", "data", "index", "transactions", "blob", "generators", "header"
    std::string Text;
};

struct TCheckResult {
    std::vector<TFinding> Findings; // by page, then as found
    int64_t PagesRead = 0;
    int64_t RecordsRead = 0;
    int64_t Unlisted = 0; // findings past the first 100,000, counted only
    int64_t EncryptedPages = 0; // pages whose body the database's crypt plugin encrypted
};

// progress: pages done of the pages to read, now and then; may be empty.
TCheckResult CheckDatabase(TAnalyser& analyser, const std::function<void(int64_t, int64_t)>& progress = {});

class TChecker;
// The check in two steps, for callers that read the pages anyway: each page as it is read (an
// opening's scan can hand them on), then the rest once all are seen.
class TPageChecker {
  public:
    TPageChecker();
    ~TPageChecker();
    TPageChecker(const TPageChecker&) = delete;
    TPageChecker& operator=(const TPageChecker&) = delete;
    void Visit(const TAnalyser& analyser, int64_t page, const uint8_t* bytes);
    TCheckResult Finish(TAnalyser& analyser);

  private:
    std::unique_ptr<TChecker> FChecker;
};

// "263 pages read, 3906 records: 1 error, 2 warnings", or ": nothing found".
std::string CheckSummary(const TCheckResult& result);

// The findings as JSON: {"pages": n, "unlisted": n, "findings": [{"page":, "severity":, "area":,
// "text":}, ...]}.
std::string FindingsJson(const TCheckResult& result);

} // namespace morvane
