#include "check/Check.h"

#include "records/Structure.h"

#include "core/ByteReader.h"
#include "core/FilePages.h"
#include "core/PagePass.h"
#include "pages/BlobPage.h"
#include "pages/InventoryPages.h"
#include "pages/PageDescription.h"
#include "pages/StructurePages.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "records/RecordFormats.h"
#include "records/RowScanner.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace morvane {

const char* SeverityName(TSeverity severity) {
    return severity == TSeverity::Error ? "error" : "warning";
}

namespace {

constexpr uint8_t kPointerLast = 1; // pointer page flag: the relation's last pointer page
constexpr uint8_t kDataOrphan = 1;  // a page of record pieces that no pointer page lists
constexpr uint8_t kDataFull = 2;    // data page flags, as the pointer page's slot repeats them
constexpr uint8_t kDataLarge = 4;
constexpr uint8_t kDataSwept = 8;
constexpr uint8_t kDataSecondary = 16;
constexpr uint8_t kIndexDescending = 2;   // index root entry flag
constexpr uint16_t kLinePresent = 0x8000; // a line whose record header reads; the rest its flags
constexpr int64_t kMaxTreeVisits = int64_t(1) << 26;

std::string Str(int64_t n) {
    return std::to_string(n);
}

// Keys of B-tree pages are kept this long to compare siblings; longer ones are compared as far
// as they were kept, and left undecided where those bytes are equal.
constexpr size_t kKeyKept = 64;

struct TKept {
    std::string Bytes;
    bool Whole = true;
};

TKept Keep(TKeyView key) {
    TKept k;
    k.Whole = key.size() <= kKeyKept;
    k.Bytes.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(std::min(key.size(), kKeyKept)));
    return k;
}

// -1, 0, 1 as two keys sort in an index. Bytes compare as unsigned; where one key begins the
// other, the shorter sorts first in an ascending index and last in a descending one (whose keys
// are stored complemented). Nothing when the kept bytes cannot tell.
std::optional<int> Compare(const TKept& a, const TKept& b, bool descending) {
    const size_t n = std::min(a.Bytes.size(), b.Bytes.size());
    const int c = n ? std::memcmp(a.Bytes.data(), b.Bytes.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    int shorter; // -1 when a is the shorter, 1 when b is
    if (a.Whole && b.Whole) {
        if (a.Bytes.size() == b.Bytes.size()) return 0;
        shorter = a.Bytes.size() < b.Bytes.size() ? -1 : 1;
    } else if (a.Whole && a.Bytes.size() < b.Bytes.size()) {
        shorter = -1;
    } else if (b.Whole && b.Bytes.size() < a.Bytes.size()) {
        shorter = 1;
    } else {
        return std::nullopt;
    }
    return descending ? -shorter : shorter;
}

struct TPointerInfo {
    uint16_t Relation = 0;
    int32_t Sequence = 0, Next = 0;
    uint8_t PageFlags = 0;
    int64_t Capacity = 0;
    bool FlagBytes = false;
    std::vector<uint32_t> Slots;
    std::vector<uint8_t> SlotFlags;
};

struct TDataInfo {
    int64_t Page = 0;
    uint8_t Type = 0; // the type byte: 5, or a page of blob records where the version keeps them apart
    uint16_t Relation = 0;
    int32_t Sequence = 0;
    uint8_t PageFlags = 0;
    bool Listed = false;  // a pointer page of its relation in use lists it
    uint16_t Lines = 0;   // slots that lie inside the page
    size_t FirstLine = 0; // into the line flags
};

uint64_t LineKey(int64_t page, uint16_t line) {
    return uint64_t(page) << 16 | line;
}

// What a record names: its older version, and its next piece when it is stored in pieces.
struct TLinks {
    int64_t Back = 0, Next = 0;
    uint16_t BackLine = 0, NextLine = 0;
    bool HasNext = false;
};

// A blob stored on pages: the pages (level 1) or the pointer pages (level 2) its header lists.
struct TBlobList {
    int64_t Page;
    uint16_t Line;
    uint8_t Level;
    std::vector<uint32_t> Pages;
};

struct TTreeInfo {
    uint16_t Relation = 0;
    uint8_t Index = 0, Level = 0, PageFlags = 0;
    int32_t Left = 0, Right = 0;
    bool HasKeys = false;
    TKept First, Last;
    // The first pair of nodes out of order for an ascending index and for a descending one: the
    // page cannot tell which it belongs to.
    std::pair<int64_t, int64_t> Unordered[2] = {{-1, -1}, {-1, -1}};
    std::vector<uint32_t> Children;
};

// What one walker of B-tree pages keeps: the pages it walked, their own findings, and its buffers.
struct TTreeState {
    std::unordered_map<int64_t, TTreeInfo> Trees;
    std::unordered_map<int64_t, std::vector<TFinding>> Local;
    std::vector<uint8_t> Key;  // the last key that counted, while the walk's buffers move on
    std::vector<uint8_t> Keys; // where the walk restores its keys, kept from page to page
};

struct TBlobPageInfo {
    int32_t Lead = 0, Sequence = 0;
    bool Pointer = false;
    std::vector<uint32_t> Listed; // a pointer page's data pages
};

} // namespace

// B-tree pages' keys are much of the check's work on a large database: they are walked on a
// thread of their own while the scan reads on. Pages go over in batches, a few batches ahead at
// most, so memory stays small whatever the file's size.
class TPageWorker {
  public:
    explicit TPageWorker(int pageSize, std::function<void(int64_t, std::span<const uint8_t>)> read)
        : FPageSize(pageSize), FRead(std::move(read)), FThread([this] { Run(); }) {}
    ~TPageWorker() { Stop(); }
    TPageWorker(const TPageWorker&) = delete;
    TPageWorker& operator=(const TPageWorker&) = delete;

    // True when the page filled a batch, which went to the thread.
    bool Add(int64_t p, const uint8_t* bytes) {
        FBatch.Pages.push_back(p);
        FBatch.Bytes.insert(FBatch.Bytes.end(), bytes, bytes + FPageSize);
        if (FBatch.Pages.size() < kBatch) return false;
        Send();
        return true;
    }
    // Every page added is read once this returns; what went wrong on the thread is raised here.
    void Finish() {
        if (!FBatch.Pages.empty()) Send();
        Stop();
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

  private:
    static constexpr size_t kBatch = 128, kAhead = 4;
    struct TBatch {
        std::vector<int64_t> Pages;
        std::vector<uint8_t> Bytes;
    };
    void Send() {
        std::unique_lock<std::mutex> lock(FMutex);
        FRoom.wait(lock, [&] { return FQueue.size() < kAhead || FDone; });
        if (FDone) { // the thread has stopped on an error, which Finish raises
            FBatch = TBatch{};
            return;
        }
        FQueue.push_back(std::move(FBatch));
        // Batches are used again: fresh ones would cost the system a zeroed megabyte each.
        if (FSpare.empty()) {
            FBatch = TBatch{};
        } else {
            FBatch = std::move(FSpare.back());
            FSpare.pop_back();
        }
        FReady.notify_one();
    }
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FEnd = true;
        }
        FReady.notify_one();
        if (FThread.joinable()) FThread.join();
    }
    void Run() {
        const size_t size = static_cast<size_t>(FPageSize);
        for (;;) {
            TBatch batch;
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FReady.wait(lock, [&] { return !FQueue.empty() || FEnd; });
                if (FQueue.empty()) break;
                batch = std::move(FQueue.front());
                FQueue.pop_front();
            }
            FRoom.notify_one();
            try {
                // Each page is read where the batch holds it: the batch is this thread's until it is
                // handed back.
                for (size_t k = 0; k < batch.Pages.size(); ++k)
                    FRead(batch.Pages[k], std::span<const uint8_t>(batch.Bytes.data() + k * size, size));
                batch.Pages.clear();
                batch.Bytes.clear();
                const std::lock_guard<std::mutex> lock(FMutex);
                FSpare.push_back(std::move(batch));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(FMutex);
                FError = std::current_exception();
                FDone = true; // the scan stops waiting for room; what is left is dropped
                FQueue.clear();
                FRoom.notify_all();
                return;
            }
        }
        const std::lock_guard<std::mutex> lock(FMutex);
        FDone = true;
        FRoom.notify_all();
    }

    int FPageSize;
    std::function<void(int64_t, std::span<const uint8_t>)> FRead;
    TBatch FBatch; // being filled by the scan
    std::mutex FMutex;
    std::condition_variable FReady, FRoom;
    std::deque<TBatch> FQueue;
    std::vector<TBatch> FSpare; // read, to be filled again
    bool FEnd = false, FDone = false;
    std::exception_ptr FError;
    std::thread FThread; // last: it starts once the rest is made
};

