#pragma once
// The repair commands as plans: the pages a repair writes and the bytes it puts there, settled
// before anything is written, so that the same plan is shown (a dry run, a confirmation) and then
// carried out. Every write goes through the file's page buffers, and so through its journal.

#include "core/uBaseTools.h"
#include "pages/StructurePages.h"
#include "repair/Journal.h"

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::repair {

// What a repair changes, page by page:
//   page 7: 3 bytes change
//     offset 16: 05 00 00 -> 07 00 01
// one line for each run of at most 16 neighbouring changed bytes, offsets within the page.
// Lines past maxLines are counted, not written.
class TChangeReport {
  public:
    explicit TChangeReport(std::ostream& out, size_t maxLines = std::numeric_limits<size_t>::max());
    // old: the bytes the page holds now (fewer than a page where the file ends); now: the bytes
    // it will hold; both from offset base of the page.
    void Page(int64_t page, const uint8_t* old, size_t oldLength, const uint8_t* now, size_t newLength,
              int64_t base = 0);
    void Line(const std::string& text);
    // Says how many lines were left out, if any.
    void Finish();
    int64_t BytesChanged() const { return FBytesChanged; }
    int64_t PagesChanged() const { return FPagesChanged; }

  private:
    std::ostream& FOut;
    size_t FMaxLines;
    size_t FLines = 0;
    int64_t FBytesChanged = 0;
    int64_t FPagesChanged = 0;
};

struct TPageWrite {
    int64_t Page = 0;
    int64_t OldLength = 0; // bytes of the page the file holds now: fewer than a page where it ends
    uint64_t OldCrc = 0;   // of those bytes: the write goes ahead only while they are still there
    std::shared_ptr<const std::vector<uint8_t>> New; // the whole page as it will be written
};

struct TRepairPlan {
    int32_t PageSize = 0;
    int64_t SizeBefore = 0;
    int64_t SizeAfter = 0;
    // Pages inside the file that change, in the order they are written.
    std::vector<TPageWrite> Writes;
    // A copy writes through the file's own page copy, which also grows the page table. The pages it
    // adds past the file's end, AddedFirst to AddedLast, each get the source's bytes.
    std::optional<int64_t> CopySource;
    std::shared_ptr<const std::vector<uint8_t>> CopyBytes;
    int64_t AddedFirst = 0, AddedLast = -1;
    // What is left as it is, and why.
    std::vector<std::string> Notes;

    int64_t PagesAdded() const { return AddedLast >= AddedFirst ? AddedLast - AddedFirst + 1 : 0; }
    bool ChangesNothing() const { return Writes.empty() && PagesAdded() == 0; }
};

// Copies page source (its open buffer's bytes, else the file's) over the pages first to last.
TRepairPlan PlanCopyPage(TBaseFile& file, int64_t source, int64_t first, int64_t last);
// Marks page as allocated or free in the page inventory page that covers it.
TRepairPlan PlanSetAllocated(TBaseFile& file, int64_t page, bool allocated);
// Rebuilds a pointer page's data page vector from the relation's data pages of its share, the
// count of slots following the vector; renumber first numbers the relation's data pages 0, 1, 2
// ... in the order of their sequences.
TRepairPlan PlanRebuildPointerPage(TBaseFile& file, int64_t page, bool renumber);

// Each changed page's bytes (the old ones read from the file now), the pages added, how the file
// grows, and the notes.
void DescribePlan(TBaseFile& file, const TRepairPlan& plan, TChangeReport& report);
// Writes the plan's pages. Before each, its bytes are held to the plan's: a page changed since
// stops the repair there, with the pages before it written.
void ApplyPlan(TBaseFile& file, const TRepairPlan& plan);

// The bytes renumbering data pages changes: the sequence (bytes 16 to 19) of each page, given
// with its sequence now, becomes its place in the list.
struct TSequencedDataPage {
    int64_t Page;
    int32_t Sequence;
};
void DescribeRenumber(const std::vector<TSequencedDataPage>& inOrder, TChangeReport& report);

// Undo of a journal: the database it names held to it, the pages whose old bytes are to go back.
struct TUndoPlan {
    TJournalFile Journal;
    std::vector<int64_t> Restore;
    int64_t SizeNow = 0;
};
// Raises, saying why, when the journal is damaged or the database has changed since.
TUndoPlan PlanUndo(const std::string& journalPath);
void DescribeUndo(const TUndoPlan& plan, TChangeReport& report);
// Holds the database to the journal again, then puts the old bytes back and cuts the file to its
// old size.
void ApplyUndo(const TUndoPlan& plan);

} // namespace morvane::repair
