/*
 * Gathers per-table and per-index statistics from the database's raw pages. GatherStatistics takes
 * each relation's first pointer page and index root from RDB$PAGES and the catalog of relations
 * and indices, chooses the tables, then walks each table's pointer and data pages with TTableWalk
 * while a second thread walks indices with TIndexWalk. Both walks read through TPages, which
 * checks the page number and the stop flag on every read. Problems gather per table or index,
 * capped by Note, and everything is merged into TDatabaseStatistics once both threads are done.
 */
#include "records/Statistics.h"

#include "core/ByteReader.h"
#include "pages/StructurePages.h"
#include "platform/Stream.h"
#include "records/Extractor.h"
#include "records/RecordReader.h"
#include "records/Schema.h"
#include "records/Structure.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace morvane {

namespace {

constexpr int kDataPageHead = 24;    // bytes of a data page before its slots
constexpr uint16_t kRecordHead = 13; // what the engine's tool takes off a record's length
constexpr uint16_t kPieceHead = 22;  // ... off the length of a record continued in pieces
constexpr int kBlobHead = 28;
// Bits of a data page header's flags byte, tested in DataPage and Pieces.
constexpr uint8_t kPageOrphan = 0x01, kPageFull = 0x02, kPageSwept = 0x08, kPageSecondary = 0x10;
// Bits of an index root entry's flags byte, which sits at entry + 11.
constexpr uint8_t kIndexDescending = 0x02, kIndexInProgress = 0x04;
// Problems listed per table: a ruined table says how many more there were, not each.
constexpr size_t kProblemsListed = 100;

std::string Str(int64_t v) {
    return std::to_string(v);
}

// Keeps the first 100 problems and only counts the rest, which the walks later report as "and N
// more problems".
void Note(std::vector<std::string>& problems, int64_t& more, std::string what) {
    if (problems.size() < kProblemsListed)
        problems.push_back(std::move(what));
    else
        ++more;
}

// An empty optional takes the first transaction seen; after that the range only widens.
void Seen(std::optional<uint64_t>& oldest, std::optional<uint64_t>& youngest, uint64_t transaction) {
    if (!oldest || transaction < *oldest) oldest = transaction;
    if (!youngest || transaction > *youngest) youngest = transaction;
}

// Reads pages of the open database, saying why one cannot be read.
class TPages {
  public:
    TPages(TAnalyser& a, const TStatisticsOptions& options) : A(a), FSize(a.PageSize()), O(options) {}
    // False, with why, when the page lies outside the database.
    bool Read(int64_t page, std::vector<uint8_t>& out, std::string& why) const {
        // The stop flag is checked first, so a stop request throws EStatisticsStopped from inside
        // any walk at its next page read. Page 0 and pages at or past the count are refused.
        Stopped();
        if (page <= 0 || static_cast<uint64_t>(page) >= A.PageCount()) {
            why = "page " + Str(page) + " lies outside the database (" + Str(int64_t(A.PageCount())) +
                  " pages)";
            return false;
        }
        out.resize(FSize);
        A.ReadPage(page, out.data());
        return true;
    }
    const TOdsVersion& Version() const { return A.Version(); }
    int64_t RecordsPerPage(int32_t relation) const { return RelationRecordsPerPage(A, relation); }
    int Size() const { return FSize; }
    void Stopped() const {
        if (O.Stop && O.Stop->load(std::memory_order_relaxed)) throw EStatisticsStopped();
    }
    void BlobPage(int64_t page, int32_t table) const {
        // Passes each blob page and its table to the caller's callback, if one was given.
        if (O.BlobPage) O.BlobPage(page, table);
    }

  private:
    TAnalyser& A;
    int FSize;
    const TStatisticsOptions& O;
};

// A back version or a piece of a record, kept from the page it lies on until the record that
// names it is counted.
struct TPiece {
    uint64_t Transaction = 0;
    uint32_t BackPage = 0;
    uint32_t NextPage = 0;
    uint16_t BackLine = 0;
    uint16_t NextLine = 0;
    // The slot's whole length, head included.
    uint16_t Length = 0;
    uint16_t Flags = 0;
};

// A record whose pieces or older versions lie on pages read later.
struct TPending {
    // Where the record's next piece and its back version lie; a BackPage of zero means no older
    // version.
    uint32_t NextPage = 0, BackPage = 0;
    uint16_t NextLine = 0, BackLine = 0;
    bool Incomplete = false;
};

// Packs page and slot into one key, with the slot in the low 16 bits: page 5, slot 3 gives
// 0x50003.
uint64_t Key(int64_t page, int line) {
    return (static_cast<uint64_t>(page) << 16) | static_cast<uint16_t>(line);
}

// The places one chain of versions or pieces has been through: a chain that comes back is damage,
// and is followed no further. Chains are short, so the first places are looked up in a list.
class TChainGuard {
  public:
    // True when the key was met before. Up to 32 places are kept in the list and searched
    // linearly; the 33rd moves all of them into the hash set, which alone is used from then on.
    bool Again(uint64_t key) {
        if (FSet.empty()) {
            if (std::find(FList.begin(), FList.end(), key) != FList.end()) return true;
            FList.push_back(key);
            if (FList.size() > 32) FSet.insert(FList.begin(), FList.end());
            return false;
        }
        return !FSet.insert(key).second;
    }

