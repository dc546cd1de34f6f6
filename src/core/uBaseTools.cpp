/*
 * Opens a database file, checks its header and page size, builds a page store over it, and
 * classifies every page into a table of entries (type, flags, relation, source) that a list view
 * filters and sorts. TAnalyser classifies either in its constructor through FullScan or, when
 * lazy, on a background thread whose entries the caller pulls in with PumpBackgroundScan until
 * FinishBackgroundScan. TMemTable holds one entry per page, a filtered and sorted view of indices,
 * and a per-relation cache that each entry change clears. TBaseFile owns the open file and its
 * analyser and keeps a list of TPageFile buffers; each buffer is a page copy that registers itself
 * when made and removes itself when deleted. Writing a buffer goes through the analyser to the
 * store and then reclassifies that page.
 */
#include "core/uBaseTools.h"

#include "core/PagePass.h"

#include "core/ByteReader.h"
#include "platform/Errors.h"
#include "platform/FileUsers.h"

#include <algorithm>
#include <limits>

namespace morvane {

namespace {

const char* const kNotValidDatabase = "It seems that file is not valid database!";

// The page's entry as a scan makes it: its type, flags, relation, and the file it lies in.
TRecordEntry ClassifyPage(const TPageStore& store, const TOdsVersion& version, int64_t page, const uint8_t* bytes) {
    TRecordEntry entry = MakeEntry(bytes, static_cast<size_t>(version.PageSize()), version);
    // A plain store leaves the entry's source as MakeEntry made it, which SourceName shows as the
    // primary; otherwise the byte names the chain file or the delta.
    if (!store.Plain()) entry.Source = store.SourceOf(page);
    return entry;
}

} // namespace

// ---------------------------------------------------------------------------------------------
void UnpackRLE(int32_t n, const std::function<uint8_t(int32_t)>& reader,
               const std::function<void(uint8_t)>& sink) {
    int32_t index = 0;
    while (index < n) {
        // Each control byte at or above 0x80 starts a repeat run of the one byte after it; a lower
        // control byte is the length of a literal run that follows.
        const uint8_t control = reader(index++);
        if (control >= 0x80) {
            const uint8_t value = reader(index++);
            // The repeat count is 256 minus the control byte: 0xFE gives 2 copies and 0x80 gives
            // 128.
            for (int k = 0; k < 256 - control; ++k)
                sink(value);
        } else {
            // A literal run cut short by the end of the image may take index n (the
            // zero after the stored bytes), never more.
            for (int k = 0; k < control && index <= n; ++k)
                sink(reader(index++));
        }
    }
}

// ---------------------------------------------------------------------------------------------
TRecordEntry MakeEntry(const uint8_t* page, size_t size, const TOdsVersion& version) {
    // Every read below goes through GetOr with a default of 0, so a page shorter than an offset
    // yields 0 for that field instead of reading past the buffer.
    const TByteReader r(page, size);
    TRecordEntry e;
    e.Type = r.GetOr<uint8_t>(0, 0);
    e.Flags = r.GetOr<uint8_t>(1, 0);
    // Pages of a type of their own laid out as data or pointer pages name their relation alike.
    const TPageTypeCode kind = version.PageKind(e.Type);
    // An encrypted data page's relation and sequence bytes are not plain text, so they are left as
    // the entry's defaults.
    if (kind == ptData && !version.PageEncrypted(e.Type, e.Flags)) {
        e.Relation = r.GetOr<uint16_t>(20, 0);
        e.Sequence = static_cast<int32_t>(r.GetOr<uint32_t>(16, 0));
    } else if (e.Type == ptIndexRoot) {
        e.Relation = r.GetOr<uint16_t>(16, 0);
    } else if (kind == ptPointer) {
        e.Relation = r.GetOr<uint16_t>(26, 0);
    } else if (e.Type == ptBTree && !version.PageEncrypted(e.Type, e.Flags)) {
        e.Relation = r.GetOr<uint16_t>(28, 0);
    }
    return e;
}

// Every entry starts as type 0 with its own index as page number, until a scan or SetEntry fills
// it in.
TMemTable::TMemTable(size_t count) : FEntries(count) {
    for (size_t i = 0; i < count; ++i)
        FEntries[i] = TRecordEntry{static_cast<int32_t>(i), 0, 0, 0, 0, -1, -1};
    // The type filter starts with every code from 0 to 10, so every page type is shown; "0" also
    // stands for codes above 10 in RebuildView.
    for (int code = 0; code <= 10; ++code)
        FTypeFilter.push_back(std::to_string(code));
}

void TMemTable::SetEntry(size_t index, TRecordEntry entry) {
    if (index >= FEntries.size()) throw EError(Format("Page %zu is outside the page table.", index));
    // The page number always comes from the slot, whatever the caller's entry held, so the view
    // and PagesOf can use it as the index.
    entry.PageNumber = static_cast<int32_t>(index);
    FEntries[index] = entry;
    // Any entry change may move a page between relations, so the per-relation cache is dropped and
    // PagesOf rebuilds it on its next call.
    FRelationPages.clear();
}

void TMemTable::Extend(size_t count) {
    // Page numbers are kept as int32 in the entries, so a table may not grow past the int32 range.
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EError("The page table cannot hold that many pages.");
    // Added pages get kAddedPageType until they are read and classified again, as CopyPage does.
    for (size_t i = FEntries.size(); i < count; ++i)
        FEntries.push_back(TRecordEntry{static_cast<int32_t>(i), kAddedPageType, 0, 0, 0, -1, -1});
    FRelationPages.clear();
}

bool TMemTable::Less(const TRecordEntry& a, const TRecordEntry& b) const {
    switch (FSortColumn) {
    case 1:
        return a.Type < b.Type;
    case 2:
        return a.Flags < b.Flags;
    case 4:
        // Pages of no relation after those of every relation.
        return static_cast<uint32_t>(a.Relation) < static_cast<uint32_t>(b.Relation);
    default:
        return a.PageNumber < b.PageNumber;
    }
}

void TMemTable::RebuildView() {
    // The lock is recursive, so a caller already holding it, or a nested call such as Shown, does
    // not deadlock.
    std::lock_guard<std::recursive_mutex> guard(FLock);
    auto contains = [this](const std::string& s) {
        return std::find(FTypeFilter.begin(), FTypeFilter.end(), s) != FTypeFilter.end();
    };
    std::array<bool, 256> shown{};
    // The filter "0" shows both type 0 and every code above 10, which have no filter entry of
    // their own.
    const bool undefinedShown = contains("0");
    for (int b = 0; b < 256; ++b)
        shown[b] = contains(std::to_string(b)) || (undefinedShown && (b == 0 || b > 10));

    FView.clear();
    std::vector<bool> seen(65536, false);
    const size_t classified = ClassifiedCount();
    // Only entries classified so far are considered, so during a background scan the view lists
    // the pages handed over so far and no unread slots.
    for (size_t i = 0; i < classified; ++i) {
        const TRecordEntry& e = FEntries[i];
        const auto at = static_cast<uint32_t>(i);
        // A relation filter replaces the type filter: while it is set, the type filter plays no
        // part in which pages are listed.
        if (FRelationFilter != -1) {
            // Its data pages, or every page that names it: pointer, index root and B-tree pages too.
            if ((e.Relation == FRelationFilter && (FRelationEveryKind || e.Type == ptData)) ||
                std::binary_search(FRelationExtra.begin(), FRelationExtra.end(), e.PageNumber))
                FView.push_back(at);
        } else if (shown[e.Type]) {
            FView.push_back(at);
        }
        // The relation list is gathered from data pages alone and over every classified page,
        // whichever filter is set, so it offers every relation that has data pages.
        if (e.Type == ptData && e.Relation >= 0 && e.Relation < 65536) seen[e.Relation] = true;
    }
    FRelations.clear();
    // Scanning the flags in index order gives FRelations in ascending order with no duplicates.
    for (int32_t r = 0; r < 65536; ++r)
        if (seen[r]) FRelations.push_back(r);
    // The view is gathered in page order, and a stable sort keeps that order among equal keys:
    // the pages of one type stay listed by number.
    std::stable_sort(FView.begin(), FView.end(), [this](uint32_t a, uint32_t b) { return Less(Shown(a), Shown(b)); });
}

size_t TMemTable::VisibleCount() const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FView.size();
}

