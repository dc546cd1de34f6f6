/*
 * Presents a database spread over a chain of files, plus an optional difference file, as one run
 * of numbered pages. Construction follows the chain from the primary's header. It checks and opens
 * each next file, and records what is wrong with any of them as that piece's Problem instead of
 * failing. It then loads the difference file's page map; the chain must be known first, since its
 * page count bounds the map. Reads go first to the main files, split at file boundaries, then take
 * the difference file's newer image of any page it maps and has written. Pages whose read fails at
 * the OS level become zeros and are remembered under a lock, so notes, the JSON list and later
 * mapping see them from any thread.
 */
#include "core/PageStore.h"

#include "platform/Text.h"

#include "core/ByteReader.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

namespace morvane {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxPieces = 250; // the source byte of a page-table entry numbers them

std::string Str(int64_t v) {
    return std::to_string(v);
}

// Cuts at the last separator of either kind: "a\\b/c.fdb" gives "c.fdb". A name with no separator
// comes back whole. One ending in a separator gives an empty string, which Resolve takes as no
// name to look for beside the primary.
std::string LastComponent(const std::string& stored) {
    // Names written on another system may use either separator.
    const size_t cut = stored.find_last_of("/\\");
    return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

// The error_code overload makes a path that cannot be examined count as no file rather than throw;
// an empty path is never a file.
bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The name joined to the primary's directory: "db/main.fdb" with "main.fd2" gives "db/main.fd2". A
// primary with no directory leaves the name as it is, relative to the working directory.
std::string Beside(const std::string& primaryPath, const std::string& name) {
    return (fs::path(primaryPath).parent_path() / name).string();
}

// Where a file the header names is looked for: a path given for it, then beside the primary
// (a copy taken for rescue sits beside its first file, while the stored path may name the
// original), then the stored path itself.
std::string Resolve(const std::string& given, const std::string& stored, const std::string& primaryPath) {
    // A path given by the caller is taken as it stands, unchecked; only the two looked-for places
    // must hold a regular file. An empty result means not found, and the caller records the
    // problem.
    if (!given.empty()) return given;
    const std::string name = LastComponent(stored);
    if (!name.empty()) {
        const std::string beside = Beside(primaryPath, name);
        if (IsRegularFile(beside)) return beside;
    }
    if (IsRegularFile(stored)) return stored;
    return {};
}

// Little-endian: bytes 10 27 00 00 (hex) give 10000. Fewer than four bytes leave the high bytes
// zero, so callers check the size first.
uint32_t U32At(const std::string& data) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i)
        v |= uint32_t(uint8_t(data[i])) << (8 * i);
    return v;
}

} // namespace

// Walks the header's items from the version's data offset: each is a type byte, a length byte and
// that many bytes. The walk ends at a type of zero or at an item that would run past the header.
// On a repeated type the first is kept, since emplace leaves it. Versions whose layouts are not
// known give no items.
std::map<uint8_t, std::string> HeaderItemsOf(const std::vector<uint8_t>& header, const TOdsVersion& version) {
    std::map<uint8_t, std::string> items;
    if (!version.LayoutsKnown()) return items;
    const TByteReader r(header);
    int64_t at = version.HeaderDataOffset();
    while (r.Has(at, 2)) {
        const uint8_t type = r.U8(at);
        if (type == 0) break;
        const uint8_t length = r.U8(at + 1);
        if (!r.Has(at + 2, length)) break;
        const char* data = reinterpret_cast<const char*>(r.At(at + 2, length));
        std::string value(data, length);
        // Names are stored with or without their terminating zero.
        if (type != version.LastPageItem()) value = value.substr(0, strnlen(value.data(), value.size()));
        items.emplace(type, std::move(value));
        at += 2 + int64_t(length);
    }
    return items;
}

// ---------------------------------------------------------------------------------------------
TPageStore::TPageStore(TOSFile& primary, const std::string& primaryPath, const std::vector<uint8_t>& header,
                       const TOdsVersion& version, const TOpenOptions& options, bool readOnly)
    : FPrimary(primary), FPageSize(version.PageSize()), FVersion(version), FReadOnly(readOnly) {
    // The chain comes first: LoadDelta bounds the difference file's mapped pages by the page count
    // FollowChain sets.
    FollowChain(header, primaryPath, options);
    LoadDelta(header, primaryPath, options);
}

TPageStore::~TPageStore() = default;