  private:
    std::vector<uint64_t> FList;
    std::unordered_set<uint64_t> FSet;
};

class TTableWalk {
  public:
    TTableWalk(const TPages& pages, TTableStatistics& t, bool records, std::map<int, uint64_t> formatLengths)
        : P(pages), T(t), FRecords(records), FFormatLengths(std::move(formatLengths)) {}

    // All pointer and data pages are read before any chain is followed, because a record's pieces
    // and back versions may lie on data pages listed later; those are kept in FPieces as they
    // pass. Each pending record then adds its pieces' bytes and its versions' bytes.
    void Run() {
        ReadPointerPages();
        for (const TPending& p : FPending) {
            if (p.Incomplete) T.RecordBytes += Pieces(p.NextPage, p.NextLine);
            if (p.BackPage) T.VersionBytes += Versions(p.BackPage, p.BackLine);
        }
        T.UsedFormats = static_cast<int>(FUsedFormats.size());
        T.RecordPiecePages = static_cast<int64_t>(FOtherPages.size());
        // Counts every page found in use: pointer pages, listed data pages, unlisted piece pages
        // and blob pages. For example, 2, 10, 1 and 3 pages of 4096 bytes make 65536.
        T.SizeBytes = static_cast<uint64_t>(T.PointerPages + T.DataPages + T.RecordPiecePages) * P.Size() +
                      T.BlobPages * P.Size();
        if (T.EncryptedPages > 0)
            T.Problems.push_back(Str(T.EncryptedPages) + " of its " + Str(T.DataPages) +
                                 " data pages are encrypted: their records, space and flags are not counted");
        if (FMore > 0) T.Problems.push_back("and " + Str(FMore) + " more problems");
        T.DataAnalysed = true;
    }

  private:
    void Problem(std::string what) { Note(T.Problems, FMore, std::move(what)); }

    void ReadPointerPages() {
        std::set<int64_t> seen;
        std::vector<uint8_t> pp;
        // Follows each page's next-page field at offset 20 until it is zero, with k numbering the
        // pages along the chain; a page seen twice ends the walk.
        for (int64_t next = T.PointerPage, k = 0; next != 0; ++k) {
            std::string why;
            if (!seen.insert(next).second) {
                Problem("the pointer page chain comes back to page " + Str(next) + ": read no further");
                return;
            }
            if (!P.Read(next, pp, why)) {
                Problem("pointer page " + Str(k) + ": " + why);
                ++T.UnreadPages;
                return;
            }
            const TByteReader r(pp);
            // Byte 0 is the page type and offset 26 the relation. A wrong type or relation stops
            // the walk here, leaving the rest of the chain unread.
            if (r.U8(0) != ptPointer || r.U16(26) != T.Id) {
                Problem("page " + Str(next) + " should be pointer page " + Str(k) + " of the table but is " +
                        (r.U8(0) != ptPointer ? "a page of type " + Str(r.U8(0))
                                              : "a pointer page of relation " + Str(r.U16(26))) +
                        ": its data pages are not counted");
                ++T.UnreadPages;
                return;
            }
            ++T.PointerPages;
            const int64_t capacity = P.Version().PointerSlotsPerPage();
            // The slot count at offset 24 is clipped to the page's capacity, so the reads stay
            // within the slot array that starts at offset 32.
            int64_t count = r.U16(24);
            if (count > capacity) {
                Problem("pointer page " + Str(next) + " says it lists " + Str(count) +
                        " data pages, more than the " + Str(capacity) + " it can hold: only those are read");
                count = capacity;
            }
            for (int64_t i = 0; i < count; ++i) {
                // Every slot up to the count is counted, empty ones (page 0) included.
                ++T.Slots;
                const uint32_t page = r.U32(32 + 4 * i);
                if (page == 0) continue;
                ++T.DataPages;
                DataPage(page);
            }
            next = r.U32(20);
        }
    }

    void DataPage(int64_t page) {
        std::string why;
        if (!P.Read(page, FPage, why)) {
            Problem("data page: " + why);
            ++T.UnreadPages;
            return;
        }
        const TByteReader r(FPage);
        const uint8_t type = r.U8(0), flags = r.U8(1);
        // Only the common header of an encrypted page is clear: not even its relation can be read.
        if (P.Version().PageEncrypted(type, flags)) {
            ++T.EncryptedPages;
            ++T.UnreadPages;
            return;
        }
        // A data page holds its relation at offset 20 and its slot count at 22.
        if (type != ptData || r.U16(20) != T.Id) {
            Problem("page " + Str(page) + " is listed as a data page of the table but is " +
                    (type != ptData ? "a page of type " + Str(type)
                                    : "a data page of relation " + Str(r.U16(20))) +
                    ": not counted");
            ++T.UnreadPages;
            return;
        }
        FReached.insert(page);
        int count = r.U16(22);
        // A 4096-byte page fits (4096 - 24) / 4 = 1018 slots.
        const int fit = (P.Size() - kDataPageHead) / 4;
        if (count > fit) {
            Problem("data page " + Str(page) + " says it has " + Str(count) +
                    " slots, more than fit in the page: " + Str(fit) + " are read");
            count = fit;
        }
        // The raw slot count is stored and used for space and emptiness below, even when the loop
        // reads fewer slots.
        FPageInfo[page] = {flags, static_cast<uint16_t>(r.U16(22))};
        // Space starts with the slot array itself, 4 bytes a slot, then adds each used slot's
        // length; a slot with a zero offset or zero length is empty.
        uint64_t space = static_cast<uint64_t>(r.U16(22)) * 4;
        for (int line = 0; line < count; ++line) {
            const uint16_t offset = r.U16(kDataPageHead + 4 * line);
            const uint16_t length = r.U16(kDataPageHead + 4 * line + 2);
            if (offset == 0 || length == 0) continue;
            space += length;
            if (FRecords) Record(page, line, offset, length);
        }
        T.Space += space;
        // The bucket is the share of the room past the header in use, scaled to kFillBuckets and
        // clipped to the last bucket when space exceeds the room. For example, 2036 of a 4096-byte
        // page's 4072 bytes lands in bucket kFillBuckets / 2.
        int bucket = static_cast<int>(space * kFillBuckets / static_cast<uint64_t>(P.Size() - kDataPageHead));
        ++T.Fill[std::min(bucket, kFillBuckets - 1)];
        if (r.U16(22) == 0) ++T.EmptyPages;
        if (flags & kPageFull) ++T.FullPages;
        // A page without the secondary flag counts as primary.
        if (!(flags & kPageSecondary)) ++T.PrimaryPages;
        if (flags & kPageSwept) ++T.SweptPages;
    }

