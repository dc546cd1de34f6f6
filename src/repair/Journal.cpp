/*
 * Keeps an undo journal of page writes to a database file. Before each page write, a record is
 * appended and synced that holds a CRC of the new bytes and, on the page's first write, its old
 * bytes up to the file's size when the journal began. The file is a header of magic, format, page
 * size, starting size, canonical database path and CRC, followed by PAGE records that each end in
 * a CRC. TJournalFile::Read validates all of it into a map of kept pages, HoldDatabaseToJournal
 * checks that the database still matches what the journal can undo, TJournal writes records, and
 * TJournalBeside keeps one journal next to the database.
 */
#include "repair/Journal.h"

#include "core/ByteReader.h"
#include "platform/Errors.h"
#include "platform/Settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::repair {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr char kRecordMark[4] = {'P', 'A', 'G', 'E'};
constexpr uint32_t kFormatVersion = 1;
// Magic 8, format 4, page size 4, starting size 8 and path length 4 bytes: the fixed part ahead of
// the path.
constexpr int64_t kHeaderFixed = 28;
// Mark 4, flags 4, page number 8, CRC of the written bytes 8 and old length 4 bytes: the part
// ahead of the old bytes.
constexpr int64_t kRecordHead = 28;
constexpr int64_t kCrcSize = 8;
// The flag of a page's first record, the only one that carries old bytes.
constexpr uint32_t kFirstWrite = 1;
// Caps the path length read from a header before its checksum can be checked, since that length
// decides how much is read.
constexpr int64_t kLongestPath = 1 << 16;
const char* const kSettingsKey = "SOFTWARE\\MorvaneTeam\\Morvane\\Repair";
const char* const kSettingsName = "KeepJournal";

// Little-endian, low byte first, whatever the host's byte order.
template <typename T> void Put(std::vector<uint8_t>& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// Two little-endian 32-bit halves, low half first.
uint64_t U64(const TByteReader& r, int64_t at) {
    return uint64_t(r.U32(at)) | (uint64_t(r.U32(at + 4)) << 32);
}

// The bytes of the page that lay before the database's old end: what undo must put back.
int64_t OldLengthOf(int64_t page, int32_t pageSize, int64_t sizeBefore) {
    // Example: pages of 4096 bytes and a starting size of 14000 give page 3, which starts at
    // 12288, 1712 old bytes; page 4 starts at 16384 and keeps none.
    const int64_t start = page * pageSize;
    return start >= sizeBefore ? 0 : std::min<int64_t>(pageSize, sizeBefore - start);
}

bool PageNumberFits(int64_t page, int32_t pageSize) {
    // Keeps (page + 1) * pageSize below the int64 limit, so page offsets and SizeAfter cannot
    // overflow.
    return page >= 0 && page < std::numeric_limits<int64_t>::max() / pageSize - 1;
}

// Makes a newly created journal's name durable as well as its bytes; a bare file name's directory
// is the current one.
void SyncDirectoryOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir.push_back('.'); // not = ".": GCC 12 warns falsely of overlapping copies
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseOSError(errno);
    const int rc = ::fsync(fd);
    // errno is saved before close can change it.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the file's own sync has happened.
    if (rc != 0 && err != EINVAL && err != EROFS) RaiseOSError(err);
}

// Writes at an explicit offset, going on after partial writes and retrying after signals; a write
// of zero bytes raises EIO so the loop cannot spin.
void WriteAll(int fd, int64_t offset, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseOSError(errno);
        }
        if (n == 0) RaiseOSError(EIO);
        done += static_cast<size_t>(n);
    }
}

void SyncFile(int fd) {
    // Retried only when a signal interrupts it.
    while (::fsync(fd) != 0)
        if (errno != EINTR) RaiseOSError(errno);
}

} // namespace