void TPageStore::FollowChain(const std::vector<uint8_t>& header, const std::string& primaryPath,
                             const TOpenOptions& options) {
    // FPieces and FFiles are kept the same length, index for index; slot 0 of FFiles stays empty,
    // since FileOf reads piece 0 through FPrimary. The primary's pages held include its header
    // page, which is page 0 of the database.
    TDatabasePiece primary;
    primary.StoredName = primary.Path = primaryPath;
    primary.PagesHeld = FPrimary.Size() / FPageSize;
    FPieces.push_back(primary);
    FFiles.emplace_back();

    std::vector<uint8_t> pageBytes = header;
    // Paths of the chain so far, so that a chain naming a file again ends instead of going round.
    std::set<std::string> seen{primaryPath};
    // A file that is not the first of its chain is read on its own: what follows it numbers its
    // pages from a start this file cannot vouch for.
    const bool first = TByteReader(header).GetOr<uint16_t>(40, 0) == 0;
    const int fileItem = first ? FVersion.FileItem() : 0;
    const int lastItem = FVersion.LastPageItem();
    // Each turn reads the next file's name and the current file's last page from the header in
    // pageBytes, and adds the next file as a piece. If that file opens, its header is loaded for
    // the next turn. Every way out of a turn pushes a piece, so the last piece is where the pages
    // stop.
    while (fileItem != 0) {
        TDatabasePiece& current = FPieces.back();
        const auto items = HeaderItemsOf(pageBytes, FVersion);
        const auto next = items.find(static_cast<uint8_t>(fileItem));
        if (next == items.end() || next->second.empty()) break;
        const auto last = items.find(static_cast<uint8_t>(lastItem));
        const int sequence = current.Sequence + 1;
        TDatabasePiece piece;
        piece.Sequence = sequence;
        piece.StoredName = next->second;
        if (last == items.end() || last->second.size() != 4) {
            piece.Problem = "the header of file " + Str(current.Sequence + 1) +
                            " names a next file but not the last page it holds itself";
            FPieces.push_back(piece);
            FFiles.emplace_back();
            break;
        }
        // The current file's range closes here: with pages 0 to 999 in the primary, the next file
        // starts at 1000.
        current.LastPage = U32At(last->second);
        piece.FirstPage = current.LastPage + 1;
        // A damaged item must not make the database unopenable: no chain numbers pages past what
        // a page table can hold.
        if (current.LastPage >= std::numeric_limits<int32_t>::max() - 1) {
            piece.Problem = "the header of file " + Str(current.Sequence + 1) + " says it holds pages up to " +
                            Str(current.LastPage) + ", past any page a database can have";
            // -1 keeps this last page out of the page count below, and the next file is placed
            // where the current one's own pages end.
            current.LastPage = -1;
            piece.FirstPage = current.FirstPage + current.PagesHeld; // where what it holds ends
            FPieces.push_back(piece);
            FFiles.emplace_back();
            break;
        }
        if (current.LastPage < current.FirstPage) {
            piece.Problem = "the chain gives file " + Str(current.Sequence + 1) + " the pages " +
                            Str(current.FirstPage) + " to " + Str(current.LastPage) +
                            ": the ranges of its files do not rise";
            FPieces.push_back(piece);
            FFiles.emplace_back();
            break;
        }
        if (sequence >= kMaxPieces) {
            piece.Problem = "the chain names more files than a database can have";
            FPieces.push_back(piece);
            FFiles.emplace_back();
            break;
        }
        // Caller-given paths are keyed by the piece's zero-based sequence, the number the file's
        // own header carries.
        const auto given = options.Pieces.find(sequence);
        piece.Path = Resolve(given == options.Pieces.end() ? "" : given->second, piece.StoredName, primaryPath);
        if (piece.Path.empty())
            piece.Problem = "not found (looked for " + LastComponent(piece.StoredName) + " beside " +
                            LastComponent(primaryPath) + " and at " + piece.StoredName + ")";
        else if (!seen.insert(fs::absolute(piece.Path).lexically_normal().string()).second)
            piece.Problem = "the chain names " + piece.Path + " twice";
        FPieces.push_back(piece);
        FFiles.emplace_back();
        // OpenPiece fills FFiles.back(), the slot just pushed for this piece. On a problem the
        // slot stays empty and the chain ends here.
        if (!FPieces.back().Problem.empty() || !OpenPiece(FPieces.back(), piece.FirstPage)) break;
        pageBytes.assign(static_cast<size_t>(FPageSize), 0);
        FFiles.back()->ReadAt(0, pageBytes.data(), FPageSize);
    }
    // Pages run to the end of the last file read; a file that is missing ends them where it starts.
    const TDatabasePiece& end = FPieces.back();
    // Example: a primary whose header says its last page is 999, and a second file from 1000
    // holding 500 pages, give 1500. If that second file is missing, the count is 1000, the start
    // of its range. The loop below keeps a last page a header names even when its file holds fewer
    // pages.
    FPageCount = end.Missing() ? end.FirstPage : end.FirstPage + end.PagesHeld;
    for (const TDatabasePiece& p : FPieces)
        if (!p.Missing() && p.LastPage >= 0) FPageCount = std::max(FPageCount, p.LastPage + 1);
    if (FPieces.back().Missing()) FPageCount = std::max(FPageCount, FPieces.back().FirstPage);
}