    void Record(int64_t page, int line, uint16_t offset, uint16_t length) {
        TRecordHead head;
        // ReadRecordHead refuses a slot whose record does not fit in the page.
        if (!ReadRecordHead(FPage.data(), FPage.size(), offset, length, P.Version(), head)) {
            Problem("page " + Str(page) + ", slot " + Str(line) + ": the record does not fit in the page");
            return;
        }
        if (head.Flags & rfBlob) {
            Blob(page, line, offset, length);
            return;
        }
        // Back versions and fragments are not records of their own; they are kept by page and slot
        // until a record's chain reaches them in Run.
        if (head.Flags & (rfOldVersion | rfFragment)) {
            TPiece& piece = FPieces[Key(page, line)];
            piece = TPiece{head.Transaction, head.BackPage, head.NextPage, head.BackLine,
                           head.NextLine,    length,        head.Flags};
            return;
        }
        // A primary version counts its whole length, less the head subtracted below, which is the
        // longer piece head when the record continues elsewhere.
        ++T.Records;
        T.RecordBytes += length;
        Seen(T.OldestTransaction, T.YoungestTransaction, head.Transaction);
        // A format of known length adds that length and counts as used; a record of an unknown
        // format adds neither.
        const auto format = FFormatLengths.find(head.Format);
        if (format != FFormatLengths.end()) {
            T.FormatBytes += format->second;
            FUsedFormats.insert(head.Format);
        }
        TPending pending;
        if (head.Flags & rfIncomplete) {
            T.RecordBytes -= kPieceHead;
            pending.Incomplete = true;
            pending.NextPage = head.NextPage;
            pending.NextLine = head.NextLine;
        } else {
            T.RecordBytes -= kRecordHead;
        }
        pending.BackPage = head.BackPage;
        pending.BackLine = head.BackLine;
        // Only records with a chain to follow wait in FPending.
        if (pending.Incomplete || pending.BackPage) FPending.push_back(pending);
    }

    // The blob header gives its level at record offset 12 and its length at 20. Level 0 keeps its
    // data in the record, level 1 lists data pages after the header, and any other level lists
    // pointer pages, each read here to count the data pages it lists.
    void Blob(int64_t page, int line, uint16_t offset, uint16_t length) {
        const TByteReader r(FPage);
        if (length < kBlobHead) {
            Problem("page " + Str(page) + ", slot " + Str(line) + ": a blob record too short for its header");
            return;
        }
        const uint8_t level = r.U8(offset + 12);
        T.BlobBytes += r.U32(offset + 20);
        if (level == 0) {
            ++T.BlobsByLevel[0];
            return;
        }
        // Page numbers of 4 bytes follow the 28-byte header, so a 68-byte record lists 10 pages.
        const int listed = (length - kBlobHead) / 4;
        T.BlobPages += listed;
        std::vector<uint32_t> pointers(listed);
        for (int i = 0; i < listed; ++i) {
            pointers[i] = r.U32(offset + kBlobHead + 4 * i);
            P.BlobPage(pointers[i], T.Id);
        }
        if (level == 1) {
            ++T.BlobsByLevel[1];
            T.BlobPagesByLevel[1] += listed;
            return;
        }
        ++T.BlobsByLevel[2];
        T.BlobPagesByLevel[2] += listed;
        std::vector<uint8_t> bp;
        for (uint32_t p : pointers) {
            std::string why;
            if (!P.Read(p, bp, why)) {
                Problem("blob at page " + Str(page) + ", slot " + Str(line) + ": its pointer " + why);
                ++T.UnreadPages;
                continue;
            }
            const TByteReader b(bp);
            if (b.U8(0) != ptBlob || P.Version().PageEncrypted(b.U8(0), b.U8(1))) {
                Problem("blob at page " + Str(page) + ", slot " + Str(line) + ": page " + Str(p) +
                        (b.U8(0) != ptBlob ? " is not a blob page" : " is encrypted") +
                        ": its pages are not counted");
                ++T.UnreadPages;
                continue;
            }
            // The blob page's length at offset 24 gives bytes of page numbers, 4 a page; the loop
            // stops early where the page ends.
            const uint64_t pages = b.U32(24) / 4;
            T.BlobPages += pages;
            T.BlobPagesByLevel[2] += pages;
            for (uint64_t i = 0; i < pages && b.Has(kBlobHead + 4 * i, 4); ++i)
                P.BlobPage(b.U32(kBlobHead + 4 * i), T.Id);
        }
    }