// ---------------------------------------------------------------------------------------- CRC-64
uint64_t Crc64(const uint8_t* data, size_t size, uint64_t crc) {
    // Built once, on the first call, as a function-local static: a reflected CRC-64 table with one
    // entry per byte value.
    static const std::array<uint64_t, 256> kTable = [] {
        std::array<uint64_t, 256> t{};
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ULL : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting before and after lets a previous result passed as crc continue the checksum over
    // more data.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Absolute, then resolved through links and dot parts as far as the path exists; on error the
// absolute form, or the path as given, so that one database spelled two ways compares equal
// wherever the file system lets it.
std::string CanonicalName(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute : canonical).string();
}

// ----------------------------------------------------------------------------------- TJournalFile
std::vector<uint8_t> TJournalFile::Header(const std::string& database, int32_t pageSize, int64_t sizeBefore) {
    // Fields in header order; the final CRC covers everything before it, the path included.
    std::vector<uint8_t> h(kMagic, kMagic + sizeof kMagic);
    Put<uint32_t>(h, kFormatVersion);
    Put<uint32_t>(h, static_cast<uint32_t>(pageSize));
    Put<uint64_t>(h, static_cast<uint64_t>(sizeBefore));
    Put<uint32_t>(h, static_cast<uint32_t>(database.size()));
    h.insert(h.end(), database.begin(), database.end());
    Put<uint64_t>(h, Crc64(h.data(), h.size()));
    return h;
}

TJournalFile TJournalFile::Read(const std::string& path) {
    if (!FileExists(path)) throw EError("There is no journal file " + path + ".");
    auto file = std::make_shared<TOSFile>();
    file->Open(path, true);
    TOSFile& f = *file;
    const int64_t size = f.Size();
    auto cutShort = [&](int64_t at, const char* where) {
        return EError(Format("The journal %s is cut short: it ends inside %s at byte %lld.", path.c_str(),
                             where, static_cast<long long>(at)));
    };
    auto damaged = [&](const std::string& why) {
        return EError("The journal " + path + " is damaged: " + why + ".");
    };

    std::vector<uint8_t> head(kHeaderFixed);
    const int64_t gotHead = f.ReadAt(0, head.data(), kHeaderFixed);
    // The magic is compared only over the bytes read, so a file too short for a header that starts
    // like a journal is reported as cut short rather than as some other file.
    const auto magicBytes = static_cast<size_t>(std::min<int64_t>(gotHead, sizeof kMagic));
    if (std::memcmp(head.data(), kMagic, magicBytes) != 0)
        throw EError("The file " + path + " is not a journal of page writes.");
    if (gotHead < kHeaderFixed) throw cutShort(gotHead, "its header");
    const TByteReader hr(head);
    TJournalFile j;
    j.FFile = file;
    j.FPath = path;
    // The version is checked before the CRC, so a journal of another format is named as such
    // rather than as damaged.
    if (hr.U32(8) != kFormatVersion)
        throw EError(Format("The journal %s is of format %u, which this program does not read.", path.c_str(),
                            hr.U32(8)));
    const uint32_t pageSize = hr.U32(12);
    const auto sizeBefore = static_cast<int64_t>(U64(hr, 16));
    const uint32_t pathLength = hr.U32(24);
    if (pathLength > kLongestPath)
        throw damaged("its header names a path of " + std::to_string(pathLength) + " bytes");
    // Example: a path of 20 bytes ends the header at 28 + 20 + 8 = 56.
    const int64_t headerEnd = kHeaderFixed + pathLength + kCrcSize;
    if (size < headerEnd) throw cutShort(size, "its header");
    head.resize(static_cast<size_t>(headerEnd));
    f.ReadAt(kHeaderFixed, head.data() + kHeaderFixed, headerEnd - kHeaderFixed);
    if (Crc64(head.data(), static_cast<size_t>(headerEnd - kCrcSize)) !=
        U64(TByteReader(head), headerEnd - kCrcSize))
        throw damaged("its header fails its checksum");
    // Only checked values are trusted: the checksum vouches for them now.
    if (pageSize < 1024 || pageSize > 65535)
        throw damaged("it names a page size of " + std::to_string(pageSize));
    if (sizeBefore < 0) throw damaged("it names a negative file size");
    j.FPageSize = static_cast<int32_t>(pageSize);
    j.FSizeBefore = sizeBefore;
    j.FDatabase.assign(reinterpret_cast<const char*>(head.data() + kHeaderFixed), pathLength);

    std::vector<uint8_t> record;
    int64_t at = headerEnd;
    while (at < size) {
        // Each record is checked against the file's size before it is read, so a journal cut
        // inside a record is reported rather than read short.
        if (size - at < kRecordHead) throw cutShort(at, "a record");
        record.resize(static_cast<size_t>(kRecordHead));
        f.ReadAt(at, record.data(), kRecordHead);
        const TByteReader r(record);
        if (std::memcmp(record.data(), kRecordMark, sizeof kRecordMark) != 0)
            throw damaged("no record starts at byte " + std::to_string(at));
        const uint32_t flags = r.U32(4);
        const auto page = static_cast<int64_t>(U64(r, 8));
        const uint64_t written = U64(r, 16);
        const int64_t oldLength = r.U32(24);
        const std::string where = " in the record at byte " + std::to_string(at);
        // Only 0 and kFirstWrite are known.
        if (flags > kFirstWrite) throw damaged("unknown flags" + where);
        if (!PageNumberFits(page, j.FPageSize)) throw damaged("a page number no file can hold" + where);
        const bool first = flags == kFirstWrite;
        // A first record must carry exactly the old length OldLengthOf gives for its page and the
        // starting size, and later records must carry none.
        if (oldLength != (first ? OldLengthOf(page, j.FPageSize, sizeBefore) : 0))
            throw damaged("old bytes of the wrong length" + where);
        if (size - at - kRecordHead < oldLength + kCrcSize) throw cutShort(at, "a record");
        record.resize(static_cast<size_t>(kRecordHead + oldLength + kCrcSize));
        f.ReadAt(at + kRecordHead, record.data() + kRecordHead, oldLength + kCrcSize);
        const int64_t crcAt = kRecordHead + oldLength;
        if (Crc64(record.data(), static_cast<size_t>(crcAt)) != U64(TByteReader(record), crcAt))
            throw damaged("the record at byte " + std::to_string(at) + " fails its checksum");
        // Each page has one first record, and it comes before any other record of that page.
        const bool known = j.FPages.count(page) != 0;
        if (first && known)
            throw damaged("it keeps the old bytes of page " + std::to_string(page) + " twice");
        if (!first && !known)
            throw damaged("it records a write to page " + std::to_string(page) +
                          " before keeping its old bytes");
        // The old bytes stay in the journal and are found by their offset; every record adds the
        // CRC of the bytes it saw written to the page's set.
        TKept& kept = j.FPages[page];
        if (first) {
            kept.OldOffset = at + kRecordHead;
            kept.OldLength = oldLength;
        }
        kept.Written.insert(written);
        at += kRecordHead + oldLength + kCrcSize;
    }
    // The end of the last whole record, which is the file's size once the loop completes.
    j.FEnd = at;
    return j;
}

// The largest size the journaled writes can have given the file. Example: a starting size of
// 10000, pages of 4096 and page 5 as the highest kept give 24576.
int64_t TJournalFile::SizeAfter() const {
    int64_t size = FSizeBefore;
    for (const auto& [page, kept] : FPages)
        size = std::max(size, (page + 1) * FPageSize);
    return size;
}

// Read from the journal when they are needed; Read keeps only their offset and length.
std::vector<uint8_t> TJournalFile::OldBytes(const TKept& kept) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(kept.OldLength));
    if (FFile->ReadAt(kept.OldOffset, bytes.data(), kept.OldLength) != kept.OldLength)
        throw EError("The journal " + FPath + " was cut short while it was being read.");
    return bytes;
}