// Opens a file of the chain and checks its first page. It must be a header page of this database:
// type 1 at byte 0, the page size at 16, the version word at 18, the sequence where the version
// keeps one, and, where the version has them, the first page at 12. A failed open or any mismatch
// goes into the piece's Problem and gives false.
bool TPageStore::OpenPiece(TDatabasePiece& piece, int64_t expectedFirst) {
    auto file = std::make_unique<TOSFile>();
    try {
        file->Open(piece.Path, FReadOnly);
    } catch (const EError& e) {
        piece.Problem = std::string("cannot be opened: ") + e.what();
        return false;
    }
    std::vector<uint8_t> head(static_cast<size_t>(FPageSize), 0);
    const int64_t got = file->ReadAt(0, head.data(), FPageSize);
    const TByteReader r(head);
    // Each file of the chain starts with a header page naming its place in it.
    if (got < 64 || r.U8(0) != 1 || r.U16(16) != FPageSize || r.U16(18) != FVersion.Word())
        piece.Problem = piece.Path + " does not start with a header page of this database";
    else if (const int at = FVersion.FileSequenceOffset(); at >= 0 && r.U16(at) != piece.Sequence)
        piece.Problem = piece.Path + " is file " + Str(r.U16(at) + 1) + " of its chain, not file " +
                        Str(piece.Sequence + 1);
    else if (FVersion.HasScnPages() && r.U32(12) != expectedFirst)
        piece.Problem = piece.Path + " says its pages start at " + Str(r.U32(12)) + ", the chain at " +
                        Str(expectedFirst);
    if (!piece.Problem.empty()) return false;
    // A secondary file's own header page is not a database page, so it is taken off: a file of 501
    // pages holds 500. The result is never negative, even for a file shorter than a page.
    piece.PagesHeld = std::max<int64_t>(0, file->Size() / FPageSize - 1);
    FFiles.back() = std::move(file);
    return true;
}

void TPageStore::LoadDelta(const std::vector<uint8_t>& header, const std::string& primaryPath,
                           const TOpenOptions& options) {
    // The backup state sits in the flags word at byte 42 of the primary header. A state of zero
    // means there is no difference file to load.
    if (!FVersion.HasBackupState()) return;
    const uint16_t flags = TByteReader(header).GetOr<uint16_t>(42, 0);
    switch (flags & TOdsVersion::kBackupStateMask) {
    case 0:
        return;
    case TOdsVersion::kBackupStalled:
        FDelta.State = TBackupState::Stalled;
        break;
    default: // merge, or both bits: the engine treats the state as being merged
        FDelta.State = TBackupState::Merge;
        break;
    }
    const auto items = HeaderItemsOf(header, FVersion);
    const auto named = items.find(static_cast<uint8_t>(FVersion.DifferenceFileItem()));
    if (named != items.end()) FDelta.StoredName = named->second;
    // With no name in the header, the difference file is looked for as the primary's path with
    // ".delta" added.
    const std::string stored = FDelta.StoredName.empty() ? primaryPath + ".delta" : FDelta.StoredName;
    FDelta.Path = Resolve(options.Delta, stored, primaryPath);
    if (FDelta.Path.empty()) {
        // The looked-for name is kept as the path so that notes and errors can name it.
        FDelta.Path = stored;
        FDelta.Problems.push_back("the difference file " + stored + " is missing");
        return;
    }
    auto file = std::make_unique<TOSFile>();
    try {
        file->Open(FDelta.Path, FReadOnly);
    } catch (const EError& e) {
        FDelta.Problems.push_back("the difference file " + FDelta.Path + " cannot be opened: " + e.what());
        return;
    }
    FDelta.Present = true;
    const int64_t deltaPages = file->Size() / FPageSize;
    // Allocation pages recur every pageSize/4 pages of the file: a u32 count at byte 0, then that
    // many u32 page numbers. With 4096-byte pages they lie at delta pages 0, 1024, 2048 and so on,
    // each holding up to 1023 entries. Entry i of the one at 1024 maps its page to delta page 1024
    // + i.
    const int64_t perAllocation = FPageSize / 4;
    std::vector<uint8_t> alloc(static_cast<size_t>(FPageSize));
    for (int64_t at = 0; at < deltaPages; at += perAllocation) {
        file->ReadAt(at * FPageSize, alloc.data(), FPageSize);
        const TByteReader r(alloc);
        const uint32_t count = r.U32(0);
        if (count > uint32_t(perAllocation - 1)) {
            FDelta.Problems.push_back("allocation page " + Str(at) + " of the difference file counts " +
                                      Str(count) + " pages, more than it can hold: its pages are not used");
            break;
        }
        // Every page added since the lock lives in the delta: no mapped page lies past the main
        // file's pages and the delta's together.
        const int64_t mainPages = FPageCount;
        for (uint32_t i = 1; i <= count; ++i) {
            const uint32_t page = r.U32(int64_t(i) * 4);
            const int64_t where = at + i;
            // Entries out of bounds are reported and skipped one by one, so one damaged number
            // does not lose the rest of the allocation page.
            if (int64_t(page) >= mainPages + deltaPages) {
                FDelta.Problems.push_back("the difference file maps page " + Str(page) +
                                          ", past any page the database can have: the entry is not used");
                continue;
            }
            if (where >= deltaPages) {
                FDelta.Problems.push_back("the difference file maps page " + Str(page) + " to its page " +
                                          Str(where) + ", past its end");
                continue;
            }
            // On a repeated page the later entry overwrites the earlier one.
            if (!FDeltaMap.emplace(page, static_cast<uint32_t>(where)).second) {
                FDelta.Problems.push_back("the difference file maps page " + Str(page) +
                                          " twice: its later copy is used");
                FDeltaMap[page] = static_cast<uint32_t>(where);
            }
            // A page added while the lock held may lie past the main files' count, so the
            // database's page count grows to cover it.
            FPageCount = std::max<int64_t>(FPageCount, int64_t(page) + 1);
        }
        // The engine fills one allocation page before it starts the next.
        if (count < uint32_t(perAllocation - 1)) break;
    }
    // FDeltaFile is set only after the map is read; Locate, ReadPages and ReadPageStart test it
    // before using the map.
    FDelta.PagesMapped = static_cast<int64_t>(FDeltaMap.size());
    FDeltaFile = std::move(file);
}