    // The piece at page, line: kept from a page the pointer pages list, or read from a page of its
    // own, which they do not list (the engine keeps the pieces of a long record on such pages).
    // Nullptr, said, when the table holds none there.
    const TPiece* Find(uint32_t page, uint16_t line, const char* what) {
        const auto it = FPieces.find(Key(page, line));
        if (it != FPieces.end()) return &it->second;
        const std::string where = std::string(what) + " at page " + Str(page) + ", slot " + Str(line);
        // A listed page's slots were all read already, so a piece missing from FPieces is not
        // looked for there again.
        if (FReached.count(page)) {
            Problem(where + ": the table's page holds none there");
            return nullptr;
        }
        std::string why;
        if (!P.Read(page, FOther, why)) {
            Problem(where + ": " + why);
            ++T.UnreadPages;
            return nullptr;
        }
        const TByteReader r(FOther);
        if (P.Version().PageEncrypted(r.U8(0), r.U8(1))) {
            Problem(where + ": the page is encrypted");
            ++T.UnreadPages;
            return nullptr;
        }
        if (r.U8(0) != ptData || r.U16(20) != T.Id) {
            Problem(where + ": the page is not a data page of the table");
            return nullptr;
        }
        const uint16_t count = r.U16(22);
        // An unlisted page is recorded once, with its flags and slot count, so that Pieces can
        // test it and Run counts it among the piece pages.
        if (FOtherPages.insert(page).second) FPageInfo[page] = {r.U8(1), count};
        uint16_t offset = 0, length = 0;
        TRecordHead head;
        // The slot must lie within the count and the page, have a non-zero offset, and hold a head
        // that fits.
        if (line >= count || !r.Has(kDataPageHead + 4 * line, 4) ||
            (offset = r.U16(kDataPageHead + 4 * line)) == 0 ||
            !ReadRecordHead(FOther.data(), FOther.size(), offset,
                            length = r.U16(kDataPageHead + 4 * line + 2), P.Version(), head)) {
            Problem(where + ": no record is there");
            return nullptr;
        }
        // The piece from an unlisted page lives in FOtherPiece, so the next call overwrites what
        // this pointer shows.
        FOtherPiece = TPiece{head.Transaction, head.BackPage, head.NextPage, head.BackLine,
                             head.NextLine,    length,        head.Flags};
        return &FOtherPiece;
    }

    // The bytes of a record's pieces after the head, as the engine's tool counts them (its
    // arithmetic is that of 32-bit words).
    uint32_t Pieces(uint32_t page, uint16_t line) {
        uint32_t space = 0;
        uint64_t pieces = 0;
        TChainGuard guard;
        while (true) {
            // Ends at a repeated place, at a piece that cannot be found, or at a piece without the
            // incomplete flag, which is the chain's last.
            if (guard.Again(Key(page, line))) {
                Problem("the pieces of a record come back to page " + Str(page) + ", slot " + Str(line));
                break;
            }
            const TPiece* piece = Find(page, line, "a record's next piece");
            if (!piece) break;
            const auto info = FPageInfo.find(page);
            // A page flagged orphan or full that holds a single slot counts as a page of a big
            // record.
            if (info != FPageInfo.end() && (info->second.first & (kPageOrphan | kPageFull)) &&
                info->second.second == 1)
                ++T.BigRecordPages;
            space += piece->Length;
            space -= kPieceHead;
            ++pieces;
            if (!(piece->Flags & rfIncomplete)) break;
            page = piece->NextPage;
            line = piece->NextLine;
        }
        T.Fragments += pieces;
        T.FragmentBytes += space;
        T.MaxFragments = std::max(T.MaxFragments, pieces);
        return space;
    }

    uint32_t Versions(uint32_t page, uint16_t line) {
        uint32_t space = 0;
        uint64_t versions = 0;
        TChainGuard guard;
        // Follows back pointers until page 0; each version is counted by its transaction and
        // widens the table's transaction range.
        while (page != 0) {
            if (guard.Again(Key(page, line))) {
                Problem("the older versions of a record come back to page " + Str(page) + ", slot " +
                        Str(line));
                break;
            }
            const TPiece* piece = Find(page, line, "an older version");
            if (!piece) break;
            space += piece->Length;
            ++T.Versions;
            ++versions;
            ++T.VersionsByTransaction[piece->Transaction];
            Seen(T.OldestTransaction, T.YoungestTransaction, piece->Transaction);
            // The piece is copied because Pieces below calls Find, which can overwrite the piece
            // the pointer refers to.
            const TPiece copy = *piece;
            if (copy.Flags & rfIncomplete) {
                space -= kPieceHead;
                space += Pieces(copy.NextPage, copy.NextLine);
            } else {
                space -= kRecordHead;
            }
            page = copy.BackPage;
            line = copy.BackLine;
        }
        T.MaxVersions = std::max(T.MaxVersions, versions);
        return space;
    }