std::vector<int64_t> HoldDatabaseToJournal(const TJournalFile& journal, const TOSFile& database) {
    const std::string& name = journal.Database();
    const int32_t pageSize = journal.PageSize();
    const int64_t size = database.Size();
    // A file shorter than at the start cannot take its old bytes back in place.
    if (size < journal.SizeBefore())
        throw EError(
            Format("The database %s is %lld bytes long, less than the %lld bytes it had when the journal "
                   "began: it was cut or replaced since.",
                   name.c_str(), static_cast<long long>(size), static_cast<long long>(journal.SizeBefore())));
    if (size > journal.SizeAfter())
        throw EError(
            Format("The database %s has grown to %lld bytes, past the %lld bytes the journaled writes "
                   "can have made: something else has written to it since.",
                   name.c_str(), static_cast<long long>(size), static_cast<long long>(journal.SizeAfter())));

    std::vector<int64_t> restore;
    std::set<int64_t> ours; // pages holding an image the journal saw written
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    // Each kept page must now hold either an image the journal saw written or its old bytes;
    // anything else means another writer.
    for (const auto& [number, kept] : journal.Pages()) {
        const int64_t got = database.ReadAt(number * pageSize, page.data(), pageSize);
        std::vector<uint8_t> old;
        if (kept.OldLength > 0) old = journal.OldBytes(kept);
        // Compared over the old length only: the part of a page that lies past the old end is not
        // compared.
        const bool oldInPlace =
            kept.OldLength > 0 && got >= kept.OldLength && std::equal(old.begin(), old.end(), page.begin());
        // A page holding a written image whose old bytes are not in place goes on the list that
        // undo must restore.
        if (got == pageSize && kept.Written.count(Crc64(page.data(), page.size()))) {
            ours.insert(number);
            if (kept.OldLength > 0 && !oldInPlace) restore.push_back(number);
            continue;
        }
        // A page added past the old end goes with the cut below; the check of that part covers it.
        if (kept.OldLength == 0 || oldInPlace) continue;
        throw EError(
            Format("Page %lld of the database %s holds bytes that are neither its old bytes in the journal "
                   "nor bytes the journal saw written: it has changed since.",
                   static_cast<long long>(number), name.c_str()));
    }

    // Past the old end there may be only pages the journal saw written and the zeros of a gap.
    std::vector<uint8_t> chunk(1 << 20);
    // Past the old end, pages confirmed above are skipped, and everything else is read in chunks
    // of at most 1 MiB, never across a page boundary, and must be zero.
    for (int64_t at = journal.SizeBefore(); at < size;) {
        const int64_t number = at / pageSize;
        const int64_t pageEnd = (number + 1) * pageSize;
        if (ours.count(number)) {
            at = pageEnd;
            continue;
        }
        // Example: with pages of 4096, a start at 5000 and a size of 6000, want is 1000 bytes, the
        // rest of the file within page 1.
        const int64_t want = std::min<int64_t>({size, pageEnd, at + static_cast<int64_t>(chunk.size())}) - at;
        const int64_t got = database.ReadAt(at, chunk.data(), want);
        if (std::any_of(chunk.begin(), chunk.begin() + got, [](uint8_t b) { return b != 0; }))
            throw EError(
                Format("Page %lld of the database %s, past the end the file had when the journal began, "
                       "holds bytes the journal did not see written: something else has written there since.",
                       static_cast<long long>(number), name.c_str()));
        // A short read means the file ended, and the walk stops.
        if (got < want) break;
        at += want;
    }
    // Holds the pages that hold a written image while their old bytes are not in place.
    return restore;
}

