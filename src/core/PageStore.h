#pragma once
// The database's pages as the engine reads them, whatever form it left them in: one file, or a
// chain of files each holding a range of logical pages (every file after the first starting with
// a header page of its own), and, while the database is locked for backup or being merged, the
// newer images kept in the difference ("delta") file laid over them.
//
//  CHAIN                                  DELTA FILE (pages of the database's size)
//   header item "next file": its name      page 0, N, 2N ... (N = page size / 4) allocation pages:
//   header item "last page": the last      u32 count c, then c database page numbers; entry i
//     logical page this file holds         of the allocation page at A lives at delta page A + i
//   file k > 0: its page 0 is a header     a page never written since its allocation (type 0,
//     (sequence k), logical page p at       generation 0, SCN 0) is read from the main file
//     (p - first + 1) x page size

#include "core/OdsVersion.h"
#include "platform/Errors.h"
#include "platform/FileIO.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvane {

// Where pieces kept elsewhere are: file k of the chain (1 is the first after the primary) by
// path, and the difference file.
struct TOpenOptions {
    std::map<int, std::string> Pieces;
    std::string Delta;
};

struct TDatabasePiece {
    int Sequence = 0;
    std::string StoredName; // as the previous file's header names it (the primary: its path)
    std::string Path;       // where it was opened; empty when it was not found
    int64_t FirstPage = 0;  // first logical page it holds
    int64_t LastPage = -1;  // last logical page the chain gives it; -1: the last file, open-ended
    int64_t PagesHeld = 0;  // logical pages its size holds
    std::string Problem;    // why it is missing or not used; empty when it is read
    bool Missing() const { return Path.empty() || !Problem.empty(); }
};

enum class TBackupState : uint8_t { Normal, Stalled, Merge };

struct TDeltaInfo {
    TBackupState State = TBackupState::Normal;
    std::string StoredName; // from the header's difference-file item; empty when it has none
    std::string Path;       // where it was looked for or opened
    bool Present = false;
    int64_t PagesMapped = 0;
    std::vector<std::string> Problems;
};

// Where a logical page is read from.
struct TPageLocation {
    enum TKind : uint8_t { InFile, InDelta, MissingPiece } Kind = InFile;
    int Piece = 0;      // the file of the chain (InFile, MissingPiece)
    int64_t Offset = 0; // byte offset in that file or in the delta
};

class TPageStore {
  public:
    // Source value of a page-table entry read from the difference file.
    static constexpr uint8_t kDeltaSource = 255;

    // primary: the open file the header came from; header: its first page, whole.
    TPageStore(TOSFile& primary, const std::string& primaryPath, const std::vector<uint8_t>& header,
               const TOdsVersion& version, const TOpenOptions& options, bool readOnly);
    ~TPageStore();

    int PageSize() const { return FPageSize; }
    // Logical pages: those of every file of the chain that was found, and any the delta adds.
    int64_t PageCount() const { return FPageCount; }
    const std::vector<TDatabasePiece>& Pieces() const { return FPieces; }
    const TDeltaInfo& Delta() const { return FDelta; }
    bool SeveralFiles() const { return FPieces.size() > 1; }
    // Whether every page is where a plain single file keeps it: page p at p x page size of the
    // primary, with no difference file over it.
    bool Plain() const { return !SeveralFiles() && FDelta.State == TBackupState::Normal; }

    // Every file the database is read from: those of the chain that were found, the difference file.
    std::vector<std::string> Paths() const;

    TPageLocation Locate(int64_t page) const;
    // The entry source byte: the file of the chain (0 the primary), or kDeltaSource.
    uint8_t SourceOf(int64_t page) const;
    // A short name of where the page lies, for lists: "" for the primary, else the file's name
    // or "delta".
    std::string SourceName(uint8_t source) const;

    // Where the page is read from, as a sentence; empty for a database in one plain file.
    std::string LocationNote(int64_t page) const;