void TMemTable::ToggleTypeFilter(int code) {
    const auto before = FTypeFilter.size();
    // Filter strings are only ever decimal codes, so comparing texts compares values.
    FTypeFilter.erase(std::remove(FTypeFilter.begin(), FTypeFilter.end(), std::to_string(code)),
                      FTypeFilter.end());
    // No element was removed, so the code was absent and is added; one that was present is now
    // removed, making each call a toggle.
    if (FTypeFilter.size() == before) FTypeFilter.push_back(std::to_string(code));
    RebuildView();
}

void TMemTable::SetSortColumn(uint8_t column) {
    FSortColumn = column;
    RebuildView();
}

void TMemTable::SetRelationFilter(int32_t relation, bool everyKind, std::vector<int32_t> extra) {
    FRelationFilter = relation;
    FRelationEveryKind = everyKind;
    // Sorted here so that RebuildView can test membership with binary_search.
    std::sort(extra.begin(), extra.end());
    // Clearing the filter with -1 also drops the extra pages, so they do not linger into a later
    // relation filter.
    FRelationExtra = relation == -1 ? std::vector<int32_t>{} : std::move(extra);
    RebuildView();
}

const std::vector<int32_t>& TMemTable::PagesOf(int32_t relation) const {
    static const std::vector<int32_t> kNone;
    // The cache is built on first use after any change; the empty list kept under key -1 keeps the
    // map non-empty, so a database with no relation pages is not scanned on every call.
    if (FRelationPages.empty()) {
        // A relation's collections are its data pages and its index root.
        for (const TRecordEntry& e : FEntries)
            if (e.Relation != -1 && (e.Type == ptData || e.Type == ptIndexRoot))
                FRelationPages[e.Relation].push_back(e.PageNumber);
        FRelationPages.emplace(-1, std::vector<int32_t>{}); // marks the cache as built
    }
    const auto it = FRelationPages.find(relation);
    // Relation -1 means no relation and always gives the empty list, even though the cache holds
    // an entry for it as its marker.
    return (it == FRelationPages.end() || relation == -1) ? kNone : it->second;
}