// --------------------------------------------------------------------------------------- TJournal
TJournal::TJournal(std::string path) : FPath(std::move(path)) {}

TJournal::~TJournal() {
    if (FFd >= 0) ::close(FFd);
}

void TJournal::Start(TBaseFile& file, int32_t pageSize) {
    const std::string database = CanonicalName(file.FileName());
    struct stat st {};
    // An existing journal is continued only if it names this database and page size and can still
    // undo; its state is rebuilt from what Read found.
    if (::stat(FPath.c_str(), &st) == 0) {
        const TJournalFile j = TJournalFile::Read(FPath);
        if (j.Database() != database)
            throw EError("The journal " + FPath + " was kept for the database " + j.Database() +
                         ", not for " + database + ".");
        if (j.PageSize() != pageSize)
            throw EError(Format("The journal %s was kept for pages of %d bytes, not %d.", FPath.c_str(),
                                j.PageSize(), pageSize));
        try {
            HoldDatabaseToJournal(j, file.Handle());
        } catch (const EError& e) {
            throw EError(std::string(e.what()) + " The journal " + FPath +
                         " could no longer undo its writes; move it aside, or name another journal.");
        }
        // Opened without O_APPEND: records are written at FEnd by offset.
        const int fd = ::open(FPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) RaiseOSError(errno);
        FFd = fd;
        // The starting size comes from the journal, not from the file now, so old lengths stay
        // those of the first start.
        FSizeBefore = j.SizeBefore();
        FEnd = j.End();
        FKept.clear();
        for (const auto& [page, kept] : j.Pages())
            FKept.insert(page);
    } else {
        // A new journal takes the database's present size as its starting size.
        FSizeBefore = file.Handle().Size();
        const std::vector<uint8_t> header = TJournalFile::Header(database, pageSize, FSizeBefore);
        // The journal holds the database's bytes: it is readable by its owner only.
        const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) RaiseOSError(errno);
        // A header that cannot be made durable leaves no journal file behind.
        try {
            WriteAll(fd, 0, header);
            SyncFile(fd);
            SyncDirectoryOf(FPath);
        } catch (...) {
            ::close(fd);
            ::unlink(FPath.c_str());
            throw;
        }
        FFd = fd;
        FEnd = static_cast<int64_t>(header.size());
        FKept.clear();
    }
    FDatabase = database;
    FPageSize = pageSize;
}

void TJournal::Append(const std::vector<uint8_t>& record) {
    try {
        // Written at FEnd and synced before the caller may write the page; FEnd moves on only
        // after both succeed.
        WriteAll(FFd, FEnd, record);
        SyncFile(FFd);
    } catch (...) {
        // A record cut short would make the whole journal refused: take it back.
        if (::ftruncate(FFd, static_cast<off_t>(FEnd)) == 0) ::fsync(FFd);
        throw;
    }
    FEnd += static_cast<int64_t>(record.size());
}