class TChecker {
  public:
    explicit TChecker(std::function<void(int64_t, int64_t)> progress = {}) : FProgress(std::move(progress)) {}

    // Reads every page of an open file, as the opening's scan would have shown them: read on a
    // thread of their own while this one looks at the pages read before.
    void ReadPages(TAnalyser& analyser) {
        const int64_t size = analyser.PageSize(), count = static_cast<int64_t>(analyser.PageCount());
        TPagePass pass(analyser.Store(), 0, count);
        if (FProgress) FProgress(0, count);
        pass.Run(
            [&](int64_t first, int64_t pages, const uint8_t* run) {
                for (int64_t k = 0; k < pages; ++k)
                    Visit(analyser, first + k, run + k * size);
            },
            [&](int64_t done, int64_t total) {
                if (FProgress && done < total) FProgress(done, total);
            });
    }

    // One page as the file's scan reads it.
    void Visit(const TAnalyser& analyser, int64_t p, const uint8_t* bytes) {
        Init(analyser);
        const uint8_t type = bytes[0];
        // Pages of a type of their own laid out as pointer or data pages are read as those.
        const TPageTypeCode kind = V.PageKind(type);
        if (kind == ptUndefined || p >= FCount) return;
        ++FRead;
        // Nothing inside an encrypted page can be held to anything: it is counted and said.
        if (V.PageEncrypted(type, bytes[1])) {
            FSealed.insert(p);
            return;
        }
        // Data pages are read where they lie; B-tree pages are copied once, into their worker's batch.
        if (kind != ptData && kind != ptBTree) std::copy(bytes, bytes + FPageSize, FPage.begin());
        const std::vector<uint8_t>& page = FPage;
        switch (kind) {
        case 1:
            if (p == 0) FHeader = page;
            break;
        case 2:
            ReadInventory(p, page);
            break;
        case 3:
            FTipNext[p] = static_cast<int32_t>(TByteReader(page).U32(16));
            break;
        case 4:
            ReadPointer(p, page);
            break;
        case 5:
            ReadData(p, bytes);
            break;
        case 6:
            ReadRoot(p, page);
            break;
        case 7:
            if (FTreeWorkers.empty()) {
                // A walker a core, batches dealt in turn: the walks are half the check's work where
                // the kernel's copies are cheap, and the system shares the cores among them all.
                const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
                FTreeStates.resize(cores);
                for (TTreeState& state : FTreeStates)
                    FTreeWorkers.push_back(std::make_unique<TPageWorker>(
                        FPageSize, [this, &state](int64_t at, std::span<const uint8_t> tree) { ReadTree(state, at, tree); }));
            }
            if (FTreeWorkers[FNextTreeWorker]->Add(p, bytes)) FNextTreeWorker = (FNextTreeWorker + 1) % FTreeWorkers.size();
            break;
        case 8:
            ReadBlobPage(p, page);
            break;
        case 9:
            FGenSequence[p] = TByteReader(page).I32(16);
            break;
        default:
            break;
        }
    }

    // What the pages say of each other, once every page has been seen.
    TCheckResult Finish(TAnalyser& analyser) {
        A = &analyser;
        Init(analyser);
        // Every walker is waited for, the first to fail raised once all have stopped.
        std::exception_ptr walkFailed;
        for (auto& worker : FTreeWorkers) {
            try {
                worker->Finish();
            } catch (...) {
                if (!walkFailed) walkFailed = std::current_exception();
            }
        }
        FTreeWorkers.clear();
        if (walkFailed) std::rethrow_exception(walkFailed);
        for (TTreeState& state : FTreeStates) {
            FTrees.merge(state.Trees);
            for (auto& [p, findings] : state.Local)
                FLocal[p] = std::move(findings);
        }
        FTreeStates.clear();
        if (FProgress) FProgress(FCount, FCount);
        if (!FDataSorted) {
            // A page seen twice counts as last seen.
            std::stable_sort(FData.begin(), FData.end(),
                             [](const TDataInfo& a, const TDataInfo& b) { return a.Page < b.Page; });
            const auto last = std::unique(FData.rbegin(), FData.rend(),
                                          [](const TDataInfo& a, const TDataInfo& b) { return a.Page == b.Page; });
            FData.erase(FData.begin(), last.base());
            FDataSorted = true;
        }
        CheckHeader();
        CheckFiles();
        CheckInventoryPages();
        const std::vector<TPagesRow> rows = ReadPagesRelation();
        CheckPointerChains(rows);
        CheckOrphans();
        CheckDataPages();
        CheckIndices(rows);
        CheckTransactions(rows);
        CheckGenerators(rows);
        CheckAllocation();
        std::stable_sort(FFindings.begin(), FFindings.end(),
                         [](const TFinding& a, const TFinding& b) { return a.Page < b.Page; });
        TCheckResult result;
        result.Findings = std::move(FFindings);
        result.Unlisted = FUnlisted;
        result.PagesRead = FRead;
        result.RecordsRead = FRecords;
        result.EncryptedPages = static_cast<int64_t>(FSealed.size());
        return result;
    }

  private:
    static constexpr uint8_t kUncovered = 2;

    // What uses a page, as the findings name it.
    enum TUse : uint8_t {
        uNone,
        uHeader,
        uInventory,
        uScn,
        uPointer,
        uData,
        uIndexRoot,
        uTree,
        uBlob,
        uTip,
        uGens
    };
    static const char* UseName(uint8_t use) {
        static const char* const kNames[] = {"nothing",
                                             "the header",
                                             "the page inventory",
                                             "the SCN inventory",
                                             "a pointer page",
                                             "a data page",
                                             "an index root",
                                             "an index B-tree page",
                                             "a blob page",
                                             "the transaction inventory",
                                             "a generator page"};
        return kNames[use];
    }