int32_t TMemTable::CountRelationPages(int32_t relation) const {
    return static_cast<int32_t>(PagesOf(relation).size());
}

int32_t TMemTable::RelationPageAt(int32_t relation, int32_t i) const {
    const auto& pages = PagesOf(relation);
    // An index out of range gives page 0, not an error.
    return (i >= 0 && static_cast<size_t>(i) < pages.size()) ? pages[i] : 0;
}

int32_t TMemTable::TypeSequence(uint8_t type, int64_t pageIndex) const {
    if (pageIndex < 0) return 0;
    // Counts through pageIndex inclusive: for types 2, 5, 2, 2 on pages 0 to 3, TypeSequence(2, 2)
    // gives 2, the page's rank among its type.
    const size_t last = std::min<size_t>(static_cast<size_t>(pageIndex) + 1, FEntries.size());
    int32_t count = 0;
    for (size_t i = 0; i < last; ++i)
        if (FEntries[i].Type == type) ++count;
    return count;
}

std::string TMemTable::RelationString(size_t i) const {
    std::string s = std::to_string(FRelations[i]);
    // Pads to seven digits: relation 42 becomes "0000042"; a longer number is left as it is.
    return std::string(s.size() < 7 ? 7 - s.size() : 0, '0') + s;
}

// ---------------------------------------------------------------------------------------------
TAnalyser::TAnalyser(TOSFile& file, const std::string& path, const TOpenOptions& options, bool readOnly,
                     TProgressCallback progress, const TPageSizeQuery& askPageSize, const TPageVisitor& visit,
                     bool lazy)
    : FFile(file), FProgress(std::move(progress)) {
    // A file that cannot hold one page of the smallest size is no database, whatever it says.
    const int64_t fileSize = FFile.Size();
    // MinPageSize bytes are needed before any header field can mean anything; a smaller file is
    // refused before anything is read.
    if (fileSize < TOdsVersion::MinPageSize()) throw EError(kNotValidDatabase);
    FFile.ReadAt(0, FHeader.data(), static_cast<int64_t>(FHeader.size()));
    const TByteReader header(FHeader.data(), FHeader.size());
    // The page size is a u16 at byte 16 and the on-disk version a u16 at byte 18 of the header.
    FPageSize = header.U16(16);
    FODSVersion = header.U16(18);

    // A first version built from the stated size, used only to judge that size; once the size is
    // settled, FVersion is built again from the final one.
    const TOdsVersion stated = TOdsVersion::FromHeader(FHeader.data(), FHeader.size(), FPageSize);
    bool accepted;
    // A stated size below the smallest page is damage even where the size is otherwise trusted:
    // taken as it is, it would make the page table as large as the file.
    if (stated.TrustsStatedPageSize() && FPageSize >= TOdsVersion::MinPageSize())
        accepted = true;
    else if (stated.IsValidPageSize(FPageSize))
        accepted = true;
    else {
        // With no query, or a query that returns nothing, the size stays rejected and the file is
        // refused.
        const std::optional<int> chosen = askPageSize ? askPageSize() : std::nullopt;
        // The chosen size must fit the u16 field it replaces, so at most 0xFFFF.
        accepted = chosen && *chosen >= TOdsVersion::MinPageSize() && *chosen <= 0xFFFF;
        if (accepted) FPageSize = static_cast<uint16_t>(*chosen);
    }
    // The file must hold at least one whole page of the accepted size, since the header page is
    // read whole next.
    if (!accepted || fileSize < FPageSize) throw EError(kNotValidDatabase);
    FVersion = TOdsVersion::FromHeader(FHeader.data(), FHeader.size(), FPageSize);

    std::vector<uint8_t> headerPage(FPageSize, 0);
    FFile.ReadAt(0, headerPage.data(), FPageSize);
    // The store keeps a reference to FFile, so the file must stay open for as long as the analyser
    // exists.
    FStore = std::make_unique<TPageStore>(FFile, path, headerPage, FVersion, options, readOnly);
    SayWhatTheFileIs(path, headerPage);

    FPageCount = static_cast<uint64_t>(FStore->PageCount());
    // The page table numbers pages as int32; a file with more pages is refused here, before a
    // table that large is allocated.
    if (FPageCount > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw EError(Format("The file holds %llu pages of %u bytes, more than a page table can number.",
                            static_cast<unsigned long long>(FPageCount), FPageSize));
    // A lazy open skips the scan; the progress callback is dropped in both paths so that it is
    // never called after construction.
    if (lazy) {
        FProgress = nullptr;
        return;
    }
    // The encrypted notice is added after the scan because FEncryptedPages is only counted during
    // it.
    FullScan(visit);
    FProgress = nullptr;
    if (FEncryptedPages > 0)
        FNotices.push_back(Format("%lld pages are encrypted: their contents cannot be read without the "
                                  "database's key.",
                                  static_cast<long long>(FEncryptedPages)));
}

bool TAnalyser::HeaderSaysEncrypted() const {
    // The flags are a little-endian u16 at header bytes 42 and 43; they count only when the
    // version supports encryption at all.
    const uint16_t flags = static_cast<uint16_t>(FHeader[42] | FHeader[43] << 8);
    return FVersion.HasEncryption() && (flags & (TOdsVersion::kEncryptedFlag | TOdsVersion::kCryptProcessFlag));
}

std::string TAnalyser::InUseText() const {
    std::string text;
    for (const std::string& file : FStore->Paths()) {
        const std::vector<TFileUser> users = OtherFileUsers(file);
        if (users.empty()) continue;
        // Notices for several files are joined into one sentence run, separated by single spaces.
        if (!text.empty()) text += " ";
        text += "The database file " + file + " is open in " + FileUsersText(users) + ".";
    }
    return text;
}

void TAnalyser::SayWhatTheFileIs(const std::string& path, const std::vector<uint8_t>& headerPage) {
    // The in-use warning is pushed first, so it heads the notices.
    if (const std::string inUse = InUseText(); !inUse.empty())
        FNotices.push_back(inUse + " What is read may change while it is read, and a write now may be lost or "
                                   "do harm: stop that process first.");
    const std::string secondary = SecondaryFileNote(path, headerPage, FVersion);
    if (!secondary.empty()) FNotices.push_back(secondary);
    const TByteReader r(headerPage);
    const uint16_t flags = r.GetOr<uint16_t>(FVersion.HeaderFlagsOffset(), 0);
    const auto items = HeaderItemsOf(headerPage, FVersion);
    auto item = [&](int type) {
        const auto it = items.find(static_cast<uint8_t>(type));
        // An item type of 0 gives an empty string without a lookup.
        return type == 0 || it == items.end() ? std::string() : it->second;
    };
    if (FVersion.LayoutsKnown() && (flags & TOdsVersion::kActiveShadowFlag)) {
        const std::string root = item(FVersion.RootFileItem());
        FNotices.push_back("This file is a shadow of the database " +
                           (root.empty() ? std::string("whose name it does not keep") : "'" + root + "'") +
                           ": it mirrors that database page for page.");
    }
    const TPageStore& store = *FStore;
    for (const TDatabasePiece& piece : store.Pieces()) {
        // The primary (sequence 0) is never reported here, nor any file read without a problem.
        if (piece.Sequence == 0 || piece.Problem.empty()) continue;
        // Sequence counts from 0 at the primary, so the file with sequence 1 is shown to the user
        // as "File 2".
        FNotices.push_back(Format("File %d of the database (%s, pages from %lld on): %s. Its pages read as "
                                  "zeros and are not the database's.",
                                  piece.Sequence + 1, piece.StoredName.c_str(),
                                  static_cast<long long>(piece.FirstPage), piece.Problem.c_str()));
    }
    const TDeltaInfo& delta = store.Delta();
    if (delta.State == TBackupState::Stalled) {
        if (delta.Present)
            FNotices.push_back(Format("The database is locked for backup (nbackup): %lld pages changed since "
                                      "the lock are read from its difference file %s.",
                                      static_cast<long long>(delta.PagesMapped), delta.Path.c_str()));
        else
            FNotices.push_back("The database is locked for backup (nbackup), but its difference file " +
                               delta.Path +
                               " is missing: what is read is the database as it was when the lock was taken; "
                               "every change made since is lost with that file.");
    } else if (delta.State == TBackupState::Merge) {
        if (delta.Present)
            FNotices.push_back(Format("The database's difference file %s is being merged back (or its merge "
                                      "was cut short): its %lld pages are read over the main file's.",
                                      delta.Path.c_str(), static_cast<long long>(delta.PagesMapped)));
        else
            FNotices.push_back("The database was being merged with its difference file " + delta.Path +
                               ", which is missing: pages the merge had not yet written back are stale, and "
                               "which they are cannot be told.");
    }
    for (const std::string& problem : delta.Problems)
        FNotices.push_back("Difference file: " + problem + ".");
    if (FVersion.HasEncryption() && (flags & (TOdsVersion::kEncryptedFlag | TOdsVersion::kCryptProcessFlag))) {
        std::string plugin;
        const int at = FVersion.CryptPluginOffset();
        // The plugin name is read up to 32 bytes, stopping at a zero byte or at the end of the
        // header page.
        for (int i = 0; i < 32 && r.Has(at + i, 1) && r.U8(at + i) != 0; ++i)
            plugin.push_back(static_cast<char>(r.U8(at + i)));
        const std::string key = item(FVersion.CryptKeyItem());
        std::string text = (flags & TOdsVersion::kCryptProcessFlag)
                               ? ((flags & TOdsVersion::kEncryptedFlag) ? "The database is being encrypted"
                                                                        : "The database is being decrypted")
                               : "The database is encrypted";
        text += " with the plugin '" + plugin + "'";
        if (!key.empty()) text += " and the key '" + key + "'";
        if (flags & TOdsVersion::kCryptProcessFlag)
            text += Format(" (next page to do: %u): some pages are encrypted, others not", r.U32(80));
        FNotices.push_back(text + ".");
    }
}

void TAnalyser::FullScan(const TPageVisitor& visit) {
    FEncryptedPages = 0;
    // The table is built apart and moved into FTable only at the end, so a scan that throws leaves
    // FTable as it was.
    auto table = std::make_unique<TMemTable>(static_cast<size_t>(FPageCount));
    const int64_t pageSize = FPageSize;
    const auto count = static_cast<int64_t>(FPageCount);
    // With work to do on each page (a check), the file is read on a thread of its own while this
    // one does it on the pages read before; classifying alone keeps up with reading on one thread.
    TPagePass pass(*FStore, 0, count, visit ? TPagePassOptions{} : TPagePassOptions::Light());
    pass.Run([&](int64_t first, int64_t pages, const uint8_t* run) {
        for (int64_t k = 0; k < pages; ++k) {
            const int64_t i = first + k;
            // Progress is the share of pages done: with 400 pages, page 199 reports (199 + 1) x
            // 100 / 400 = 50.
            if (FProgress) FProgress(0, 100, static_cast<int>((i + 1) * 100 / count));
            const uint8_t* bytes = run + k * pageSize;
            const TRecordEntry entry = ClassifyPage(*FStore, FVersion, i, bytes);
            if (FVersion.PageEncrypted(entry.Type, entry.Flags)) ++FEncryptedPages;
            table->SetEntry(static_cast<size_t>(i), entry);
            // The visitor sees each page right after it is classified, with the analyser as it is
            // at that moment.
            if (visit) visit(*this, i, bytes);
        }
    });
    table->RebuildView();
    FTable = std::move(table);
}

// ---------------------------------------------------------------------------------------------
TBackgroundScan::TBackgroundScan(const TPageStore& store, const TOdsVersion& version, int64_t pages)
    : FStore(store), FVersion(version), FPages(pages), FThread([this] { Run(); }) {}

TBackgroundScan::~TBackgroundScan() {
    // The scan checks FStop once per run it gets, so the join waits at most for the run in hand.
    FStop = true;
    if (FThread.joinable()) FThread.join();
}

void TBackgroundScan::Run() {
    // Classifying keeps up with reading on this one thread; each run's entries are handed over
    // whole, so the caller's list grows in steps it can show.
    const int64_t pageSize = FVersion.PageSize();
    // One vector is reused for every run; the lock is held only while its entries are appended,
    // not while pages are classified.
    std::vector<TRecordEntry> made;
    try {
        TPagePass pass(FStore, 0, FPages, TPagePassOptions::Light());
        pass.Run([&](int64_t first, int64_t pages, const uint8_t* run) {
            if (FStop) {
                pass.Stop();
                return;
            }
            made.clear();
            for (int64_t k = 0; k < pages; ++k)
                made.push_back(ClassifyPage(FStore, FVersion, first + k, run + k * pageSize));
            std::lock_guard<std::mutex> lock(FMutex);
            FPending.insert(FPending.end(), made.begin(), made.end());
        });
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(FMutex);
        FError = e.what();
    }
    // Finished is set and waiters are woken whether the scan ended, stopped or failed, so Wait
    // always returns.
    std::lock_guard<std::mutex> lock(FMutex);
    FFinished = true;
    FDone.notify_all();
}

void TBackgroundScan::Wait() {
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [this] { return FFinished; });
}

