#pragma once
// The journal of a repair: before a page is first written, its old bytes go to a file beside the
// database, made durable before the page write starts, so that `undo` can put them back.
//
//  OFFSET  WIDTH  HEADER
//   0       8     "MVJOURNL"
//   8       4     format version (1)
//  12       4     page size of the database
//  16       8     size of the database file, in bytes, before the journal's first write
//  24       4     length L of the database's path
//  28       L     the database's path, absolute
//  28 + L   8     CRC-64 of the bytes above
//
//  OFFSET  WIDTH  RECORD, one before every page write
//   0       4     "PAGE"
//   4       4     flags: 1 = the page's first write, its old bytes follow
//   8       8     page number
//  16       8     CRC-64 of the whole page as it is about to be written
//  24       4     length n of the old bytes: with flag 1, the part of the page that lay before the
//                 database's old end (0 for a page added past it); else 0
//  28       n     the old bytes
//  28 + n   8     CRC-64 of the record's bytes above
//
// Undo holds the database to the journal first: each page the journal names must hold its old
// bytes or bytes the journal saw written, and the file past its old end only pages the journal
// saw written or zeros; anything else was written by someone else since, and undo refuses.

#include "core/uBaseTools.h"
#include "platform/FileIO.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace morvane {
class TSettingsStore;
}

namespace morvane::repair {

// CRC-64 as the xz format computes it (ECMA-182 polynomial, reflected).
uint64_t Crc64(const uint8_t* data, size_t size, uint64_t crc = 0);

// A journal file read and checked whole. Raises, naming the file and what is wrong, when it is
// not a journal, is cut short or fails a checksum.
class TJournalFile {
  public:
    static TJournalFile Read(const std::string& path);

    struct TKept {
        int64_t OldOffset = 0; // where the old bytes lie in the journal
        int64_t OldLength = 0;
        std::set<uint64_t> Written; // CRC-64 of every image the journal saw written to the page
    };

    const std::string& Path() const { return FPath; }
    const std::string& Database() const { return FDatabase; }
    int32_t PageSize() const { return FPageSize; }
    // The database's size before the first write the journal kept.
    int64_t SizeBefore() const { return FSizeBefore; }
    // The largest size the journaled writes can have given the database.
    int64_t SizeAfter() const;
    const std::map<int64_t, TKept>& Pages() const { return FPages; }
    int64_t End() const { return FEnd; }
    std::vector<uint8_t> OldBytes(const TKept& kept) const;

    // The journal's first bytes for a database: the header.
    static std::vector<uint8_t> Header(const std::string& database, int32_t pageSize, int64_t sizeBefore);

  private:
    std::shared_ptr<TOSFile> FFile;
    std::string FPath;
    std::string FDatabase;
    int32_t FPageSize = 0;
    int64_t FSizeBefore = 0;
    std::map<int64_t, TKept> FPages;
    int64_t FEnd = 0;
};

// Holds the database to the journal (see above); raises, saying what differs, when undoing the
// journal would destroy bytes it did not see written. Returns the pages whose old bytes are not
// back in place.
std::vector<int64_t> HoldDatabaseToJournal(const TJournalFile& journal, const TOSFile& database);

// The absolute, symlink-free name of a file, as journals name their databases.
std::string CanonicalName(const std::string& path);

// Keeps a journal for the database open in a file: created at the first write, or appended to
// when the file exists already and is this database's journal, its pages unchanged since.
class TJournal : public TPageWriteJournal {
  public:
    explicit TJournal(std::string path);
    ~TJournal() override;
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    void BeforeWrite(TBaseFile& file, int64_t page, const uint8_t* bytes, int32_t size) override;
    const std::string& Path() const { return FPath; }
    // Pages written through this journal, each counted once.
    size_t PagesWritten() const { return FWrittenHere.size(); }

  private:
    void Start(TBaseFile& file, int32_t pageSize);
    void Append(const std::vector<uint8_t>& record);

    std::string FPath;
    int FFd = -1;
    std::string FDatabase;
    int32_t FPageSize = 0;
    int64_t FSizeBefore = 0;
    int64_t FEnd = 0;
    std::set<int64_t> FKept; // pages whose old bytes the journal holds
    std::set<int64_t> FWrittenHere;
};

// The journal the desktop program keeps beside each database it writes, DATABASE.journal, while
// its setting asks for one; started at the first write made with the setting on.
class TJournalBeside : public TPageWriteJournal {
  public:
    explicit TJournalBeside(std::function<bool()> wanted) : FWanted(std::move(wanted)) {}
    void BeforeWrite(TBaseFile& file, int64_t page, const uint8_t* bytes, int32_t size) override;

  private:
    std::function<bool()> FWanted;
    std::unique_ptr<TJournal> FJournal;
    std::string FDatabase;
};

std::string JournalPathBeside(const std::string& database);

// The desktop program's setting: keep a journal beside the database, or not (the default).
bool JournalWanted(TSettingsStore& settings);
// False when the setting could not be stored.
bool SetJournalWanted(TSettingsStore& settings, bool wanted);

} // namespace morvane::repair