// ---------------------------------------------------------------------------------------------
std::vector<std::string> TPageStore::Paths() const {
    // Lists the files actually opened: the pieces not missing, then the difference file when it
    // was opened.
    std::vector<std::string> paths;
    for (const TDatabasePiece& p : FPieces)
        if (!p.Missing()) paths.push_back(p.Path);
    if (FDeltaFile) paths.push_back(FDelta.Path);
    return paths;
}

// Finds where a page lives: in the difference file when its map holds the page, otherwise in the
// last piece whose range starts at or before it. Only the InDelta and MissingPiece kinds are set
// here; other results keep the kind a fresh TPageLocation has.
TPageLocation TPageStore::Locate(int64_t page) const {
    TPageLocation at;
    if (FDeltaFile) {
        // Pages that cannot be uint32 keys are never in the map, so they skip the lookup.
        const auto it = page >= 0 && page <= UINT32_MAX ? FDeltaMap.find(static_cast<uint32_t>(page))
                                                         : FDeltaMap.end();
        if (it != FDeltaMap.end()) {
            at.Kind = TPageLocation::InDelta;
            at.Offset = int64_t(it->second) * FPageSize;
            return at;
        }
    }
    // The last file whose range starts at or before the page holds it.
    size_t k = FPieces.size() - 1;
    while (k > 0 && FPieces[k].FirstPage > page)
        --k;
    at.Piece = static_cast<int>(k);
    const TDatabasePiece& piece = FPieces[k];
    if (piece.Missing()) {
        at.Kind = TPageLocation::MissingPiece;
        return at;
    }
    // A secondary file's page 0 is its own header, so its database pages start at its page 1: with
    // a piece from 1000, page 1003 lies at its page 4. The primary's pages lie at their own
    // numbers. A negative page lands on piece 0 and fails the test below.
    const int64_t physical = page - piece.FirstPage + (k == 0 ? 0 : 1);
    if (physical < 0 || physical > std::numeric_limits<int64_t>::max() / FPageSize)
        throw EError("Page " + Str(page) + " is outside the file.");
    at.Offset = physical * FPageSize;
    return at;
}

// The byte stored with a page-table entry: the piece index, or kDeltaSource for the difference
// file. Indexes fit in a byte because the chain stops at kMaxPieces pieces.
uint8_t TPageStore::SourceOf(int64_t page) const {
    if (Plain()) return 0;
    const TPageLocation at = Locate(page);
    return at.Kind == TPageLocation::InDelta ? kDeltaSource : static_cast<uint8_t>(at.Piece);
}

std::string TPageStore::SourceName(uint8_t source) const {
    if (source == kDeltaSource) return "delta";
    // Source 0 and indexes past the chain give an empty name. A piece with no path found is named
    // by the name its header stored.
    if (source == 0 || source >= FPieces.size()) return "";
    const TDatabasePiece& p = FPieces[source];
    return LastComponent(p.Path.empty() ? p.StoredName : p.Path);
}