bool TBackgroundScan::Take(std::vector<TRecordEntry>& out) {
    std::unique_lock<std::mutex> lock(FMutex);
    // Pending entries and the finished flag are read under one lock, and Run appends before it
    // sets the flag, so a true result means every entry has now been handed over.
    out.insert(out.end(), FPending.begin(), FPending.end());
    FPending.clear();
    return FFinished;
}

std::string TBackgroundScan::Error() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FError;
}

void TAnalyser::StartBackgroundScan() {
    // Returns when a scan is running or a table already exists; a table built by FullScan is never
    // replaced.
    if (FScan || (FTable && !FScan)) return;
    FEncryptedPages = 0;
    FTable = std::make_unique<TMemTable>(static_cast<size_t>(FPageCount));
    // The table starts with no classified entries, so the view lists nothing until entries are
    // pumped in.
    FTable->SetClassifiedCount(0);
    FScan = std::make_unique<TBackgroundScan>(*FStore, FVersion, static_cast<int64_t>(FPageCount));
}

bool TAnalyser::PumpBackgroundScan(const TProgressCallback& progress) {
    if (!FScan) return true;
    std::vector<TRecordEntry> entries;
    const bool done = FScan->Take(entries);
    // Entries are placed at consecutive slots from the classified count on, so they must arrive in
    // page order, one run after another.
    size_t at = FTable->ClassifiedCount();
    const auto count = static_cast<int64_t>(FPageCount);
    for (const TRecordEntry& e : entries) {
        if (FVersion.PageEncrypted(e.Type, e.Flags)) ++FEncryptedPages;
        FTable->SetEntry(at++, e);
        if (progress) progress(0, 100, static_cast<int>(static_cast<int64_t>(at) * 100 / count));
    }
    FTable->SetClassifiedCount(at);
    // A page written while the scan ran may have been read before the write: read it again.
    std::vector<int32_t> later;
    // Pages written before the scan reached them stay deferred; a page the scan has passed is read
    // and classified again now.
    for (const int32_t p : FRescannedWhileScanning) {
        if (static_cast<size_t>(p) >= at) {
            later.push_back(p);
            continue;
        }
        std::vector<uint8_t> page(FPageSize);
        ReadPage(p, page.data());
        FTable->SetEntry(static_cast<size_t>(p), ClassifyPage(*FStore, FVersion, p, page.data()));
    }
    FRescannedWhileScanning = std::move(later);
    // Until the scan has finished, only what it has handed over so far is applied, and false says
    // there is more to come.
    if (!done) return false;
    const std::string error = FScan->Error();
    FScan.reset();
    // Once the scan is gone, the classified count is raised to SIZE_MAX, so no later write is
    // deferred against it.
    FTable->SetClassifiedCount(SIZE_MAX);
    if (!error.empty()) FNotices.push_back("The scan of the pages stopped: " + error);
    if (FEncryptedPages > 0)
        FNotices.push_back(Format("%lld pages are encrypted: their contents cannot be read without the "
                                  "database's key.",
                                  static_cast<long long>(FEncryptedPages)));
    return true;
}

