#pragma once
// The open database file, its page buffers, the analyser that checks the header and
// classifies every page, and the page table with its filtered, sorted view.

#include "core/OdsVersion.h"
#include "core/PageStore.h"
#include "core/uODS.h"
#include "platform/FileIO.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace morvane {

// Decodes the run-length packing of stored records. reader(i) gives stored byte i (it is
// asked for index n at most, when the last run lacks a byte); sink(b) takes each output byte.
void UnpackRLE(int32_t n, const std::function<uint8_t(int32_t)>& reader,
               const std::function<void(uint8_t)>& sink);

// One page of the page table; kept by value, 16 bytes.
struct TRecordEntry {
    int32_t PageNumber = 0;
    uint8_t Type = 0;
    uint8_t Flags = 0;
    uint8_t Source = 0; // the file of the chain it lies in (0 the first), or the delta
    uint8_t Spare = 0;
    int32_t Relation = -1;
    int32_t Sequence = -1;
};
static_assert(sizeof(TRecordEntry) == 16, "page table entries stay 16 bytes");

using TRecordList = std::vector<TRecordEntry>;

// Builds a page-table entry from a page's bytes (only the first 30 are looked at): data, pointer,
// index root and B-tree pages name their relation. The relation
// and sequence of a page whose body is encrypted are not known from the page itself.
TRecordEntry MakeEntry(const uint8_t* page, size_t size, const TOdsVersion& version);

class TMemTable {
  public:
    explicit TMemTable(size_t count = 0);

    void SetEntry(size_t index, TRecordEntry entry);
    // Grows the table to count entries, filling the new ones as pages added past the old end.
    void Extend(size_t count);
    void RebuildView();
    // While a scan fills the table, the view lists the pages classified so far: the first count.
    void SetClassifiedCount(size_t count) { FClassified = count; }
    size_t ClassifiedCount() const { return std::min(FClassified, FEntries.size()); }
    size_t VisibleCount() const;
    // A page listed for a relation it does not name (one of its blob pages) shows that relation.
    TRecordEntry VisibleEntry(size_t row) const { return Shown(FView[row]); }

    void ToggleTypeFilter(int code);
    void SetSortColumn(uint8_t column);
    // everyKind: the relation's pointer, index root and B-tree pages too, not only its data pages;
    // extra: pages that belong to it without naming it (its blob pages), listed as its own.
    void SetRelationFilter(int32_t relation, bool everyKind = false, std::vector<int32_t> extra = {});
    uint8_t SortColumn() const { return FSortColumn; }
    int32_t RelationFilter() const { return FRelationFilter; }
    const std::vector<std::string>& TypeFilter() const { return FTypeFilter; }

    size_t EntryCount() const { return FEntries.size(); }
    const TRecordEntry& Entry(size_t index) const { return FEntries[index]; }
    uint8_t EntryType(size_t index) const { return FEntries[index].Type; }
    int32_t CountRelationPages(int32_t relation) const;
    int32_t RelationPageAt(int32_t relation, int32_t i) const;
    int32_t TypeSequence(uint8_t type, int64_t pageIndex) const;

    size_t RelationCount() const { return FRelations.size(); }
    int32_t RelationAt(size_t i) const { return FRelations[i]; }
    // The relation list's own text: the id left-padded with "0" to 7 characters.
    std::string RelationString(size_t i) const;

  private:
    bool Less(const TRecordEntry& a, const TRecordEntry& b) const;
    const std::vector<int32_t>& PagesOf(int32_t relation) const;
    TRecordEntry Shown(uint32_t index) const {
        TRecordEntry e = FEntries[index];
        if (FRelationFilter != -1) e.Relation = FRelationFilter;
        return e;
    }

    TRecordList FEntries;
    // The entries shown, by their place in FEntries: a page's entry is held once, however viewed
    // (a file of a hundred million pages would hold another 1.6 GB as copies).
    std::vector<uint32_t> FView;
    std::vector<std::string> FTypeFilter;
    uint8_t FSortColumn = 0;
    int32_t FRelationFilter = -1;
    bool FRelationEveryKind = false;
    std::vector<int32_t> FRelationExtra; // ascending
    std::vector<int32_t> FRelations; // distinct, ascending
    mutable std::recursive_mutex FLock;
    // Pages of each relation in page order, built on demand and dropped when entries change.
    mutable std::unordered_map<int32_t, std::vector<int32_t>> FRelationPages;
    size_t FClassified = SIZE_MAX;
};

// Classifies the pages of a database on a thread of its own, in page order, while the window
// goes on: the thread reads and builds entries, the caller takes them in batches and keeps the
// table. Destroying it stops the thread at once.
class TBackgroundScan {
  public:
    TBackgroundScan(const TPageStore& store, const TOdsVersion& version, int64_t pages);
    ~TBackgroundScan();
    TBackgroundScan(const TBackgroundScan&) = delete;
    TBackgroundScan& operator=(const TBackgroundScan&) = delete;