std::string TPageStore::LocationNote(int64_t page) const {
    {
        const std::lock_guard<std::mutex> lock(FUnreadableLock);
        const auto failed = FUnreadable.find(page);
        if (failed != FUnreadable.end())
            return "The page could not be read from the disk (" + failed->second +
                   "): it is shown as zeros, and what it holds is not known.";
    }
    // Pages of a plain database, and negative ones, get no note past the check above.
    if (Plain() || page < 0) return {};
    const TPageLocation at = Locate(page);
    const int64_t physical = at.Offset / FPageSize;
    switch (at.Kind) {
    case TPageLocation::InDelta:
        return "Read from the difference file " + FDelta.Path + " (its page " + Str(physical) +
               "): the database's newer image of the page; the main file keeps an older one.";
    case TPageLocation::MissingPiece:
        return "The page belongs to file " + Str(at.Piece + 1) + " of the database (" +
               FPieces[static_cast<size_t>(at.Piece)].StoredName + "), which is missing: it is shown as zeros.";
    default:
        break;
    }
    std::string note;
    // The note starts with the file and its physical page only for a database kept in several
    // files, then adds what the backup state means for the page.
    if (SeveralFiles())
        note = "The page lies in file " + Str(at.Piece + 1) + " of the database, " +
               FPieces[static_cast<size_t>(at.Piece)].Path + ", at its page " + Str(physical) + ".";
    if (FDelta.State == TBackupState::Stalled)
        note += std::string(note.empty() ? "" : " ") +
                (FDelta.Present ? "The database is locked for backup; the page has not changed since."
                                : "The database is locked for backup and its difference file is missing: the "
                                  "page is as it was when the lock was taken.");
    else if (FDelta.State == TBackupState::Merge && !FDelta.Present)
        note += std::string(note.empty() ? "" : " ") +
                "The database was being merged with its missing difference file: the page may be stale.";
    return note;
}

// Piece 0 is the primary, held by reference; the others are the files OpenPiece kept, so callers
// check that the piece is not missing first.
TOSFile& TPageStore::FileOf(int piece) const {
    return piece == 0 ? FPrimary : *FFiles[static_cast<size_t>(piece)];
}

bool TPageStore::DeltaPageWritten(const uint8_t* page) const {
    // Allocated in the delta but never written: the engine reads the main file's page instead.
    // Told by the first twelve bytes alone.
    const TByteReader r(page, 12);
    // Only bytes 0, 4 to 7 and 8 to 11 are tested; all zero means the page was never written.
    return !(r.U8(0) == 0 && r.U32(4) == 0 && r.U32(8) == 0);
}

// Reads the main files' image of pages first to first + count - 1 into out, one stretch per file
// the run crosses. With pieces starting at 0 and 1000, a run of 20 from 990 reads 990..999 from
// the primary at its pages 990..999. It then reads 1000..1009 from the second file at its pages 1
// to 10.
void TPageStore::ReadMainRun(int64_t first, int64_t count, uint8_t* out) const {
    int64_t page = first;
    while (page < first + count) {
        // Located without the delta: the main files' image.
        size_t k = FPieces.size() - 1;
        while (k > 0 && FPieces[k].FirstPage > page)
            --k;
        const TDatabasePiece& piece = FPieces[k];
        // Pages up to the end of this file's range (or of the run) lie side by side in it.
        int64_t end = first + count;
        if (k + 1 < FPieces.size()) end = std::min(end, FPieces[k + 1].FirstPage);
        uint8_t* dest = out + (page - first) * FPageSize;
        const int64_t bytes = (end - page) * FPageSize;
        if (piece.Missing()) {
            // Pages of a missing file read as zeros and are not recorded as unreadable.
            std::memset(dest, 0, static_cast<size_t>(bytes));
        } else {
            const int64_t physical = page - piece.FirstPage + (k == 0 ? 0 : 1);
            // Keeps the end of the stretch's byte range within int64.
            if (physical > std::numeric_limits<int64_t>::max() / FPageSize - (end - page))
                throw EError("Page " + Str(page) + " is outside the file.");
            ReadFilePages(FileOf(static_cast<int>(k)), physical * FPageSize, page, end - page, dest);
        }
        page = end;
    }
}

// Reads count pages at offset in one call and pads a short read with zeros, as past the end of a
// file. Only OS errors are caught; any other error leaves this method.
void TPageStore::ReadFilePages(TOSFile& file, int64_t offset, int64_t first, int64_t count, uint8_t* out) const {
    const int64_t bytes = count * FPageSize;
    try {
        const int64_t got = file.ReadAt(offset, out, bytes);
        std::memset(out + got, 0, static_cast<size_t>(bytes - got));
        return;
    } catch (const EOSError& e) {
        // A single page that still fails is zeroed and remembered, and the read goes on.
        if (count == 1) {
            std::memset(out, 0, static_cast<size_t>(FPageSize));
            RememberUnreadable(first, e);
            return;
        }
    }
    // A bad sector fails the whole run: the pages around it are read one by one.
    for (int64_t i = 0; i < count; ++i)
        ReadFilePages(file, offset + i * FPageSize, first + i, 1, out + i * FPageSize);
}