    // A ruined file could say something of every page: the first findings are kept, the rest
    // counted.
    static constexpr size_t kKept = 100000;
    static constexpr size_t kLocalKept = 16; // of one page
    void Find(int64_t page, TSeverity severity, const char* area, std::string text) {
        if (FFindings.size() < kKept)
            FFindings.push_back({page, severity, area, std::move(text)});
        else
            ++FUnlisted;
    }
    uint8_t Type(int64_t page) const { return A->PageTable().Entry(static_cast<size_t>(page)).Type; }
    bool InFile(int64_t page) const { return page >= 0 && page < FCount; }
    std::string TypeText(int64_t page) const {
        const uint8_t t = Type(page);
        return t == 0 ? std::string("an empty page (type 0)")
                      : std::string(A->PageTypeName(t)) + " (type " + Str(t) + ")";
    }
    // Marks the page as used; a page used twice over is said once.
    void Use(int64_t page, TUse use) {
        if (!InFile(page)) return;
        if (FUse[size_t(page)] == uNone) FUse[size_t(page)] = use;
    }

    // The data page at p, or none.
    TDataInfo* DataAt(int64_t p) {
        const auto at = std::lower_bound(FData.begin(), FData.end(), p,
                                         [](const TDataInfo& d, int64_t page) { return d.Page < page; });
        return at != FData.end() && at->Page == p ? &*at : nullptr;
    }

    // The file's sizes, taken once the opening has settled them.
    void Init(const TAnalyser& analyser) {
        if (FStarted) return;
        FStarted = true;
        V = analyser.Version();
        FPageSize = analyser.PageSize();
        FCount = static_cast<int64_t>(analyser.PageCount());
        FFree.assign(static_cast<size_t>(FCount), kUncovered);
        FUse.assign(static_cast<size_t>(FCount), 0);
        FPage.resize(static_cast<size_t>(FPageSize));
    }

    // The files of the chain and the difference file, as the opening found them.
    void CheckFiles() {
        const TPageStore& store = A->Store();
        for (const TDatabasePiece& piece : store.Pieces())
            if (piece.Sequence > 0 && !piece.Problem.empty())
                Find(piece.FirstPage, TSeverity::Error, "files",
                     "file " + Str(piece.Sequence + 1) + " of the database (" + piece.StoredName +
                         "), which holds the pages from here on: " + piece.Problem);
        const TDeltaInfo& delta = store.Delta();
        for (const std::string& problem : delta.Problems)
            Find(0, TSeverity::Error, "files", "difference file: " + problem);
        // What such a page is said to be below comes of zeros, not of the page.
        for (const auto& [page, why] : store.UnreadablePages())
            Find(page, TSeverity::Error, "files",
                 "the page could not be read from the disk (" + why +
                     "); it was taken as zeros, and what it holds is not known");
    }

    // --- each page on its own -----------------------------------------------------------------

    void ReadInventory(int64_t p, const std::vector<uint8_t>& page) {
        const int head = V.PageInventoryHeadSize();
        const int64_t perPage = PagesPerInventoryPage(FPageSize, head);
        // Inventory pages sit at page 1, then at the last page each one covers.
        const int64_t sequence = p == 1 ? 0 : (p + 1) % perPage == 0 ? (p + 1) / perPage : -1;
        if (sequence < 0) return; // not where an inventory page belongs: the allocation check says so
        FInventoryPages.insert(p);
        const std::vector<uint8_t> bitmap(page.begin() + head, page.end());
        const int64_t first = sequence * perPage;
        for (int64_t row = 0; row < perPage && first + row < FCount; ++row)
            FFree[size_t(first + row)] = PageIsFree(bitmap, row) ? 1 : 0;
    }

    void ReadPointer(int64_t p, const std::vector<uint8_t>& page) {
        TMemoryStream s(page);
        try {
            const TPointerPage pp = DecodePointerPage(s, V);
            TPointerInfo& info = FPointers[p];
            info.Relation = pp.Relation;
            info.Sequence = pp.Sequence;
            info.Next = pp.Next;
            info.PageFlags = page[1];
            info.Capacity = pp.Capacity;
            info.FlagBytes = pp.SlotFlagBits == 8;
            info.Slots = pp.Slots;
            info.SlotFlags = pp.SlotFlags;
            if (pp.Slots.size() < pp.Count)
                FLocal[p].push_back({p, TSeverity::Error, "pointer",
                                     "its slot count " + Str(pp.Count) + " runs past the page, which holds " +
                                         Str(int64_t(pp.Slots.size()))});
        } catch (const std::exception& e) {
            FLocal[p].push_back({p, TSeverity::Error, "pointer", std::string("cannot be read: ") + e.what()});
        }
    }

    void ReadData(int64_t p, const uint8_t* page) {
        const TByteReader r(page, size_t(FPageSize));
        // Pages come in page order: the list stays sorted, looked up by halving once all are seen.
        if (!FData.empty() && FData.back().Page >= p) FDataSorted = false;
        TDataInfo& info = FData.emplace_back();
        info.Page = p;
        info.Type = page[0];
        info.Relation = r.U16(20);
        info.Sequence = r.I32(16);
        info.PageFlags = page[1];
        info.FirstLine = FLineFlags.size();
        const uint16_t count = r.U16(22);
        std::vector<TFinding> local;
        const int64_t fit = (FPageSize - 24) / 4;
        if (count > fit)
            local.push_back(
                {p, TSeverity::Error, "data",
                 "its slot array of " + Str(count) + " slots runs past the page, which holds " + Str(fit)});
        info.Lines = static_cast<uint16_t>(std::min<int64_t>(count, fit));
        const int64_t slotsEnd = 24 + 4 * int64_t(info.Lines);
        std::vector<std::tuple<uint16_t, uint16_t, uint16_t>>& stored = FStored; // offset, end, line
        stored.clear();
        for (uint16_t line = 0; line < info.Lines; ++line) {
            const uint16_t offset = r.U16(24 + 4 * line), length = r.U16(26 + 4 * line);
            uint16_t flags = 0;
            if (offset != 0 && length != 0) {
                const auto where = [&] {
                    return "slot " + Str(line) + " (" + Str(offset) + ", " + Str(length) + ")";
                };
                if (offset < slotsEnd || int64_t(offset) + length > FPageSize) {
                    local.push_back(
                        {p, TSeverity::Error, "data", where() + " lies outside the page's records"});
                } else {
                    stored.emplace_back(offset, static_cast<uint16_t>(offset + length), line);
                    TRecordHead head;
                    if (!ReadRecordHead(page, size_t(FPageSize), offset, length, V, head)) {
                        local.push_back({p, TSeverity::Error, "data",
                                         where() + ": the record is shorter than its header"});
                    } else {
                        ++FRecords;
                        flags = static_cast<uint16_t>(kLinePresent | (head.Flags & 0x7FFF));
                        // Most records name nothing: no older version, no next piece, no blob pages.
                        if (head.BackPage != 0 || (head.Flags & (rfIncomplete | rfBlob)))
                            ReadReferences(p, line, r, offset, length, head);
                    }
                }
            }
            FLineFlags.push_back(flags);
        }
        // Records may not share bytes: sorted by where they start, each ends before the next starts.
        // The engine fills a page from its end, so the slots mostly come sorted the other way.
        if (std::is_sorted(stored.rbegin(), stored.rend()))
            std::reverse(stored.begin(), stored.end());
        else
            std::sort(stored.begin(), stored.end());
        for (size_t i = 1; i < stored.size(); ++i) {
            const auto& [o1, e1, l1] = stored[i - 1];
            const auto& [o2, e2, l2] = stored[i];
            if (o2 < e1)
                local.push_back({p, TSeverity::Error, "data",
                                 "the records of slots " + Str(l1) + " and " + Str(l2) + " overlap (bytes " +
                                     Str(o2) + " to " + Str(std::min(e1, e2)) + ")"});
        }
        if (local.size() > kLocalKept) {
            const size_t more = local.size() - kLocalKept;
            local.resize(kLocalKept);
            local.push_back(
                {p, TSeverity::Error, "data", "and " + Str(int64_t(more)) + " more damaged slots"});
        }
        if (!local.empty()) FLocal[p] = std::move(local);
    }