void TAnalyser::FinishBackgroundScan() {
    // Needs a scan that was started and not yet finished: FScan is used without a check. After
    // Wait, one pump takes every remaining entry.
    FScan->Wait();
    while (!PumpBackgroundScan()) {
    }
    // Pumping does not rebuild the view, so the full table is shown only after this rebuild.
    FTable->RebuildView();
}

int64_t TAnalyser::PagesClassified() const {
    if (FScan) return static_cast<int64_t>(FTable->ClassifiedCount());
    // A lazy open before any scan has classified nothing and reports 0.
    return FTable ? static_cast<int64_t>(FPageCount) : 0;
}

void TAnalyser::ReadPage(int64_t page, uint8_t* out) const {
    // Only negative pages are refused; pages past the end of the file read as zeros in the store.
    if (page < 0) throw EError(Format("Page %lld is outside the file.", static_cast<long long>(page)));
    FStore->ReadPage(page, out);
}

void TAnalyser::ReadPages(int64_t first, int64_t count, uint8_t* out) const {
    FStore->ReadPages(first, count, out);
}

void TAnalyser::WritePage(int64_t page, const uint8_t* bytes) {
    // Any write may change what the cached result was built from, so that cache is dropped before
    // the write.
    ReachedCache.reset();
    FStore->WritePage(page, bytes);
    FStore->Flush();
    // A write past the last page can make the store longer; the count only ever grows here.
    FPageCount = std::max<uint64_t>(FPageCount, static_cast<uint64_t>(FStore->PageCount()));
}