// Each run of carriage returns and line feeds becomes one space, with none at the start: "Disk
// error\r\nretry" gives "Disk error retry". The method is const yet records under FUnreadableLock,
// so reads on several threads may call it.
void TPageStore::RememberUnreadable(int64_t page, const EOSError& e) const {
    // One line, for reports that keep one a finding.
    std::string why;
    for (const char c : std::string(e.what())) {
        if (c != '\r' && c != '\n')
            why += c;
        else if (!why.empty() && why.back() != ' ')
            why += ' ';
    }
    const std::lock_guard<std::mutex> lock(FUnreadableLock);
    FUnreadable[page] = why;
}

// A copy taken under the lock, so callers go over it without holding the lock while reads add
// more.
std::map<int64_t, std::string> TPageStore::UnreadablePages() const {
    const std::lock_guard<std::mutex> lock(FUnreadableLock);
    return FUnreadable;
}

// Example: 23 pages failing for one reason give "23 pages could not be read..." followed by the
// first 20 page numbers, "and 3 more" and the reason. Each reason gets its own group, in the map's
// order of reasons.
std::string TPageStore::UnreadableNote() const {
    const std::map<int64_t, std::string> failed = UnreadablePages();
    if (failed.empty()) return {};
    // The pages listed by reason: a failing disk mostly gives one for all.
    std::map<std::string, std::vector<int64_t>> byReason;
    for (const auto& [page, why] : failed)
        byReason[why].push_back(page);
    constexpr size_t kListed = 20;
    std::string note = Str(int64_t(failed.size())) + (failed.size() == 1 ? " page" : " pages") +
                       " could not be read from the disk; each is taken as zeros, what it holds not known:";
    for (const auto& [why, pages] : byReason) {
        note += " page" + std::string(pages.size() == 1 ? " " : "s ");
        for (size_t i = 0; i < pages.size() && i < kListed; ++i)
            note += (i ? ", " : "") + Str(pages[i]);
        if (pages.size() > kListed) note += " and " + Str(int64_t(pages.size() - kListed)) + " more";
        note += " (" + why + ").";
    }
    return note;
}

std::string TPageStore::UnreadableJson() const {
    // json.size() above 1 means an object is already written, so a comma goes before the next;
    // JsonString escapes the reason.
    std::string json = "[";
    for (const auto& [page, why] : UnreadablePages())
        json += std::string(json.size() > 1 ? ", " : "") + "{\"page\": " + Str(page) +
                ", \"reason\": " + JsonString(why) + "}";
    return json + "]";
}

bool TPageStore::Unreadable(int64_t page) const {
    const std::lock_guard<std::mutex> lock(FUnreadableLock);
    return FUnreadable.count(page) > 0;
}

// Counts the pages asked for and reads the main image. Then, for each page the difference file
// maps, it reads that copy and lays it over the main one when DeltaPageWritten says it was
// written; an unwritten copy leaves the main page. A negative first or count throws before
// anything is read.
void TPageStore::ReadPages(int64_t first, int64_t count, uint8_t* out) const {
    if (first < 0 || count < 0) throw EError("Page " + Str(first) + " is outside the file.");
    FPagesRead.fetch_add(count, std::memory_order_relaxed);
    ReadMainRun(first, count, out);
    if (!FDeltaFile || FDeltaMap.empty()) return;
    std::vector<uint8_t> page(static_cast<size_t>(FPageSize));
    for (int64_t p = first; p < first + count; ++p) {
        const auto it = FDeltaMap.find(static_cast<uint32_t>(p));
        if (it == FDeltaMap.end()) continue;
        try {
            const int64_t got = FDeltaFile->ReadAt(int64_t(it->second) * FPageSize, page.data(), FPageSize);
            std::fill(page.begin() + got, page.end(), uint8_t(0));
        } catch (const EOSError& e) {
            // The newer image is lost: the main file's older one is not the page either.
            std::memset(out + (p - first) * FPageSize, 0, static_cast<size_t>(FPageSize));
            RememberUnreadable(p, e);
            continue;
        }
        if (DeltaPageWritten(page.data()))
            std::memcpy(out + (p - first) * FPageSize, page.data(), static_cast<size_t>(FPageSize));
    }
}