    // Moves the entries classified since the last call to out (appended, in page order); true
    // once every page has been taken.
    bool Take(std::vector<TRecordEntry>& out);
    // Blocks until the thread has classified every page (or stopped on a failed read).
    void Wait();
    // Why the scan stopped short (a read that failed); empty when it did not.
    std::string Error() const;

  private:
    void Run();

    const TPageStore& FStore;
    TOdsVersion FVersion;
    int64_t FPages;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    std::condition_variable FDone;
    std::vector<TRecordEntry> FPending;
    bool FFinished = false;
    std::string FError;
    std::thread FThread;
};

using TProgressCallback = std::function<void(int minimum, int maximum, int position)>;
// Asked when the header is not recognised: the page size to use, or nothing to refuse.
using TPageSizeQuery = std::function<std::optional<int>()>;
class TAnalyser;
struct TReachedPages;
// Sees each page's bytes as the scan of an opening reads them, so that work over every page
// needs no second read of the file.
using TPageVisitor = std::function<void(const TAnalyser& analyser, int64_t page, const uint8_t* bytes)>;

class TAnalyser {
  public:
    // lazy: the pages are not classified now but when something first asks for the page table;
    // what the structure reaches is read without it.
    TAnalyser(TOSFile& file, const std::string& path, const TOpenOptions& options, bool readOnly,
              TProgressCallback progress, const TPageSizeQuery& askPageSize, const TPageVisitor& visit = {},
              bool lazy = false);
    // Stops a scan still running before the files it reads go.
    ~TAnalyser() { FScan.reset(); }
    TAnalyser(const TAnalyser&) = delete;
    TAnalyser& operator=(const TAnalyser&) = delete;

    uint16_t PageSize() const { return FPageSize; }
    uint16_t ODSVersion() const { return FODSVersion; }
    // The on-disk version the header names, with the page size settled above.
    const TOdsVersion& Version() const { return FVersion; }
    uint64_t PageCount() const { return FPageCount; }
    const std::array<uint8_t, 100>& HeaderBytes() const { return FHeader; }
    // The database's files, its difference file, and where each page is read from.
    const TPageStore& Store() const { return *FStore; }
    TPageStore& Store() { return *FStore; }
    // What the opening found worth saying before anything is read: files of the chain missing,
    // a backup lock, encryption, a shadow, a file that is not the first of its chain.
    const std::vector<std::string>& Notices() const { return FNotices; }
    // Other processes that hold a file of the database open or locked (a running server), as one
    // sentence naming the file and them; empty when none does.
    std::string InUseText() const;
    // Pages whose body the database's crypt plugin encrypted, as the scan found them (the scan is
    // made for it when the opening left it for later).
    int64_t EncryptedPages() const {
        PageTable();
        return FEncryptedPages;
    }

    const char* PageTypeName(unsigned type) const { return FVersion.PageTypeName(type); }
    void RescanPage(int32_t pageIndex);
    std::string GetCellText(int column, size_t row) const;

    size_t VisibleCount() const { return ViewTable().VisibleCount(); }
    void ToggleTypeFilter(int code) { ViewTable().ToggleTypeFilter(code); }
    void SetSortColumn(uint8_t column) { ViewTable().SetSortColumn(column); }
    void SetRelationFilter(int32_t relation, bool everyKind = false, std::vector<int32_t> extra = {}) {
        ViewTable().SetRelationFilter(relation, everyKind, std::move(extra));
    }
    int32_t RelationFilter() const { return ViewTable().RelationFilter(); }
    int32_t CountRelationPages(int32_t relation) const { return PageTable().CountRelationPages(relation); }
    int32_t RelationPageAt(int32_t relation, int32_t i) const { return PageTable().RelationPageAt(relation, i); }
    // The page table, classifying every page first when the opening left that for later.
    TMemTable& PageTable() {
        if (FScan) FinishBackgroundScan();
        if (!FTable) FullScan({});
        return *FTable;
    }
    const TMemTable& PageTable() const { return const_cast<TAnalyser*>(this)->PageTable(); }
    bool PageTableBuilt() const { return FTable != nullptr && !FScan; }
    // Classifies the pages on a thread of its own instead of at once (an opening that was lazy):
    // the view lists them as they come; whatever asks for the page table itself waits for the rest.
    void StartBackgroundScan();
    // Takes the pages classified since the last call into the table; true once all are in. The
    // caller rebuilds the view when it wants the list to show them. progress hears of each page
    // taken, as an opening's scan reports it.
    bool PumpBackgroundScan(const TProgressCallback& progress = {});
    bool Scanning() const { return FScan != nullptr; }
    // Pages classified so far: all of them once the scan has ended.
    int64_t PagesClassified() const;
    // The table as far as it is filled, without waiting for a scan: for the page list's view.
    TMemTable* PartialTable() const { return FTable.get(); }
    // Whether the header says the database is encrypted, or being encrypted or decrypted.
    bool HeaderSaysEncrypted() const;