void TAnalyser::RescanPage(int32_t pageIndex) {
    ReachedCache.reset();
    if (!FTable) return; // nothing classified yet: the scan will read the page as it is
    // A page beyond what the scan has handed over is only noted, so the scan's older copy of it
    // does not overwrite a newer classification.
    if (FScan && static_cast<size_t>(pageIndex) >= FTable->ClassifiedCount()) {
        FRescannedWhileScanning.push_back(pageIndex);
        return;
    }
    std::vector<uint8_t> page(FPageSize);
    ReadPage(pageIndex, page.data());
    FTable->SetEntry(static_cast<size_t>(pageIndex), ClassifyPage(*FStore, FVersion, pageIndex, page.data()));
    // Callers that rescan many pages can suspend this and rebuild the view once at the end.
    if (!RebuildSuspended) FTable->RebuildView();
}

std::string TAnalyser::GetCellText(int column, size_t row) const {
    const TMemTable& table = ViewTable();
    if (row >= table.VisibleCount()) return {};
    const TRecordEntry e = table.VisibleEntry(row);
    switch (column) {
    case 0:
        return std::to_string(e.PageNumber);
    case 1:
        return FVersion.PageTypeName(e.Type);
    case 2:
        return std::to_string(e.Flags);
    case 3: {
        // Where the page lies when that is not plain, and whether it can be read at all.
        std::string where = FStore->SourceName(e.Source);
        // Flags are appended with ", " only after some text, so a plain, encrypted, unreadable
        // page shows "encrypted, unreadable".
        if (FVersion.PageEncrypted(e.Type, e.Flags)) where += where.empty() ? "encrypted" : ", encrypted";
        if (FStore->Unreadable(e.PageNumber)) where += where.empty() ? "unreadable" : ", unreadable";
        return where;
    }
    case 4:
        return e.Relation >= 0 ? std::to_string(e.Relation) : std::string();
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
TBaseFile::~TBaseFile() {
    if (!FOpen) return;
    try {
        // With no AskSaveOnDestroy set, open buffers are dropped without being written.
        Close(AskSaveOnDestroy ? AskSaveOnDestroy() : false);
    } catch (...) {
        // Nothing can be reported from here; the file handle closes with the object.
    }
}

TAnalyser* TBaseFile::Open(const std::string& fileName, TProgressCallback progress,
                           const TPageSizeQuery& askPageSize, const TPageVisitor& visit) {
    // A missing file gives nullptr with nothing changed; a database already open is left open.
    if (!FileExists(fileName)) return nullptr;
    FFileName = fileName;
    // Opening a new file while one is open first closes the old one, writing its buffers.
    if (FOpen) Close(true);
    try {
        FFile.Open(fileName, ReadOnly);
        FAnalyser = std::make_unique<TAnalyser>(FFile, fileName, OpenOptions, ReadOnly, std::move(progress),
                                                askPageSize, visit, Lazy);
    } catch (...) {
        FAnalyser.reset();
        try {
            FFile.Close();
        } catch (...) {
        }
        throw;
    }
    // The file counts as open only once the analyser has been built without error.
    FOpen = true;
    return FAnalyser.get();
}

bool TBaseFile::Close(bool save) {
    if (!FOpen) return false;
    // Cleared first, so a throw further on cannot leave the object marked open, and the destructor
    // does not close it again.
    FOpen = false;
    std::exception_ptr firstError;
    while (!FBuffers.empty()) {
        TPageFile* buffer = FBuffers.front();
        if (save) {
            try {
                buffer->WritePage();
            } catch (...) {
                if (!firstError) firstError = std::current_exception();
            }
        }
        // Each buffer's destructor removes it from FBuffers, so this loop ends once every buffer
        // is gone, even where writes failed.
        delete buffer; // removes itself from the list
    }
    FAnalyser.reset();
    try {
        FFile.Close();
    } catch (...) {
        // Only the first error is kept; every buffer is still deleted and the file still closed
        // before it is rethrown.
        if (!firstError) firstError = std::current_exception();
    }
    if (firstError) std::rethrow_exception(firstError);
    return true;
}

TPageFile* TBaseFile::FindBuffer(int64_t n) const {
    // A linear search, since the open buffers are few; each page has at most one buffer when made
    // through GetPageBuffer.
    for (TPageFile* b : FBuffers)
        if (b->PageNumber() == n) return b;
    return nullptr;
}

TPageFile* TBaseFile::GetPageBuffer(int64_t n) {
    if (TPageFile* existing = FindBuffer(n)) return existing;
    // The new buffer is in the owner's list and is deleted by Close; the caller only borrows it.
    return new TPageFile(*this, n); // registers itself
}

void TBaseFile::WriteAll() {
    if (!FOpen) return;
    // Copy: a failed write must not leave us iterating a list that changed.
    const std::vector<TPageFile*> buffers = FBuffers;
    for (TPageFile* b : buffers)
        b->WritePage();
}

void TBaseFile::RemoveBuffer(TPageFile* buffer) {
    FBuffers.erase(std::remove(FBuffers.begin(), FBuffers.end(), buffer), FBuffers.end());
}

void TBaseFile::CopyPage(int64_t target, int64_t source) {
    if (!FOpen || !FAnalyser) throw EError("No database is open.");
    TMemTable& table = FAnalyser->PageTable();
    const int64_t pageSize = FAnalyser->PageSize();
    if (target < 0 || target >= std::numeric_limits<int32_t>::max())
        throw EError(Format("Page %lld cannot be a copy target.", static_cast<long long>(target)));

    // Settle the source bytes before anything changes: a page that is not open is read from
    // the file, and one that lies wholly past the end of the file has no bytes to copy.
    std::unique_ptr<TPageFile> ownSource;
    TPageFile* src = FindBuffer(source);
    if (!src) {
        // A source with no open buffer must lie inside the page count; an open buffer may hold a
        // page past it, with its unsaved bytes.
        if (source < 0 || source >= static_cast<int64_t>(FAnalyser->PageCount()))
            throw EError(Format("Source page %lld lies beyond the end of the file; nothing was copied.",
                                static_cast<long long>(source)));
        // A temporary buffer registers in FBuffers like any other, and removes itself when the
        // unique_ptr deletes it.
        ownSource.reset(new TPageFile(*this, source));
        src = ownSource.get();
    }

    const auto oldCount = static_cast<int64_t>(table.EntryCount());
    // The table is extended before the write so that WritePage finds the target inside the table
    // and reclassifies it.
    if (target >= oldCount) table.Extend(static_cast<size_t>(target) + 1);

    std::unique_ptr<TPageFile> ownTarget;
    TPageFile* dst = FindBuffer(target);
    if (!dst) {
        ownTarget.reset(new TPageFile(*this, target));
        dst = ownTarget.get();
    }
    // An open source gives its current, possibly unsaved, bytes; copying a page onto itself only
    // writes it again.
    if (dst != src) dst->Data().LoadFrom(src->Data());
    dst->WritePage();
    // The temporary buffers leave the owner's list here; buffers that were already open stay.
    ownTarget.reset();
    ownSource.reset();

    if (target >= oldCount) {
        std::vector<uint8_t> page(static_cast<size_t>(pageSize));
        // Pages between the old end and the target are read back after the write: with 100 pages
        // and target 103, pages 100 to 102 read as zeros and 103 as the copy.
        for (int64_t p = oldCount; p <= target; ++p) {
            FAnalyser->ReadPage(p, page.data());
            TRecordEntry entry = MakeEntry(page.data(), page.size(), FAnalyser->Version());
            entry.Source = FAnalyser->Store().SourceOf(p);
            table.SetEntry(static_cast<size_t>(p), entry);
        }
    }
    table.RebuildView();
}

// ---------------------------------------------------------------------------------------------
TPageFile::TPageFile(TBaseFile& owner, int64_t pageNumber)
    : FOwner(owner), FPageNumber(pageNumber), FPageSize(owner.Analyser() ? owner.Analyser()->PageSize() : 0) {
    if (!owner.Analyser()) throw EError("No database is open.");
    FData.SetSize(FPageSize);
    // Bytes past the end of the file stay zero.
    owner.Analyser()->ReadPage(pageNumber, FData.Memory());
    FPageHeader = TPageHeader::Decode(FData.Memory(), static_cast<size_t>(FData.Size()));
    // Registered only after the read succeeded, so a constructor that throws never leaves a
    // pointer in the owner's list.
    FOwner.AddBuffer(this);
}

TPageFile::~TPageFile() {
    FOwner.RemoveBuffer(this);
}

void TPageFile::WritePage() {
    TAnalyser* analyser = FOwner.Analyser();
    if (!analyser) throw EError("No database is open.");
    std::vector<uint8_t> bytes(static_cast<size_t>(FPageSize), 0);
    // The write is always exactly one page: shorter data is padded with zeros and longer data is
    // cut to the page size.
    std::copy_n(FData.Memory(), std::min<int64_t>(FData.Size(), FPageSize), bytes.begin());
    // Both hooks run before the write, so the journal can keep the page's bytes before they are
    // replaced.
    if (FOwner.BeforeWrite) FOwner.BeforeWrite(FPageNumber);
    if (FOwner.Journal) FOwner.Journal->BeforeWrite(FOwner, FPageNumber, bytes.data(), FPageSize);
    analyser->WritePage(FPageNumber, bytes.data());
    // The page is reclassified only when the table exists and holds it; a page written past the
    // table's end is left to CopyPage's own pass.
    if (analyser->PageTableBuilt() && FPageNumber < static_cast<int64_t>(analyser->PageTable().EntryCount()))
        analyser->RescanPage(static_cast<int32_t>(FPageNumber));
}

std::string TPageFile::PageCaption() const {
    const TAnalyser* analyser = FOwner.Analyser();
    const char* name = analyser ? analyser->Version().PageTypeName(FPageHeader.pag_type)
                                : morvane::PageTypeName(FPageHeader.pag_type);
    // The caption has a space at each end, as in " <type name> #12 ".
    return std::string(" ") + name + " #" + std::to_string(FPageNumber) + " ";
}

} // namespace morvane