    void ReadReferences(int64_t p, uint16_t line, const TByteReader& r, uint16_t offset, uint16_t length,
                        const TRecordHead& head) {
        if (head.Flags & rfBlob) {
            // A blob header: its level, and from byte 28 the pages it lists.
            const uint8_t level = r.U8(offset + 12);
            if (level == 0 || length < 28) return;
            TBlobList list{p, line, level, {}};
            for (int64_t at = offset + 28; at + 4 <= int64_t(offset) + length; at += 4)
                list.Pages.push_back(r.U32(at));
            FBlobLists.push_back(std::move(list));
            return;
        }
        if (head.BackPage == 0 && !(head.Flags & rfIncomplete)) return; // names nothing
        TLinks& links = FLinks[LineKey(p, line)];
        // A piece's back pointer means nothing: only whole records and older versions have one.
        if (!(head.Flags & rfFragment)) {
            links.Back = head.BackPage;
            links.BackLine = head.BackLine;
        }
        if (head.Flags & rfIncomplete) {
            links.HasNext = true;
            links.Next = head.NextPage;
            links.NextLine = head.NextLine;
        }
        if (!(head.Flags & (rfOldVersion | rfFragment)))
            FRows.push_back(LineKey(p, line)); // a row's current record
    }

    void ReadRoot(int64_t p, const std::vector<uint8_t>& page) {
        TMemoryStream s(page);
        try {
            const TIndexRootPage root = DecodeIndexRootPage(s);
            TRootInfo& info = FRoots[p];
            info.Relation = root.Relation;
            for (const TIndexEntry& e : root.Entries)
                info.Indices.push_back({e.TopPage, static_cast<bool>(e.Flags & kIndexDescending)});
            if (root.Entries.size() < root.Count)
                FLocal[p].push_back({p, TSeverity::Error, "index",
                                     "it names " + Str(root.Count) + " indices, of which the page holds " +
                                         Str(int64_t(root.Entries.size()))});
        } catch (const std::exception& e) {
            FLocal[p].push_back({p, TSeverity::Error, "index", std::string("cannot be read: ") + e.what()});
        }
    }

    void ReadTree(TTreeState& state, int64_t p, std::span<const uint8_t> page) {
        TTreeInfo& info = state.Trees[p];
        std::vector<uint8_t>& kept = state.Key;
        info.PageFlags = page[1];
        TBTreePage t;
        bool first = true, adjacent = false; // adjacent: the node before was the key before
        int64_t previousAt = 0;
        const bool plain = V.NodeFormat(page[1]) != TNodeFormat::Compressed;
        // The last key that counts: the one before it on the page while that one counted, else
        // copied aside (into kept) as the node that does not count comes.
        TKeyView last;
        const bool read = WalkBTreeNodes(page.data(), page.size(), V, t, state.Keys, [&](const TBTreeNode& n, TKeyView key,
                                                                               TKeyView previous) {
            const bool follows = std::exchange(adjacent, false);
            if (follows) last = previous;
            // The plain layout ends a page with a node numbered -1 or -2, which holds no key.
            if (n.Kind != nkNormal || (plain && (n.Number == -1 || n.Number == -2))) {
                if (follows) kept.assign(last.begin(), last.end());
                last = kept;
                return;
            }
            if (t.Level > 0) info.Children.push_back(static_cast<uint32_t>(n.Number));
            // The leftmost page of an upper level starts with an empty key that stands below all.
            if (t.Level > 0 && first && !info.HasKeys && key.empty()) return;
            if (!first) {
                // Bytes that differ order both kinds of index alike; a key that begins the other
                // sorts first in an ascending index and last in a descending one.
                // The first Prefix bytes are the key before's own, so the bytes differ after them.
                const size_t common = std::min(last.size(), key.size());
                size_t i = follows ? std::min<size_t>(n.Prefix, common) : 0;
                while (i < common && last[i] == key[i])
                    ++i;
                const int c = i == common ? 0 : last[i] < key[i] ? -1 : 1;
                const bool longerFirst = c == 0 && last.size() > key.size();
                const bool shorterFirst = c == 0 && last.size() < key.size();
                if (info.Unordered[0].first < 0 && (c > 0 || longerFirst))
                    info.Unordered[0] = {previousAt, n.NodeOffset};
                if (info.Unordered[1].first < 0 && (c > 0 || shorterFirst))
                    info.Unordered[1] = {previousAt, n.NodeOffset};
            }
            if (!info.HasKeys) info.First = Keep(key);
            info.HasKeys = true;
            first = false;
            adjacent = true;
            last = key;
            previousAt = n.NodeOffset;
        });
        // The last key that counted outlives the walk only as a copy.
        if (!first && last.data() != kept.data()) kept.assign(last.begin(), last.end());
        info.Relation = t.Relation;
        info.Index = t.IndexId;
        info.Level = t.Level;
        info.Left = t.Left;
        info.Right = t.Right;
        if (!first) info.Last = Keep(kept);
        // The nodes are read to the page's end all the same, so the length is said on its own.
        if (t.DataLength > page.size())
            state.Local[p].push_back({p, TSeverity::Error, "index",
                                     "its length of data, " + Str(t.DataLength) + ", runs past the page of " +
                                         Str(int64_t(page.size())) + " bytes"});
        if (!read) state.Local[p].push_back({p, TSeverity::Error, "index", "cannot be read to its end"});
    }

    void ReadBlobPage(int64_t p, const std::vector<uint8_t>& page) {
        const TBlobPageHeader h = DecodeBlobHeader(page.data(), page.size());
        TBlobPageInfo& info = FBlobPages[p];
        info.Lead = h.LeadPage;
        info.Sequence = h.Sequence;
        info.Pointer = h.IsPointerPage();
        if (info.Pointer) info.Listed = BlobPointerPages(page.data(), page.size(), h);
    }

    // --- what the pages say of each other ----------------------------------------------------

    // A page the pages in use stand on: its local findings count.
    void Local(int64_t p) {
        const auto found = FLocal.find(p);
        if (found == FLocal.end()) return;
        for (TFinding& f : found->second)
            Find(f.Page, f.Severity, f.Area.c_str(), std::move(f.Text));
        FLocal.erase(found);
    }

    void CheckHeader() {
        Use(0, uHeader);
        if (FHeader.empty()) {
            Find(0, TSeverity::Error, "header", "page 0 is not a header page");
            return;
        }
        const TPageView view = DescribePage(FHeader, FilePageContext(*A, 0, nullptr));
        const auto number = [&](const char* label) -> std::optional<uint64_t> {
            for (const TFieldRow& f : view.Fields)
                if (f.Name == label) {
                    try {
                        return std::stoull(f.Value);
                    } catch (const std::exception&) {
                        return std::nullopt;
                    }
                }
            return std::nullopt;
        };
        FNextTransaction = number("Next transaction id");
        if (!FNextTransaction) return;
        for (const char* label : {"Oldest interesting transaction", "Oldest transaction thought active",
                                  "Oldest snapshot of active transactions"}) {
            const auto value = number(label);
            if (value && *value > *FNextTransaction)
                Find(0, TSeverity::Error, "header",
                     std::string(label) + " " + Str(int64_t(*value)) + " is above the next transaction " +
                         Str(int64_t(*FNextTransaction)));
        }
    }