    const TPages& P;
    TTableStatistics& T;
    bool FRecords;
    std::map<int, uint64_t> FFormatLengths;
    std::set<int> FUsedFormats;
    std::vector<uint8_t> FPage;
    std::unordered_map<uint64_t, TPiece> FPieces;
    std::unordered_map<int64_t, std::pair<uint8_t, uint16_t>> FPageInfo; // flags, slots
    std::unordered_set<int64_t> FReached;
    std::vector<uint8_t> FOther;
    TPiece FOtherPiece;
    std::set<int64_t> FOtherPages; // pages of record pieces no pointer page lists
    std::vector<TPending> FPending;
    int64_t FMore = 0;
};

class TIndexWalk {
  public:
    TIndexWalk(const TPages& pages, TIndexStatistics& x, std::vector<uint8_t> nullKey)
        : P(pages), X(x), FNullKey(std::move(nullKey)) {}

    // Depth is the top page's level plus one, so a top at level 2 means three levels. The loop
    // descends through each page's first normal node, checks the child's level, and leaves FBytes
    // holding the leftmost leaf for Leaves.
    void Run(int64_t rootPage) {
        X.RootPage = rootPage;
        TBTreePage page;
        if (!Read(rootPage, page, "its top page")) return;
        X.Depth = page.Level + 1;
        // Down the leftmost path to the leaf level.
        for (int level = page.Level; level > 0; --level) {
            int64_t child = -1;
            // WalkBTreeNodes fills page's header fields from the bytes and calls back for each
            // node, using FKeys to rebuild keys.
            WalkBTreeNodes(FBytes.data(), FBytes.size(), P.Version(), page, FKeys, [&](const TBTreeNode& n, TKeyView, TKeyView) {
                if (child < 0 && n.Kind == nkNormal) child = n.Number;
            });
            if (child <= 0) {
                Problem("page " + Str(FCurrent) + " at level " + Str(level) + " names no page below it");
                return;
            }
            if (!Read(child, page, "a page of its leftmost path")) return;
            if (page.Level != level - 1)
                Problem("page " + Str(child) + " is at level " + Str(page.Level) + " where level " +
                        Str(level - 1) + " was expected");
        }
        Leaves();
    }

  private:
    void Problem(std::string what) { Note(X.Problems, FMore, std::move(what)); }

    bool Read(int64_t number, TBTreePage& page, const char* what) {
        std::string why;
        std::vector<uint8_t>& bytes = FBytes;
        if (!P.Read(number, bytes, why)) {
            Problem(std::string(what) + ": " + why);
            return false;
        }
        // Byte 0 must mark a B-tree page and the page must not be encrypted; byte 33 holds the
        // level.
        if (bytes[0] != ptBTree || P.Version().PageEncrypted(bytes[0], bytes[1])) {
            Problem(std::string(what) + ", page " + Str(number) +
                    (bytes[0] != ptBTree ? ", is not a B-tree page (type " + Str(bytes[0]) + ")"
                                         : ", is encrypted") +
                    ": read no further");
            return false;
        }
        ++X.PagesRead;
        FCurrent = number;
        page = TBTreePage{};
        // The header alone; the nodes are walked by whoever needs them.
        const TByteReader r(bytes);
        page.Level = r.U8(33);
        return true;
    }

    void Leaves() {
        // Walks the leaf level left to right through each page's right sibling, starting from the
        // page Run left in FBytes; seen stops a chain that loops.
        std::set<int64_t> seen{FCurrent};
        int64_t recordsPerPage = -1;
        while (true) {
            ++X.LeafBuckets;
            TBTreePage page;
            bool first = true, ended = false, endOfLevel = false;
            const uint8_t* bytes = FBytes.data();
            const bool read = WalkBTreeNodes(bytes, FBytes.size(), P.Version(), page, FKeys,
                                             [&](const TBTreeNode& n, TKeyView, TKeyView) {
                if (ended) return;
                // Records per data page is looked up once, for the relation named in the first
                // leaf's header, and reused for every later page.
                if (recordsPerPage < 0) recordsPerPage = P.RecordsPerPage(page.Relation);
                // Plain nodes end a page by their number: -1 the level, -2 the page.
                const bool plain = page.Format != TNodeFormat::Compressed;
                // On compressed pages, any node not of the normal kind ends the page, and
                // nkEndLevel ends the level.
                if (plain ? (n.Number == -1 || n.Number == -2) : n.Kind != nkNormal) {
                    ended = true;
                    endOfLevel = plain ? n.Number == -1 : n.Kind == nkEndLevel;
                    return;
                }
                Node(n, bytes, first, recordsPerPage);
                first = false;
            });
            // A page that met no end marker is reported and also ends the level walk at the check
            // below.
            if (!read || !ended)
                Problem("leaf page " + Str(FCurrent) +
                        " could not be read to its end: its nodes after the last read are not counted");
            X.MaxDuplicates = std::max(X.MaxDuplicates, FRun);
            // Fill takes the data length past the first node over the room past that point,
            // clamped to the buckets.
            const int64_t head = page.FirstNode;
            const int64_t room = P.Size() - head;
            int64_t bucket = room > 0 ? (int64_t(page.DataLength) - head) * kFillBuckets / room : 0;
            ++X.Fill[std::clamp<int64_t>(bucket, 0, kFillBuckets - 1)];
            // Only an end-of-page marker leads on to the right sibling.
            if (endOfLevel || !ended) return;
            const int64_t right = page.Right;
            if (!seen.insert(right).second) {
                Problem("the leaf pages' chain comes back to page " + Str(right) + ": read no further");
                return;
            }
            const int64_t from = FCurrent;
            TBTreePage header;
            // Read replaces FBytes with the sibling, which the next turn walks; header receives
            // only its level here.
            if (!Read(right, header, ("the leaf page right of page " + Str(from)).c_str())) return;
        }
    }