// Only the main files are told; the difference file is read page by page through its map.
void TPageStore::AdviseSequential() const {
    for (size_t k = 0; k < FPieces.size(); ++k)
        if (!FPieces[k].Missing()) FileOf(static_cast<int>(k)).AdviseSequential();
}

// Mapping is offered only for a plain database with its primary present and no difference file,
// where pages lie at their own numbers in one file. Otherwise the empty view sends the caller back
// to ReadPages. Out-of-range requests, and any whose byte range would overflow, also get the empty
// view.
TFileView TPageStore::MapResidentPages(int64_t first, int64_t count) const {
    if (!Plain() || FDeltaFile || FPieces.empty() || FPieces[0].Missing() || first < 0 || count <= 0 ||
        first > std::numeric_limits<int64_t>::max() / FPageSize - count)
        return {};
    {
        // A page once found unreadable reads as zeros, whatever the kernel holds of it later.
        const std::lock_guard<std::mutex> lock(FUnreadableLock);
        if (!FUnreadable.empty()) return {};
    }
    // The view stays unmapped when the kernel does not hold the pages, and only a mapped view
    // counts toward pages read.
    TFileView view = FileOf(0).MapResident(first * FPageSize, count * FPageSize);
    if (view.Mapped()) FPagesRead.fetch_add(count, std::memory_order_relaxed);
    return view;
}

// Reads the first bytes of one page, with the count clamped to [0, FPageSize], without reading the
// rest of it.
void TPageStore::ReadPageStart(int64_t page, int64_t bytes, uint8_t* out) const {
    if (page < 0) throw EError("Page " + Str(page) + " is outside the file.");
    bytes = std::clamp<int64_t>(bytes, 0, FPageSize);
    FPagesRead.fetch_add(1, std::memory_order_relaxed);
    if (FDeltaFile) {
        const auto it = page <= UINT32_MAX ? FDeltaMap.find(static_cast<uint32_t>(page)) : FDeltaMap.end();
        if (it != FDeltaMap.end()) {
            // At least 12 bytes are read so DeltaPageWritten can judge the copy: asking for 4
            // reads 12 and hands on 4. A copy never written falls through to the main file below.
            std::vector<uint8_t> start(static_cast<size_t>(std::max<int64_t>(bytes, 12)), 0);
            try {
                FDeltaFile->ReadAt(int64_t(it->second) * FPageSize, start.data(), static_cast<int64_t>(start.size()));
            } catch (const EOSError& e) {
                // A failed read of the newer image leaves zeros, as in ReadPages, not the main
                // file's older page.
                std::memset(out, 0, static_cast<size_t>(bytes));
                RememberUnreadable(page, e);
                return;
            }
            if (DeltaPageWritten(start.data())) {
                std::memcpy(out, start.data(), static_cast<size_t>(bytes));
                return;
            }
        }
    }
    size_t k = FPieces.size() - 1;
    while (k > 0 && FPieces[k].FirstPage > page)
        --k;
    const TDatabasePiece& piece = FPieces[k];
    int64_t got = 0;
    if (!piece.Missing()) {
        const int64_t physical = page - piece.FirstPage + (k == 0 ? 0 : 1);
        if (physical > std::numeric_limits<int64_t>::max() / FPageSize - 1)
            throw EError("Page " + Str(page) + " is outside the file.");
        try {
            got = FileOf(static_cast<int>(k)).ReadAt(physical * FPageSize, out, bytes);
        } catch (const EOSError& e) {
            RememberUnreadable(page, e);
        }
    }
    // Bytes not read are zeros: past a file's end, from a missing file, or after a failed read.
    std::memset(out + got, 0, static_cast<size_t>(bytes - got));
}

// The main files' image of one page, without the difference file's copy laid over it.
void TPageStore::ReadMainPage(int64_t page, uint8_t* out) const {
    if (page < 0) throw EError("Page " + Str(page) + " is outside the file.");
    ReadMainRun(page, 1, out);
}