    void CheckInventoryPages() {
        const int64_t perPage = PagesPerInventoryPage(FPageSize, V.PageInventoryHeadSize());
        for (int64_t sequence = 0; sequence * perPage < FCount; ++sequence) {
            const int64_t at = sequence == 0 ? 1 : sequence * perPage - 1;
            if (!InFile(at)) break;
            Use(at, uInventory);
            if (!FInventoryPages.count(at))
                Find(at, TSeverity::Error, "inventory",
                     "page inventory page " + Str(sequence) + " belongs here, but the page is " +
                         TypeText(at) + ": the allocation of pages " + Str(sequence * perPage) + " to " +
                         Str(std::min(FCount, (sequence + 1) * perPage) - 1) + " is unknown");
        }
        // SCN and write-ahead-log pages are used by their type: nothing else names them.
        for (int64_t p = 0; p < FCount; ++p)
            if (Type(p) == 10) Use(p, uScn);
    }

    // RDB$PAGES: which pages each relation's pointer pages, index root, transaction inventory and
    // generator pages are, by sequence. Its own first pointer page is in the header.
    std::vector<TPagesRow> ReadPagesRelation() {
        std::vector<TPagesRow> rows;
        const uint32_t first = TByteReader(FHeader).GetOr<uint32_t>(V.PagesPointerOffset(), 0);
        // RDB$PAGES as the engine reads it: from the pages its own pointer pages list, never from
        // data pages that only say they are its (a released page, a stray copy).
        const TReachedPages& reached = ReachedPages(*A);
        if (reached.Followed || reached.FromScan) {
            // Encrypted, RDB$PAGES stands for what the clear pages say of themselves.
            rows = reached.Rows;
        } else {
            Find(first, TSeverity::Error, "pointer", "RDB$PAGES cannot be read: " + reached.Problem);
        }
        const bool firstListed = std::any_of(rows.begin(), rows.end(), [](const TPagesRow& r) {
            return r.Relation == 0 && r.Type == ptPointer && r.Sequence == 0;
        });
        if (!firstListed && first != 0) rows.push_back({first, 0, 0, ptPointer});
        if (rows.empty())
            Find(first, TSeverity::Error, "pointer",
                 "RDB$PAGES names no page: the relations' pointer pages, index roots, transaction inventory "
                 "and "
                 "generator pages cannot be checked");
        return rows;
    }

    // Rows of one type by relation, each relation's in sequence order.
    static std::map<int32_t, std::vector<TPagesRow>> ByRelation(const std::vector<TPagesRow>& rows,
                                                                int32_t type) {
        std::map<int32_t, std::vector<TPagesRow>> by;
        for (const TPagesRow& r : rows)
            if (r.Type == type) by[r.Relation].push_back(r);
        for (auto& [relation, list] : by)
            std::sort(list.begin(), list.end(),
                      [](const TPagesRow& a, const TPagesRow& b) { return a.Sequence < b.Sequence; });
        return by;
    }

    void CheckPointerChains(const std::vector<TPagesRow>& rows) {
        for (const TPointerChain& chain : V.PointerChains())
            CheckPointerChain(rows, chain);
    }

    void CheckPointerChain(const std::vector<TPagesRow>& rows, const TPointerChain& chain) {
        for (const auto& [relation, list] : ByRelation(rows, chain.PointerType)) {
            const std::string of = " of relation " + Str(relation);
            for (size_t k = 0; k < list.size(); ++k) {
                const TPagesRow& row = list[k];
                const int64_t p = row.Page;
                const std::string what = std::string(chain.Name) + " " + Str(row.Sequence) + of;
                if (row.Sequence != int64_t(k))
                    Find(p, TSeverity::Error, "pointer",
                         "RDB$PAGES names it " + what + ", where pointer page " + Str(int64_t(k)) +
                             " belongs");
                if (!InFile(p)) {
                    Find(p, TSeverity::Error, "pointer",
                         "RDB$PAGES names it " + what + ", past the file's end");
                    continue;
                }
                Use(p, uPointer);
                const auto info = FPointers.find(p);
                if (info == FPointers.end() || Type(p) != chain.PointerType) {
                    Find(p, TSeverity::Error, "pointer",
                         "RDB$PAGES names it " + what + ", but it is " + TypeText(p));
                    continue;
                }
                Local(p);
                const TPointerInfo& pp = info->second;
                if (pp.Relation != relation || pp.Sequence != row.Sequence)
                    Find(p, TSeverity::Error, "pointer",
                         "RDB$PAGES names it " + what + ", but it says it is pointer page " +
                             Str(pp.Sequence) + " of relation " + Str(pp.Relation));
                const bool last = k + 1 == list.size();
                const int64_t next = last ? 0 : list[k + 1].Page;
                if (pp.Next != next)
                    Find(p, TSeverity::Error, "pointer",
                         "its next pointer page is " + Str(pp.Next) + ", where RDB$PAGES has " +
                             (last ? std::string("none") : "page " + Str(next)));
                if (bool(pp.PageFlags & kPointerLast) != last)
                    Find(p, TSeverity::Error, "pointer",
                         last ? "the relation's last pointer page is not marked last"
                              : "it is marked the relation's last pointer page, but pointer page " +
                                    Str(int64_t(k + 1)) + " follows");
                CheckSlots(p, pp, relation, row.Sequence, chain);
            }
        }
    }

    void CheckSlots(int64_t p, const TPointerInfo& pp, int32_t relation, int64_t pointerSequence,
                    const TPointerChain& chain) {
        for (size_t i = 0; i < pp.Slots.size(); ++i) {
            const int64_t d = pp.Slots[i];
            if (d == 0) continue;
            // Said only when something is found: most of a large file's slots say nothing.
            const auto slot = [&] { return "slot " + Str(int64_t(i)) + " names page " + Str(d); };
            if (!InFile(d)) {
                Find(p, TSeverity::Error, "pointer", slot() + ", past the file's end");
                continue;
            }
            if (FUse[size_t(d)] == uData) {
                Find(d, TSeverity::Error, "pointer",
                     "data page listed twice: again by pointer page " + Str(p) + ", slot " + Str(int64_t(i)));
                continue;
            }
            Use(d, uData);
            if (FSealed.count(d) && Type(d) == ptData) continue; // what it holds is the plugin's to tell
            TDataInfo* const data = DataAt(d);
            if (data && (data->Type != chain.ListedType || (data->PageFlags & V.ChainDataFlags()) != chain.ListedFlag)) {
                Find(p, TSeverity::Error, "pointer", slot() + ", which is not a " + std::string(chain.ListedName));
                continue;
            }
            if (!data) {
                // An empty page where the list says data is a data page lost, and said on it; any
                // other page there more likely means a wrong slot, said on the pointer page.
                if (Type(d) == 0)
                    Find(d, TSeverity::Error, "pointer",
                         "pointer page " + Str(p) + " lists it in slot " + Str(int64_t(i)) + " of relation " +
                             Str(relation) + ", but it is an empty page (type 0): the data page is lost");
                else
                    Find(p, TSeverity::Error, "pointer",
                         slot() + ", which is " + TypeText(d) + ", not a data page");
                continue;
            }
            data->Listed = true;
            const TDataInfo& dp = *data;
            const int64_t sequence = pointerSequence * pp.Capacity + int64_t(i);
            if (dp.Relation != relation)
                Find(d, TSeverity::Error, "pointer",
                     "pointer page " + Str(p) + " lists it for relation " + Str(relation) +
                         ", but it is of relation " + Str(dp.Relation));
            else if (pp.Capacity > 0 && dp.Sequence != sequence)
                Find(d, TSeverity::Error, "pointer",
                     "pointer page " + Str(p) + " lists it in slot " + Str(int64_t(i)) + ", for sequence " +
                         Str(sequence) + ", but it says sequence " + Str(dp.Sequence));
            if (i < pp.SlotFlags.size()) {
                const uint8_t s = pp.SlotFlags[i];
                std::string differ;
                const auto pair = [&](bool slotSays, bool pageSays, const char* name) {
                    if (slotSays != pageSays)
                        differ += std::string(differ.empty() ? "" : ", ") + name +
                                  (slotSays ? " in the slot only" : " on the page only");
                };
                pair(s & 1, dp.PageFlags & kDataFull, "full");
                pair(s & 2, dp.PageFlags & kDataLarge, "large");
                if (pp.FlagBytes) {
                    pair(s & 4, dp.PageFlags & kDataSwept, "swept");
                    pair(s & 8, dp.PageFlags & kDataSecondary, "secondary");
                }
                if (!differ.empty())
                    Find(d, TSeverity::Warning, "pointer",
                         "its flags differ from slot " + Str(int64_t(i)) + " of pointer page " + Str(p) +
                             ": " + differ);
            }
        }
    }