    // Logical pages as the engine reads them; pages of a missing file, or past a file's end,
    // read as zeros. A page the disk cannot give (a read error) reads as zeros too, and is
    // remembered with why: the rest of a run is read all the same.
    void ReadPages(int64_t first, int64_t count, uint8_t* out) const;
    void ReadPage(int64_t page, uint8_t* out) const { ReadPages(page, 1, out); }
    // The first `bytes` bytes of a page (at most a page) as ReadPages gives them: for what a page
    // says of itself at its start, without copying the rest.
    void ReadPageStart(int64_t page, int64_t bytes, uint8_t* out) const;
    // The main files' image of a page, the difference file left aside.
    void ReadMainPage(int64_t page, uint8_t* out) const;
    // Writes a page where the engine would; raises, writing nothing, where it would not.
    void WritePage(int64_t page, const uint8_t* bytes);
    void Flush();
    // Told before a pass over every page: the files of the chain are read from start to end.
    void AdviseSequential() const;
    // The pages [first, first + count) where they lie, for a pass to read without a copy: only
    // where ReadPages would give the very same bytes from one place (a plain single file, no page
    // of it found unreadable, the range within its end) and the kernel holds them all in memory.
    // Nothing mapped otherwise: ReadPages then.
    TFileView MapResidentPages(int64_t first, int64_t count) const;
    // Pages read so far, the difference file's included: what a piece of work cost.
    int64_t PagesRead() const { return FPagesRead.load(std::memory_order_relaxed); }
    // The pages a read of failed so far, with the system's reason, by page; one written since is
    // no longer among them.
    std::map<int64_t, std::string> UnreadablePages() const;
    bool Unreadable(int64_t page) const;
    // Those pages as one sentence for a report; empty when every page read was read.
    std::string UnreadableNote() const;
    // And as a JSON array of {"page", "reason"}, for the reports made for scripts.
    std::string UnreadableJson() const;

  private:
    void FollowChain(const std::vector<uint8_t>& header, const std::string& primaryPath,
                     const TOpenOptions& options);
    bool OpenPiece(TDatabasePiece& piece, int64_t expectedFirst);
    void LoadDelta(const std::vector<uint8_t>& header, const std::string& primaryPath,
                   const TOpenOptions& options);
    TOSFile& FileOf(int piece) const;
    void ReadMainRun(int64_t first, int64_t count, uint8_t* out) const;
    // Reads bytes of the file at offset for the pages [first, first + count), zeros past its end.
    // Where the disk fails, page by page: each page it cannot give is zeros, and remembered.
    void ReadFilePages(TOSFile& file, int64_t offset, int64_t first, int64_t count, uint8_t* out) const;
    void RememberUnreadable(int64_t page, const EOSError& e) const;
    bool DeltaPageWritten(const uint8_t* page) const;

    TOSFile& FPrimary;
    int FPageSize;
    TOdsVersion FVersion;
    bool FReadOnly;
    std::vector<TDatabasePiece> FPieces;
    std::vector<std::unique_ptr<TOSFile>> FFiles; // FFiles[k] for k >= 1; [0] stays empty
    TDeltaInfo FDelta;
    std::unique_ptr<TOSFile> FDeltaFile;
    std::unordered_map<uint32_t, uint32_t> FDeltaMap; // database page -> delta page
    int64_t FPageCount = 0;
    mutable std::atomic<int64_t> FPagesRead{0};
    mutable std::mutex FUnreadableLock; // pages are read by several threads at once
    mutable std::map<int64_t, std::string> FUnreadable;
};

// The header data items of a header page: type -> data (the first of each type).
std::map<uint8_t, std::string> HeaderItemsOf(const std::vector<uint8_t>& header, const TOdsVersion& version);

// What a file that is not the start of its chain is, and the file that starts it when one is
// found beside it: a sentence for the user. Empty when the header says it is a database's first file.
std::string SecondaryFileNote(const std::string& path, const std::vector<uint8_t>& header,
                              const TOdsVersion& version);

} // namespace morvane