    // Counts the node's bytes, estimates its packed size, tracks the clustering factor, and
    // detects duplicates by rebuilding the full key in FKey from the previous key's prefix and the
    // node's new bytes.
    void Node(const TBTreeNode& n, const uint8_t* page, bool firstOnPage, int64_t recordsPerPage) {
        ++X.Nodes;
        X.NodeBytes += n.End - n.NodeOffset;
        X.PrefixBytes += n.Prefix;
        X.DataBytes += n.Length;
        // One byte, plus one for a prefix of 1 to 127 or two beyond, plus one for a length of 2 to
        // 127 or two beyond: prefix 3 with 200 new bytes gives 1 + 1 + 2 + 200 = 204.
        uint64_t specials = 1;
        if (n.Prefix > 127)
            specials += 2;
        else if (n.Prefix > 0)
            specials += 1;
        if (n.Length > 127)
            specials += 2;
        else if (n.Length > 1)
            specials += 1;
        X.PackedBytes += specials + n.Length;
        // Each change of data page between consecutive nodes adds one, across leaf pages too. With
        // 100 records a page, record numbers 5, 50 and 150 fall on pages 0, 0 and 1, giving a
        // factor of 2 since the first node counts.
        const int64_t dataPage = recordsPerPage > 0 ? n.Number / recordsPerPage : 0;
        if (!FPriorPage || *FPriorPage != dataPage) ++X.ClusteringFactor;
        FPriorPage = dataPage;
        const size_t total = size_t(n.Prefix) + n.Length;
        X.UnpackedBytes += total;
        const TByteReader r(page, static_cast<size_t>(P.Size()));
        const bool keyInPage = r.Has(n.KeyOffset, n.Length);
        bool dup;
        if (firstOnPage) {
            // The first node of a page is held to the whole key before it.
            dup = total == FKey.size() && keyInPage &&
                  std::equal(page + n.KeyOffset, page + n.KeyOffset + n.Length, FKey.begin() + n.Prefix);
        } else {
            // Otherwise, a node with no new bytes whose prefix covers the whole previous key
            // repeats it.
            dup = n.Length == 0 && total == FKey.size();
        }
        // The very first leaf node has no key before it, so it is never a duplicate, even when its
        // key is empty like the initial FKey.
        if (FFirstLeafNode) {
            dup = false;
            FFirstLeafNode = false;
        }
        if (dup) {
            ++X.TotalDuplicates;
            ++FRun;
        } else {
            X.MaxDuplicates = std::max(X.MaxDuplicates, FRun);
            FRun = 0;
        }
        // FKey keeps the previous key's prefix and takes the new bytes after it; new bytes lying
        // outside the page are not copied.
        FKey.resize(total);
        if (keyInPage && n.Length)
            std::copy(page + n.KeyOffset, page + n.KeyOffset + n.Length, FKey.begin() + n.Prefix);
        // For an ascending index the all-NULL key is the empty key.
        if (FKey == FNullKey) ++X.NullKeys;
    }

    const TPages& P;
    TIndexStatistics& X;
    std::vector<uint8_t> FBytes; // the page being walked
    std::vector<uint8_t> FKeys;  // where the walk restores its keys
    int64_t FCurrent = 0;
    std::vector<uint8_t> FKey;
    bool FFirstLeafNode = true;
    uint64_t FRun = 0;
    std::optional<int64_t> FPriorPage;
    std::vector<uint8_t> FNullKey;
    int64_t FMore = 0;
};

// The key the engine makes of a row whose every segment is NULL: nothing in an ascending index;
// in a descending one, the complement of NULL's chunks, each led by its segment's number counted
// down (1 0, or n 0 0 0 0 ... 1 0 for n segments), which a single segment leaves out.
std::vector<uint8_t> NullKey(int segments, bool descending) {
    // Two descending segments give FD FF FF FF FF FE FF: ~2, four FF, then FE FF. In general, n
    // segments make 5 × (n - 1) + 2 bytes.
    if (!descending) return {};
    if (segments <= 1) return {0xFF};
    std::vector<uint8_t> key;
    for (int k = segments; k >= 2; --k) {
        key.push_back(static_cast<uint8_t>(~k));
        key.insert(key.end(), 4, 0xFF);
    }
    key.push_back(0xFE);
    key.push_back(0xFF);
    return key;
}

// The unpacked length of each of the relation's formats: where its last field ends.
std::map<int, uint64_t> FormatLengths(TFormatCatalog& catalog, int32_t relation) {
    std::map<int, uint64_t> lengths;
    for (const auto& [number, format] : catalog.Formats(relation)) {
        if (format->Raw.empty()) continue;
        // In the last raw descriptor's first 12 bytes, the length at offset 2 plus the offset at 8
        // gives where that field ends: a field at 40 of 8 bytes gives 48. A format without
        // descriptors is left out.
        const TByteReader d(format->Raw.back().data(), 12);
        lengths[number] = uint64_t(d.U32(8)) + d.U16(2);
    }
    return lengths;
}

void AnalyseIndex(const TPages& pages, int64_t indexRoot, TIndexStatistics& x) {
    std::vector<uint8_t> root;
    std::string why;
    if (indexRoot <= 0) {
        x.Problems.push_back("the table has no index root page");
        return;
    }
    if (!pages.Read(indexRoot, root, why)) {
        x.Problems.push_back("its index root: " + why);
        return;
    }
    const TByteReader r(root);
    if (r.U8(0) != ptIndexRoot) {
        x.Problems.push_back("index root page " + Str(indexRoot) + " is a page of type " + Str(r.U8(0)));
        return;
    }
    // The root page holds its entry count at offset 18 and 12-byte entries from offset 20, so
    // entry 2 starts at 44. Each entry has its top page at +0, its segment count at +10 and its
    // flags at +11.
    const int count = r.U16(18);
    const int64_t entry = 20 + int64_t(x.Id) * 12;
    if (x.Id < 0 || x.Id >= count || !r.Has(entry, 12)) {
        x.Problems.push_back("the index root page has no entry " + Str(x.Id));
        return;
    }
    const int64_t top = r.U32(entry);
    if (top == 0) return; // an index with no page yet, as the engine's tool shows it
    if (r.U8(entry + 11) & kIndexInProgress) {
        x.Problems.push_back("the index is being built: not read");
        return;
    }
    TIndexWalk(pages, x, NullKey(r.U8(entry + 10), r.U8(entry + 11) & kIndexDescending)).Run(top);
}

} // namespace