void TJournal::BeforeWrite(TBaseFile& file, int64_t page, const uint8_t* bytes, int32_t size) {
    try {
        if (FFd >= 0) {
            // The journal file removed or replaced while it is kept: the records would go nowhere
            // anyone can find. Start again from the file now at the path.
            struct stat open {
            }, named{};
            if (::fstat(FFd, &open) != 0 || ::stat(FPath.c_str(), &named) != 0 ||
                open.st_ino != named.st_ino || open.st_dev != named.st_dev) {
                ::close(FFd);
                FFd = -1;
            }
        }
        // The journal keeps bytes by their place in the one file it names and undo puts them back
        // there: pages kept in other files of a chain, or in a difference file, have no such place.
        if (file.Analyser() && !file.Analyser()->Store().Plain())
            throw EError("A journal keeps the pages of a database in one file only, and this database is "
                         "read from several files or a difference file. Write without a journal, on a copy "
                         "of every file.");
        // The journal starts, or starts again after its file was replaced, on the first write,
        // taking its page size from that write's size.
        if (FFd < 0) Start(file, size);
        // Compared by canonical name, so another path to the same file is accepted.
        if (CanonicalName(file.FileName()) != FDatabase)
            throw EError("The journal " + FPath + " is kept for the database " + FDatabase + ", not for " +
                         file.FileName() + ".");
        if (size != FPageSize)
            throw EError(
                Format("The journal %s keeps pages of %d bytes, not %d.", FPath.c_str(), FPageSize, size));
        if (!PageNumberFits(page, FPageSize))
            throw EError(Format("Page %lld is outside any file.", static_cast<long long>(page)));

        // Whether this journal has kept the page's old bytes yet; the new bytes themselves are
        // never stored, only their CRC.
        const bool first = FKept.count(page) == 0;
        const int64_t oldLength = first ? OldLengthOf(page, FPageSize, FSizeBefore) : 0;
        std::vector<uint8_t> record(kRecordMark, kRecordMark + sizeof kRecordMark);
        Put<uint32_t>(record, first ? kFirstWrite : 0);
        Put<uint64_t>(record, static_cast<uint64_t>(page));
        Put<uint64_t>(record, Crc64(bytes, static_cast<size_t>(size)));
        Put<uint32_t>(record, static_cast<uint32_t>(oldLength));
        record.resize(record.size() + static_cast<size_t>(oldLength));
        // The old bytes are read from the database before the page is written, at the page's own
        // offset.
        if (oldLength > 0 &&
            file.Handle().ReadAt(page * FPageSize, record.data() + kRecordHead, oldLength) != oldLength)
            throw EError("The database is shorter than when the journal began, so the old bytes of page " +
                         std::to_string(page) + " cannot be kept.");
        // This CRC covers the record's head and old bytes.
        Put<uint64_t>(record, Crc64(record.data(), record.size()));
        Append(record);
        // FKept grows only after the record is synced, so after a failed append the next attempt
        // writes a first record again.
        FKept.insert(page);
        FWrittenHere.insert(page);
    } catch (const std::exception& e) {
        throw EError(
            Format("The old bytes of page %lld could not be kept in the journal %s, so the page was not "
                   "written.\r\n%s",
                   static_cast<long long>(page), FPath.c_str(), e.what()));
    }
}

// --------------------------------------------------------------------------------- TJournalBeside
std::string JournalPathBeside(const std::string& database) {
    // Example: data.db gives data.db.journal.
    return database + ".journal";
}

void TJournalBeside::BeforeWrite(TBaseFile& file, int64_t page, const uint8_t* bytes, int32_t size) {
    if (!FWanted || !FWanted()) {
        // A write the journal does not see ends it: taken up again, it is first held to the
        // database, so that it never goes on as a journal that can no longer undo.
        FJournal.reset();
        return;
    }
    // A new journal object for each new database name; its Start then checks any journal already
    // beside that file.
    if (!FJournal || FDatabase != file.FileName()) {
        FJournal = std::make_unique<TJournal>(JournalPathBeside(file.FileName()));
        FDatabase = file.FileName();
    }
    // Any error from TJournal::BeforeWrite passes through, so the page is not written.
    FJournal->BeforeWrite(file, page, bytes, size);
}

bool JournalWanted(TSettingsStore& settings) {
    // Off when the value is absent.
    return settings.ReadInteger(kSettingsKey, kSettingsName).value_or(0) != 0;
}

bool SetJournalWanted(TSettingsStore& settings, bool wanted) {
    // True only when the key opens and the value is written.
    return settings.OpenKey(kSettingsKey) &&
           settings.WriteInteger(kSettingsKey, kSettingsName, wanted ? 1 : 0);
}

} // namespace morvane::repair