    bool RebuildSuspended = false;
    // The pages the structure reaches, once worked out (records/Structure.h); dropped whenever a
    // page is written, so that nothing reads the structure as it was.
    std::shared_ptr<TReachedPages> ReachedCache;

    // Pages are read and written where the database keeps them, as the engine would: in the file
    // of the chain that holds them, or in the difference file over them. Bytes past the end of a
    // file, or of a file that is missing, read as zero.
    void ReadPage(int64_t page, uint8_t* out) const;
    void ReadPages(int64_t first, int64_t count, uint8_t* out) const;
    // Raises, writing nothing, where the engine would not write the page.
    void WritePage(int64_t page, const uint8_t* bytes);

  private:
    void FullScan(const TPageVisitor& visit);
    void FinishBackgroundScan();
    // The view's table: as far as a running scan has filled it.
    TMemTable& ViewTable() const {
        return FScan ? *FTable : const_cast<TAnalyser*>(this)->PageTable();
    }
    std::unique_ptr<TBackgroundScan> FScan;
    std::vector<int32_t> FRescannedWhileScanning;
    void SayWhatTheFileIs(const std::string& path, const std::vector<uint8_t>& header);

    TOSFile& FFile;
    std::unique_ptr<TPageStore> FStore;
    std::vector<std::string> FNotices;
    int64_t FEncryptedPages = 0;
    std::array<uint8_t, 100> FHeader{};
    uint16_t FPageSize = 0;
    uint16_t FODSVersion = 0;
    TOdsVersion FVersion;
    uint64_t FPageCount = 0;
    TProgressCallback FProgress;
    std::unique_ptr<TMemTable> FTable;
};

class TPageFile;
class TBaseFile;

// Told of every page write of a file before it reaches the file, and may stop it by raising: a
// repair journal keeps the page's old bytes there first.
class TPageWriteJournal {
  public:
    virtual ~TPageWriteJournal() = default;
    virtual void BeforeWrite(TBaseFile& file, int64_t page, const uint8_t* bytes, int32_t size) = 0;
};

class TBaseFile {
  public:
    TBaseFile() = default;
    ~TBaseFile();
    TBaseFile(const TBaseFile&) = delete;
    TBaseFile& operator=(const TBaseFile&) = delete;

    // Returns the analyser, or nullptr when no file of that name exists.
    TAnalyser* Open(const std::string& fileName, TProgressCallback progress = {},
                    const TPageSizeQuery& askPageSize = {}, const TPageVisitor& visit = {});
    bool Close(bool save);
    bool IsOpen() const { return FOpen; }
    TAnalyser* Analyser() const { return FAnalyser.get(); }
    const std::string& FileName() const { return FFileName; }

    // The existing buffer of page n, or a new one read from the file. The caller that
    // receives a new buffer owns it.
    TPageFile* GetPageBuffer(int64_t n);
    // The buffer of page n if one exists, else nullptr.
    TPageFile* FindBuffer(int64_t n) const;
    void WriteAll();
    void RemoveBuffer(TPageFile* buffer);
    void CopyPage(int64_t target, int64_t source);
    const std::vector<TPageFile*>& Buffers() const { return FBuffers; }

    TOSFile& Handle() { return FFile; }

    // Opens the next file for reading only: for inspection that must not be able to write.
    bool ReadOnly = false;
    // Where files of the chain and the difference file kept elsewhere are, for the next Open.
    TOpenOptions OpenOptions;
    // The next Open classifies no page: work that reaches its pages through the structure reads
    // only those, and the first call for the page table scans the file then.
    bool Lazy = false;
    // Asked by the destructor when a file is still open: true saves the remaining buffers.
    std::function<bool()> AskSaveOnDestroy;
    // Sees each page write before it happens; not owned.
    TPageWriteJournal* Journal = nullptr;
    // Asked before each page write, before the journal; raises to stop the write (a window asks
    // whether to write a database another process has open).
    std::function<void(int64_t page)> BeforeWrite;

  private:
    friend class TPageFile;
    void AddBuffer(TPageFile* buffer) { FBuffers.push_back(buffer); }

    std::string FFileName;
    bool FOpen = false;
    TOSFile FFile;
    std::vector<TPageFile*> FBuffers;
    std::unique_ptr<TAnalyser> FAnalyser;
};

class TPageFile {
  public:
    TPageFile(TBaseFile& owner, int64_t pageNumber);
    ~TPageFile();
    TPageFile(const TPageFile&) = delete;
    TPageFile& operator=(const TPageFile&) = delete;

    int64_t PageNumber() const { return FPageNumber; }
    int32_t PageSize() const { return FPageSize; }
    TMemoryStream& Data() { return FData; }
    const TPageHeader& PageHeader() const { return FPageHeader; }

    void WritePage();
    TPageTypeCode PageTypeCode() const { return morvane::PageTypeCode(FPageHeader.pag_type); }
    std::string PageCaption() const;

  private:
    TBaseFile& FOwner;
    int64_t FPageNumber;
    int32_t FPageSize;
    TMemoryStream FData;
    TPageHeader FPageHeader;
};

} // namespace morvane