namespace {

// The first pointer page and index root of each relation, as RDB$PAGES names them (or, where it
// cannot be read, as the pointer pages found say).
using TFirstPages = std::map<int32_t, std::pair<int64_t, int64_t>>;

// Only rows of sequence 0, each relation's first page of a kind, are kept. When RDB$PAGES was not
// followed, the pointer pages and index roots found on disk override its rows.
TFirstPages FirstPages(const TReachedPages& reached) {
    TFirstPages first;
    for (const TPagesRow& row : reached.Rows) {
        if (row.Sequence != 0) continue;
        if (row.Type == ptPointer) first[row.Relation].first = row.Page;
        if (row.Type == ptIndexRoot) first[row.Relation].second = row.Page;
    }
    if (!reached.Followed)
        for (const auto& [id, pages] : reached.Relations) {
            if (!pages.PointerPages.empty()) first[id].first = pages.PointerPages.front();
            if (pages.IndexRoot > 0) first[id].second = pages.IndexRoot;
        }
    return first;
}

// The tables to read, in the order they are shown: by name, or as asked for by -t; names asked
// for that no table has go to `missing`.
std::vector<int32_t> ChooseTables(const std::map<int32_t, TRelationKind>& relations, const TFirstPages& first,
                                  const TStatisticsOptions& options, std::vector<std::string>& missing) {
    std::map<std::string, int32_t> byName;
    for (const auto& [id, kind] : relations) {
        // Views and external tables have no pages to count.
        if (kind.View || kind.External) continue;
        // System relations the engine keeps no pages for (virtual, temporary) have none to show.
        if (kind.SystemFlag != 0 && !first.count(id)) continue;
        // byName orders the tables by name; of two relations sharing a name, the one with the
        // lower id stays.
        byName.emplace(kind.Name, id);
    }
    std::vector<int32_t> chosen;
    // Without -t, every named table is shown, system ones only with the System option.
    if (options.Tables.empty()) {
        for (const auto& [name, id] : byName)
            if (options.System || relations.at(id).SystemFlag == 0) chosen.push_back(id);
        return chosen;
    }
    for (const std::string& name : options.Tables) {
        // Names must match exactly, case included.
        const auto it = byName.find(name);
        // As the engine's tool: a system table is one only -s shows.
        if (it == byName.end() || (relations.at(it->second).SystemFlag != 0 && !options.System))
            missing.push_back(name);
        else
            chosen.push_back(it->second);
    }
    return chosen;
}

// One index of one table to walk: the walks are shared out among the threads one index at a time.
struct TIndexJob {
    size_t Table = 0; // among the tables chosen
    TIndexStatistics Stats;
};

// Each chosen table's active indices, by name, in the tables' order.
std::vector<TIndexJob> IndexJobs(const TTableCatalog& catalog, const std::vector<TTableStatistics>& tables) {
    std::vector<TIndexJob> jobs;
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<const TIndexDefinition*> defs;
        for (const TIndexDefinition& d : catalog.Indices)
            if (d.Relation == tables[i].Name && !d.Inactive) defs.push_back(&d);
        std::stable_sort(defs.begin(), defs.end(),
                         [](const TIndexDefinition* a, const TIndexDefinition* b) { return a->Name < b->Name; });
        for (const TIndexDefinition* d : defs) {
            TIndexJob& job = jobs.emplace_back();
            job.Table = i;
            job.Stats.Name = d->Name;
            // The root page's entries count from 0, while RDB$INDEX_ID counts from 1.
            job.Stats.Id = d->Id - 1;
        }
    }
    return jobs;
}

} // namespace

// Gives zero when nothing was counted, rather than dividing by zero.
double AverageOf(uint64_t sum, uint64_t count) {
    return count ? double(sum) / double(count) : 0.0;
}

// The percentage of the data pages' room past their headers that is in use: 4072 bytes used on two
// 4096-byte pages gives 50.
double AverageFill(const TTableStatistics& t, int pageSize) {
    return t.DataPages && pageSize > kDataPageHead
               ? double(t.Space) * 100 / (double(t.DataPages) * (pageSize - kDataPageHead))
               : 0.0;
}