    // Data pages of relations that have pointer pages, allocated, that no pointer page lists.
    void CheckOrphans() {
        std::set<int32_t> relations;
        for (const auto& [p, pp] : FPointers)
            if (FUse[size_t(p)] == uPointer) relations.insert(pp.Relation);
        // A released page keeps its old bytes and is no finding; but a free page that holds what a
        // listed page of the same relation and sequence holds is a stray copy (or that page's former
        // image), which only something reading every page would take for the database's.
        // The listed pages are looked up only where such a page is there to be matched.
        const auto freeUnlisted = [&](const TDataInfo& dp) { return !dp.Listed && FFree[size_t(dp.Page)] == 1; };
        if (std::any_of(FData.begin(), FData.end(), freeUnlisted)) {
            std::map<std::pair<uint16_t, int32_t>, std::pair<int64_t, uint16_t>> listedAt;
            for (const TDataInfo& dp : FData)
                if (dp.Listed) listedAt[{dp.Relation, dp.Sequence}] = {dp.Page, dp.Lines};
            for (const TDataInfo& dp : FData) {
                if (!freeUnlisted(dp)) continue;
                const auto twin = listedAt.find({dp.Relation, dp.Sequence});
                if (twin == listedAt.end() || twin->second.second != dp.Lines) continue;
                Find(dp.Page, TSeverity::Warning, "pointer",
                     "the page is free, but holds data page " + Str(dp.Sequence) + " of relation " +
                         Str(dp.Relation) + ", which is page " + Str(twin->second.first) +
                         ": a stray copy or that page's former image; the database does not read it");
            }
        }
        for (const TDataInfo& dp : FData) {
            const int64_t p = dp.Page;
            if (dp.Listed || FFree[size_t(p)] != 0 || !relations.count(dp.Relation)) continue;
            if (dp.PageFlags & kDataOrphan) continue; // reached through the pieces it holds, or not at all
            Find(p, TSeverity::Warning, "pointer",
                 "data page " + Str(dp.Sequence) + " of relation " + Str(dp.Relation) +
                     " is allocated, but no pointer page lists it (an orphan)");
            Use(p, uData);
        }
    }

    // The records of the data pages in use: their own findings, and the records they name.
    void CheckDataPages() {
        for (const TDataInfo& dp : FData)
            if (FUse[size_t(dp.Page)] == uData) Local(dp.Page);
        // From each row's current record along its older versions and pieces: records no row
        // reaches are garbage the engine has yet to clear, whatever they name.
        std::unordered_set<uint64_t> reached;
        for (const uint64_t row : FRows) {
            const int64_t page = int64_t(row >> 16);
            if (FUse[size_t(page)] != uData) continue;
            std::vector<uint64_t> pending = {row};
            while (!pending.empty()) {
                const uint64_t at = pending.back();
                pending.pop_back();
                if (!reached.insert(at).second) continue;
                const auto links = FLinks.find(at);
                if (links == FLinks.end()) continue;
                const TLinks& l = links->second;
                if (l.Back != 0)
                    if (const auto next = Follow(at, l.Back, l.BackLine, false)) pending.push_back(*next);
                if (l.HasNext)
                    if (const auto next = Follow(at, l.Next, l.NextLine, true)) pending.push_back(*next);
            }
        }
        for (const TBlobList& list : FBlobLists)
            if (FUse[size_t(list.Page)] == uData) CheckBlob(list);
    }

    // The record a record names, when it is there and marked as what it should be.
    std::optional<uint64_t> Follow(uint64_t from, int64_t to, uint16_t toLine, bool piece) {
        const auto fromPage = int64_t(from >> 16);
        const auto named = [&] {
            return "slot " + Str(int64_t(from & 0xFFFF)) + ": " + (piece ? "its next piece" : "its older version") +
                   " is named at page " + Str(to) + ", slot " + Str(toLine);
        };
        const TDataInfo* const target = DataAt(to);
        if (!target) {
            Find(fromPage, TSeverity::Error, "data",
                 named() + (InFile(to) ? ", which is " + TypeText(to) : std::string(", past the file's end")));
            return std::nullopt;
        }
        const TDataInfo* const source = DataAt(fromPage);
        if (!source || target->Relation != source->Relation) {
            Find(fromPage, TSeverity::Error, "data", named() + ", a page of relation " + Str(target->Relation));
            return std::nullopt;
        }
        const uint16_t flags = toLine < target->Lines ? FLineFlags[target->FirstLine + toLine] : 0;
        if (!(flags & kLinePresent)) {
            Find(fromPage, TSeverity::Error, "data", named() + ", where no record is");
            return std::nullopt;
        }
        if (!(flags & (piece ? rfFragment : rfOldVersion))) {
            Find(fromPage, TSeverity::Error, "data",
                 named() + ", whose record is not marked " + (piece ? "a piece" : "an older version"));
            return std::nullopt;
        }
        // Pages of pieces and older versions that no pointer page lists are in use through them.
        if (FUse[size_t(to)] == uNone) {
            Use(to, uData);
            Local(to);
        }
        return LineKey(to, toLine);
    }