void TPageStore::WritePage(int64_t page, const uint8_t* bytes) {
    if (page < 0) throw EError("Page " + Str(page) + " is outside the file.");
    // The checks run in order: a merge refuses every write, a backup lock refuses any page not
    // already in the difference file, and a missing file refuses its pages. Only then is the file
    // written.
    if (FDelta.State == TBackupState::Merge)
        throw EError("The database is being merged with its difference file " + FDelta.Path +
                     ": the engine alone may write it now, so page " + Str(page) +
                     " was not written. Let the engine finish the merge (nbackup -N) first.");
    const TPageLocation at = Locate(page);
    if (FDelta.State == TBackupState::Stalled && at.Kind != TPageLocation::InDelta)
        throw EError("The database is locked for backup: the engine keeps every change in the difference file " +
                     FDelta.Path + ", and page " + Str(page) +
                     " is not in it yet. Writing the main file would change the locked image, so nothing was "
                     "written; end the lock (nbackup -N) first.");
    if (at.Kind == TPageLocation::MissingPiece)
        throw EError("Page " + Str(page) + " belongs to file " + Str(at.Piece + 1) + " of the database (" +
                     FPieces[static_cast<size_t>(at.Piece)].StoredName + "), which is missing: nothing was written.");
    TOSFile& file = at.Kind == TPageLocation::InDelta ? *FDeltaFile : FileOf(at.Piece);
    // Written at the offset Locate gave: into the difference file for a page mapped there, else at
    // the page's place in its file.
    file.WriteAt(at.Offset, bytes, FPageSize);
    {
        const std::lock_guard<std::mutex> lock(FUnreadableLock);
        // The page now holds the bytes just written, so it no longer reads as zeros.
        FUnreadable.erase(page);
    }
    // A page past the end of the last file grows the database.
    if (at.Kind == TPageLocation::InFile && static_cast<size_t>(at.Piece) + 1 == FPieces.size()) {
        TDatabasePiece& piece = FPieces.back();
        // Counts from the piece's first page. For the primary, writing page 120 when it holds 100
        // gives 121, page 0 being its header. For a later file from 1000, page 1049 gives 50, its
        // header not counted, as OpenPiece counts.
        const int64_t held = page - piece.FirstPage + 1;
        if (held > piece.PagesHeld) piece.PagesHeld = held;
        FPageCount = std::max(FPageCount, page + 1);
    }
}

// Flushes the primary, every opened secondary and the difference file; slots of missing files are
// empty and skipped.
void TPageStore::Flush() {
    FPrimary.Flush();
    for (auto& f : FFiles)
        if (f) f->Flush();
    if (FDeltaFile) FDeltaFile->Flush();
}

// ---------------------------------------------------------------------------------------------
std::string SecondaryFileNote(const std::string& path, const std::vector<uint8_t>& header,
                              const TOdsVersion& version) {
    // For a file that is not the first of its chain, tells which file it is and, by walking back,
    // which file starts the database. A first file, an unknown layout or a page that is not a
    // header gives an empty note.
    const TByteReader r(header);
    const int sequence = version.FileSequenceOffset() < 0 ? 0 : r.GetOr<uint16_t>(version.FileSequenceOffset(), 0);
    if (sequence == 0 || !version.LayoutsKnown() || r.GetOr<uint8_t>(0, 0) != 1) return {};
    std::string note = "'" + path + "' is file " + Str(sequence + 1) + " of a database kept in several files";
    if (version.HasScnPages()) note += ", holding its pages from " + Str(r.U32(12)) + " on";
    // Walk back through the files beside it whose header names the one found last.
    std::string wanted = LastComponent(path);
    std::string start;
    int steps = 0;
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    const fs::path dir = parent.empty() ? fs::path(".") : parent;
    std::set<std::string> visited{wanted};
    // Each step scans up to 500 directory entries for a file of at least 1024 bytes whose header
    // matches this database and names the wanted file next; that file becomes the wanted one. For
    // file 3 (sequence 2), two steps find file 2 and then file 1. visited ends a walk that comes
    // back to a name already seen.
    for (int step = 0; step < sequence && step < kMaxPieces; ++step) {
        std::string found;
        int looked = 0;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end && looked < 500; it.increment(ec), ++looked) {
            if (!it->is_regular_file(ec) || it->file_size(ec) < 1024) continue;
            TOSFile other;
            try {
                other.Open(it->path().string(), true);
            } catch (const EError&) {
                continue;
            }
            std::vector<uint8_t> head(static_cast<size_t>(version.PageSize()), 0);
            other.ReadAt(0, head.data(), version.PageSize());
            const TByteReader o(head);
            if (o.U8(0) != 1 || o.U16(18) != version.Word() || o.U16(16) != version.PageSize()) continue;
            const auto items = HeaderItemsOf(head, version);
            const auto next = items.find(static_cast<uint8_t>(version.FileItem()));
            if (next != items.end() && LastComponent(next->second) == wanted) {
                // With no directory in the given path, the name found is kept bare as well.
                found = parent.empty() ? it->path().filename().string() : it->path().string();
                break;
            }
        }
        if (found.empty() || !visited.insert(LastComponent(found)).second) break;
        wanted = LastComponent(found);
        start = found;
        ++steps;
    }
    // Only a walk of exactly sequence steps reached file 1; a shorter one stopped at a file that
    // nothing beside it names.
    if (steps == sequence)
        note += "; the database starts with '" + start + "': open that file to read the database whole.";
    else
        note += "; the file that starts it (file 1) was not found beside it: open that file to read the "
                "database whole.";
    return note;
}

} // namespace morvane