TDatabaseStatistics GatherStatistics(TAnalyser& analyser, const TStatisticsOptions& options,
                                     const TStatisticsProgress& progress) {
    TDatabaseStatistics out;
    // Without known layouts nothing below can be read, so only this problem is returned.
    if (!analyser.Version().LayoutsKnown()) {
        out.Problems.push_back("the page layouts of " + analyser.Version().Name() +
                               " are not known: no table or index can be counted");
        return out;
    }
    const TReachedPages& reached = ReachedPages(analyser);
    if (!reached.Followed)
        out.Problems.push_back("RDB$PAGES could not be read as the engine reads it (" + reached.Problem +
                               "): tables are taken from the pointer pages found");
    TDatabaseRecords db(analyser);
    const TTableCatalog catalog = ReadTableCatalog(db.Pages(), db.Formats(), db.States());
    for (const std::string& p : catalog.Problems)
        out.Problems.push_back("metadata: " + p);
    const TFirstPages firstPages = FirstPages(reached);

    // Without RDB$RELATIONS (its pages encrypted or lost), the tables RDB$PAGES names go by their
    // ids: those from 128 on are the users'.
    std::map<int32_t, TRelationKind> relations = catalog.Relations;
    if (relations.empty() && !firstPages.empty()) {
        out.Problems.push_back(
            "RDB$RELATIONS could not be read: tables are named by their ids, indices are not known");
        for (const auto& [id, pages] : firstPages) {
            // Each is named RELATION_ followed by its id, such as RELATION_130, and counts as a
            // system relation when its id is below 128.
            TRelationKind k;
            k.Name = "RELATION_" + Str(id);
            k.SystemFlag = id < kFirstUserRelation;
            relations[id] = k;
        }
    }
    const std::vector<int32_t> chosen = ChooseTables(relations, firstPages, options, out.MissingTables);

    const TPages pages(analyser, options);
    std::vector<TTableStatistics> tables(chosen.size());
    // Names, ids and first pages are set before the index thread starts, since it reads IndexRoot
    // from these entries.
    for (size_t i = 0; i < chosen.size(); ++i) {
        TTableStatistics& t = tables[i];
        const int32_t id = chosen[i];
        t.Name = relations.at(id).Name;
        t.Id = id;
        t.System = relations.at(id).SystemFlag != 0;
        if (const auto first = firstPages.find(id); first != firstPages.end()) {
            t.PointerPage = first->second.first;
            t.IndexRoot = first->second.second;
        }
    }
    // The indices are walked on a thread of their own while this one walks the tables' data
    // pages: the walks read pages apart. Once the tables are done, this thread takes the indices
    // not yet begun, one at a time, as the other does: a database of few large indices is not
    // left to one thread. However this thread's walk ends, the other is asked to stop and waited
    // for.
    std::vector<TIndexJob> jobs = options.Indices ? IndexJobs(catalog, tables) : std::vector<TIndexJob>();
    std::atomic<size_t> nextJob{0};
    const auto walkIndices = [&](const std::stop_token& stop) {
        // Each thread takes a job number with one atomic increment, so every job is walked by
        // exactly one thread. The index thread also stops at a stop request.
        for (size_t k = nextJob++; k < jobs.size() && !stop.stop_requested(); k = nextJob++)
            AnalyseIndex(pages, tables[jobs[k].Table].IndexRoot, jobs[k].Stats);
    };
    std::exception_ptr indexFailure;
    std::jthread indexWalk;
    if (!jobs.empty())
        indexWalk = std::jthread([&](std::stop_token stop) {
            try {
                walkIndices(stop);
            } catch (...) {
                indexFailure = std::current_exception();
            }
        });
    for (size_t i = 0; i < chosen.size(); ++i) {
        // A stop request throws here between tables, as well as at each page read.
        pages.Stopped();
        const int32_t id = chosen[i];
        TTableStatistics& t = tables[i];
        if (progress) progress(t.Name, i, chosen.size());
        const auto first = firstPages.find(id);
        // TotalFormats counts every format the catalog holds for the relation.
        if (options.Records) t.TotalFormats = static_cast<int>(db.Formats().FormatNumbers(id).size());
        if (options.Data) {
            // RDB$PAGES has a row for the table yet no first pointer page; the walk then reads no
            // data page, since its chain starts at 0.
            if (t.PointerPage == 0 && first != firstPages.end())
                t.Problems.push_back("RDB$PAGES names the table's index root but no first pointer page");
            TTableWalk(pages, t, options.Records,
                       options.Records ? FormatLengths(db.Formats(), id) : std::map<int, uint64_t>())
                .Run();
        }
        for (const auto& seen : {t.OldestTransaction, t.YoungestTransaction})
            if (seen) Seen(out.OldestTransaction, out.YoungestTransaction, *seen);
    }
    // This thread now takes the jobs left, with an empty token so it never stops early. If the
    // table loop threw, the jthread's destructor asks the other thread to stop and joins it.
    walkIndices(std::stop_token());
    if (indexWalk.joinable()) indexWalk.join();
    if (indexFailure) std::rethrow_exception(indexFailure);
    // Jobs were built table by table in name order, so each table's indices come out sorted by
    // name.
    for (TIndexJob& job : jobs)
        tables[job.Table].Indices.push_back(std::move(job.Stats));
    for (TTableStatistics& t : tables)
        out.Tables.push_back(std::move(t));
    return out;
}

} // namespace morvane