    void CheckBlob(const TBlobList& list) {
        const std::string of = "the blob at slot " + Str(list.Line);
        std::vector<uint32_t> dataPages;
        if (list.Level == 1) {
            dataPages = list.Pages;
        } else if (list.Level == 2) {
            for (uint32_t pointer : list.Pages) {
                const auto info = FBlobPages.find(pointer);
                if (!InFile(pointer) || info == FBlobPages.end() || !info->second.Pointer) {
                    Find(list.Page, TSeverity::Error, "blob",
                         of + " lists page " + Str(pointer) + " as a page of pages, but it is " +
                             (InFile(pointer) ? TypeText(pointer) : std::string("past the file's end")));
                    continue;
                }
                Use(pointer, uBlob);
                dataPages.insert(dataPages.end(), info->second.Listed.begin(), info->second.Listed.end());
            }
        } else {
            Find(list.Page, TSeverity::Error, "blob",
                 of + " is of level " + Str(list.Level) + ", which blobs never are");
            return;
        }
        for (size_t i = 0; i < dataPages.size(); ++i) {
            const int64_t b = dataPages[i];
            const auto info = FBlobPages.find(b);
            if (!InFile(b) || info == FBlobPages.end() || info->second.Pointer) {
                Find(list.Page, TSeverity::Error, "blob",
                     of + " lists page " + Str(b) + " as its page " + Str(int64_t(i)) + ", but it is " +
                         (InFile(b) ? TypeText(b) : std::string("past the file's end")));
                continue;
            }
            Use(b, uBlob);
            const TBlobPageInfo& bp = info->second;
            if (bp.Sequence != int64_t(i))
                Find(b, TSeverity::Error, "blob",
                     "it is page " + Str(int64_t(i)) + " of the blob at page " + Str(list.Page) + ", slot " +
                         Str(list.Line) + ", but it says sequence " + Str(bp.Sequence));
            if (bp.Lead != int64_t(dataPages[0]))
                Find(b, TSeverity::Error, "blob",
                     "its blob's first page is " + Str(dataPages[0]) + ", but it says " + Str(bp.Lead));
        }
    }

    void CheckIndices(const std::vector<TPagesRow>& rows) {
        for (const auto& [relation, list] : ByRelation(rows, ptIndexRoot)) {
            for (const TPagesRow& row : list) {
                const int64_t p = row.Page;
                if (!InFile(p)) {
                    Find(p, TSeverity::Error, "index",
                         "RDB$PAGES names it the index root of relation " + Str(relation) +
                             ", past the file's end");
                    continue;
                }
                Use(p, uIndexRoot);
                const auto root = FRoots.find(p);
                if (root == FRoots.end()) {
                    Find(p, TSeverity::Error, "index",
                         "RDB$PAGES names it the index root of relation " + Str(relation) + ", but it is " +
                             TypeText(p));
                    continue;
                }
                Local(p);
                if (root->second.Relation != relation)
                    Find(p, TSeverity::Error, "index",
                         "RDB$PAGES names it the index root of relation " + Str(relation) +
                             ", but it says relation " + Str(root->second.Relation));
                const auto& indices = root->second.Indices;
                for (size_t index = 0; index < indices.size(); ++index)
                    if (indices[index].first != 0)
                        CheckTree(p, relation, static_cast<uint8_t>(index), indices[index].first,
                                  indices[index].second);
            }
        }
    }

    // Walks an index from its top page down, each page's children one level below it.
    void CheckTree(int64_t root, int32_t relation, uint8_t index, int64_t top, bool descending) {
        const std::string name = "index " + Str(index) + " of relation " + Str(relation);
        // The tree below an encrypted top page cannot be walked: its pages are not held to it.
        if (InFile(top) && FSealed.count(top) && Type(top) == ptBTree) {
            Use(top, uTree);
            return;
        }
        if (!InFile(top) || !FTrees.count(top)) {
            Find(root, TSeverity::Error, "index",
                 "the top page of " + name + " is page " + Str(top) + ", which is " +
                     (InFile(top) ? TypeText(top) : std::string("past the file's end")));
            return;
        }
        std::vector<std::pair<int64_t, int>> pending = {{top, FTrees[top].Level}};
        std::unordered_set<int64_t> seen;
        while (!pending.empty()) {
            if (++FTreeVisits > kMaxTreeVisits) return;
            const auto [p, level] = pending.back();
            pending.pop_back();
            if (!seen.insert(p).second) {
                Find(p, TSeverity::Error, "index", "it is reached twice in " + name);
                continue;
            }
            const auto found = FTrees.find(p);
            if (found == FTrees.end()) continue; // said by its parent
            const TTreeInfo& t = found->second;
            Use(p, uTree);
            Local(p);
            if (t.Relation != relation || t.Index != index)
                Find(p, TSeverity::Error, "index",
                     "it belongs to " + name + ", but it says index " + Str(t.Index) + " of relation " +
                         Str(t.Relation));
            if (t.Level != level)
                Find(p, TSeverity::Error, "index",
                     "its level is " + Str(t.Level) + ", where " + name + " has level " + Str(level));
            const auto [before, after] = t.Unordered[descending];
            if (before >= 0)
                Find(p, TSeverity::Error, "index",
                     "the key of the node at " + Str(after) + " sorts before the key of the node at " +
                         Str(before) + (descending ? " (a descending index)" : ""));
            CheckSibling(p, t, name, descending);
            for (uint32_t child : t.Children) {
                if (!InFile(child) || !FTrees.count(child)) {
                    Find(p, TSeverity::Error, "index",
                         "it names page " + Str(child) + " as a child, which is " +
                             (InFile(child) ? TypeText(child) : std::string("past the file's end")));
                    continue;
                }
                if (level == 0) break;
                pending.emplace_back(child, level - 1);
            }
        }
    }

    void CheckSibling(int64_t p, const TTreeInfo& t, const std::string& name, bool descending) {
        if (t.Right != 0) {
            const auto right = FTrees.find(t.Right);
            if (right == FTrees.end()) {
                Find(p, TSeverity::Error, "index",
                     "its right sibling is page " + Str(t.Right) + ", which is " +
                         (InFile(t.Right) ? TypeText(t.Right) : std::string("past the file's end")));
            } else {
                if (right->second.Left != p)
                    Find(p, TSeverity::Error, "index",
                         "its right sibling, page " + Str(t.Right) + ", names page " +
                             Str(right->second.Left) + " as its left one");
                if (right->second.Level != t.Level)
                    Find(p, TSeverity::Error, "index",
                         "its right sibling, page " + Str(t.Right) + ", is of level " +
                             Str(right->second.Level));
                if (t.HasKeys && right->second.HasKeys) {
                    const auto order = Compare(t.Last, right->second.First, descending);
                    if (order && *order > 0)
                        Find(p, TSeverity::Error, "index",
                             "its last key sorts after the first key of its right sibling, page " +
                                 Str(t.Right));
                }
            }
        }
        if (t.Left != 0) {
            const auto left = FTrees.find(t.Left);
            if (left == FTrees.end() || left->second.Right != p)
                Find(p, TSeverity::Error, "index",
                     "its left sibling, page " + Str(t.Left) + ", does not name it as its right one in " +
                         name);
        }
    }

    void CheckTransactions(const std::vector<TPagesRow>& rows) {
        std::vector<TPagesRow> tips;
        for (const TPagesRow& r : rows)
            if (r.Type == 3) tips.push_back(r);
        std::sort(tips.begin(), tips.end(),
                  [](const TPagesRow& a, const TPagesRow& b) { return a.Sequence < b.Sequence; });
        for (size_t k = 0; k < tips.size(); ++k) {
            const int64_t p = tips[k].Page;
            if (tips[k].Sequence != int64_t(k))
                Find(p, TSeverity::Error, "transactions",
                     "RDB$PAGES names it transaction inventory page " + Str(tips[k].Sequence) +
                         ", where page " + Str(int64_t(k)) + " belongs");
            if (!InFile(p) || Type(p) != 3) {
                Find(p, TSeverity::Error, "transactions",
                     "RDB$PAGES names it transaction inventory page " + Str(tips[k].Sequence) +
                         ", but it is " + (InFile(p) ? TypeText(p) : std::string("past the file's end")));
                continue;
            }
            Use(p, uTip);
            const int64_t next = k + 1 < tips.size() ? tips[k + 1].Page : 0;
            const int64_t says = FTipNext[p];
            if (says != next)
                Find(p, TSeverity::Error, "transactions",
                     "its next inventory page is " + Str(says) + ", where RDB$PAGES has " +
                         (next ? "page " + Str(next) : std::string("none")));
        }
        if (FNextTransaction && !tips.empty()) {
            const int64_t covered = int64_t(tips.size()) * TransactionsPerPage(FPageSize);
            if (int64_t(*FNextTransaction) >= covered)
                Find(tips.back().Page, TSeverity::Error, "transactions",
                     "the inventory pages cover transactions 0 to " + Str(covered - 1) +
                         ", but the header's next transaction is " + Str(int64_t(*FNextTransaction)));
        }
    }

    void CheckGenerators(const std::vector<TPagesRow>& rows) {
        std::map<int64_t, int64_t> bySequence;
        for (const TPagesRow& r : rows) {
            if (r.Type != 9) continue;
            const int64_t p = r.Page;
            if (!InFile(p) || Type(p) != 9) {
                Find(p, TSeverity::Error, "generators",
                     "RDB$PAGES names it generator page " + Str(r.Sequence) + ", but it is " +
                         (InFile(p) ? TypeText(p) : std::string("past the file's end")));
                continue;
            }
            Use(p, uGens);
            if (FSealed.count(p)) continue;
            if (FGenSequence[p] != r.Sequence)
                Find(p, TSeverity::Error, "generators",
                     "RDB$PAGES names it generator page " + Str(r.Sequence) + ", but it says sequence " +
                         Str(FGenSequence[p]));
            if (!bySequence.emplace(r.Sequence, p).second)
                Find(p, TSeverity::Error, "generators",
                     "generator page " + Str(r.Sequence) + " is named twice: also page " +
                         Str(bySequence[r.Sequence]));
        }
        int64_t expected = 0;
        for (const auto& [sequence, page] : bySequence) {
            if (sequence != expected)
                Find(page, TSeverity::Error, "generators",
                     "generator pages " + Str(expected) + " to " + Str(sequence - 1) +
                         " are missing before it");
            expected = sequence + 1;
        }
    }

    // Pages in use are allocated; allocated pages are pages, and in use.
    void CheckAllocation() {
        for (int64_t p = 0; p < FCount; ++p) {
            const uint8_t use = FUse[size_t(p)], free = FFree[size_t(p)];
            if (free == kUncovered) continue;
            if (use != uNone && free == 1)
                Find(p, TSeverity::Error, "inventory",
                     std::string("it is in use as ") + UseName(use) +
                         ", but the page inventory marks it free");
            // Encrypted pages below what can be read (B-tree levels, blob pages) are reached only
            // through encrypted pages: that nothing is seen to use them says nothing.
            if (use == uNone && free == 0 && !FSealed.count(p))
                Find(p, TSeverity::Warning, "inventory",
                     Type(p) == 0 ? "it is allocated, but holds no page (type 0)"
                                  : "it is allocated, but nothing uses it: " + TypeText(p));
        }
    }

    TAnalyser* A = nullptr;
    bool FStarted = false;
    TOdsVersion V;
    int FPageSize = 0;
    int64_t FCount = 0;
    std::function<void(int64_t, int64_t)> FProgress;
    std::vector<uint8_t> FPage; // the page being read
    std::vector<TFinding> FFindings;
    std::unordered_map<int64_t, std::vector<TFinding>> FLocal; // said when the page turns out to be in use
    std::vector<uint8_t> FFree; // 1 free, 0 allocated, 2 no inventory page covers it
    std::vector<uint8_t> FUse;
    std::vector<uint8_t> FHeader;
    std::optional<uint64_t> FNextTransaction;
    std::set<int64_t> FInventoryPages;
    std::unordered_map<int64_t, int32_t> FTipNext, FGenSequence;
    std::unordered_map<int64_t, TPointerInfo> FPointers;
    std::vector<TDataInfo> FData; // by page, once Finish has sorted any that came out of order
    bool FDataSorted = true;
    std::unordered_set<int64_t> FSealed; // encrypted pages: their type is known, nothing more
    std::vector<uint16_t> FLineFlags;
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t>> FStored; // one page's records, reused
    std::unordered_map<uint64_t, TLinks> FLinks;                   // records that name others
    std::vector<uint64_t> FRows; // current records of rows that name older versions or pieces
    std::vector<TBlobList> FBlobLists;
    struct TRootInfo {
        int32_t Relation = 0;
        std::vector<std::pair<int32_t, bool>> Indices; // top page, descending
    };
    std::unordered_map<int64_t, TRootInfo> FRoots;
    std::unordered_map<int64_t, TTreeInfo> FTrees; // the walkers' together, from Finish on
    std::unordered_map<int64_t, TBlobPageInfo> FBlobPages;
    int64_t FTreeVisits = 0;
    int64_t FRead = 0, FRecords = 0, FUnlisted = 0;
    // Last, so it is stopped before anything it reads or fills goes.
    std::vector<TTreeState> FTreeStates; // each walker's own, until Finish
    std::vector<std::unique_ptr<TPageWorker>> FTreeWorkers;
    size_t FNextTreeWorker = 0;
};



TCheckResult CheckDatabase(TAnalyser& analyser, const std::function<void(int64_t, int64_t)>& progress) {
    TChecker checker(progress);
    checker.ReadPages(analyser);
    return checker.Finish(analyser);
}

TPageChecker::TPageChecker() : FChecker(std::make_unique<TChecker>()) {}
TPageChecker::~TPageChecker() = default;

void TPageChecker::Visit(const TAnalyser& analyser, int64_t page, const uint8_t* bytes) {
    FChecker->Visit(analyser, page, bytes);
}

TCheckResult TPageChecker::Finish(TAnalyser& analyser) {
    return FChecker->Finish(analyser);
}

std::string CheckSummary(const TCheckResult& result) {
    int64_t errors = 0;
    for (const TFinding& f : result.Findings)
        errors += f.Severity == TSeverity::Error;
    const int64_t warnings = static_cast<int64_t>(result.Findings.size()) - errors;
    const auto count = [](int64_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    return std::to_string(result.PagesRead) + " pages read, " + count(result.RecordsRead, "record") + ": " +
           (result.Findings.empty() ? std::string("nothing found")
                                    : count(errors, "error") + ", " + count(warnings, "warning")) +
           (result.Unlisted ? ", and " + std::to_string(result.Unlisted) + " more findings not listed"
                            : std::string()) +
           (result.EncryptedPages ? "; " + count(result.EncryptedPages, "encrypted page") +
                                        " could not be looked into"
                                  : std::string());
}

std::string FindingsJson(const TCheckResult& result) {
    std::string out = "{\"pages\": " + std::to_string(result.PagesRead) +
                      ", \"unlisted\": " + std::to_string(result.Unlisted) + ", \"findings\": [";
    for (size_t i = 0; i < result.Findings.size(); ++i) {
        const TFinding& f = result.Findings[i];
        out += std::string(i ? ",\n  " : "\n  ") + "{\"page\": " + std::to_string(f.Page) +
               ", \"severity\": \"" + SeverityName(f.Severity) + "\", \"area\": " + JsonString(f.Area) +
               ", \"text\": " + JsonString(f.Text) + "}";
    }
    return out + (result.Findings.empty() ? "]}\n" : "\n]}\n");
}

} // namespace morvane
