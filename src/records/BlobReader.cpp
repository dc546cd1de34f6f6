/*
 * Maps each relation's page sequences to page numbers and reads a blob's bytes through that map.
 * TRelationPageIndex takes the pages found by following pointer pages, loading a relation's lazily
 * under a lock on its first lookup; where those could not be followed, it fills its maps once from
 * every page-table entry's own relation and sequence. TBlobReader::Read turns a record number into
 * a page and slot, reads the blob header there, gathers the bytes from the slot or through one or
 * two levels of page lists, and joins segments unless the blob is a stream.
 */
#include "records/BlobReader.h"

#include "records/Structure.h"

#include "core/ByteReader.h"

namespace morvane {

namespace {
// The most bytes a read gathers (1 GiB); AppendPage refuses a page that would pass it.
constexpr size_t kMaxBlob = size_t(1) << 30;
constexpr uint16_t kStreamBlob = 0x0020;
// Set in byte 1 of a blob page whose bytes are page numbers rather than data.
constexpr uint8_t kBlobPointerPage = 1;

uint64_t Key(int32_t relation, int64_t sequence) {
    // Relation in the high 32 bits, sequence in the low; DataPage and BlobPage refuse sequences
    // outside 0..INT32_MAX before building a key.
    return uint64_t(uint32_t(relation)) << 32 | uint32_t(sequence);
}

// Segments of a segmented blob: each a 2-byte length and its bytes.
std::string JoinSegments(const std::string& stored) {
    std::string out;
    out.reserve(stored.size());
    size_t at = 0;
    while (at + 2 <= stored.size()) {
        // Little-endian length. A segment running past the end is cut, and a lone trailing byte
        // dropped: 03 00 a b c 01 00 d gives "abcd".
        const size_t n = uint8_t(stored[at]) | size_t(uint8_t(stored[at + 1])) << 8;
        at += 2;
        const size_t take = std::min(n, stored.size() - at);
        out.append(stored, at, take);
        at += take;
    }
    return out;
}
} // namespace

TRelationPageIndex::TRelationPageIndex(TAnalyser& analyser) : FAnalyser(analyser) {
    // The engine finds a blob's data page by the sequence its record number gives, through the
    // relation's pointer pages; only where those cannot be followed does a page's own word count.
    FBlobsApart = analyser.Version().HasBlobRecordPages();
    FRecordsPerPage = analyser.Version().RecordsPerPage();
    const TReachedPages& reached = ReachedPages(analyser);
    FFollowed = reached.Followed;
    if (FFollowed) {
        for (const auto& [relation, pages] : reached.Relations) {
            const int64_t own = FBlobsApart ? pages.BlobRecordsPerPage : pages.RecordsPerPage;
            // Only a positive count is kept, so any other relation falls back to the version's
            // default in FRecordsPerPage.
            if (own > 0) FBlobSpacing[relation] = own;
        }
        return;
    }
    const TMemTable& table = analyser.PageTable();
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        const TRecordEntry& e = table.Entry(p);
        if (e.Sequence < 0) continue;
        // Data pages carrying any of the version's chain flags are left out; emplace keeps the
        // first page found for a key.
        if (e.Type == ptData && !(e.Flags & analyser.Version().ChainDataFlags()))
            FPages.emplace(Key(e.Relation, e.Sequence), static_cast<int64_t>(p));
        else if (FBlobsApart && e.Type == TOdsVersion::kBlobRecordsType)
            FBlobPages.emplace(Key(e.Relation, e.Sequence), static_cast<int64_t>(p));
    }
}

void TRelationPageIndex::Know(int32_t relation) const {
    // Reading one relation's blobs looks up its pages alone, not every relation's.
    if (!FFollowed || FKnown.count(relation)) return;
    // Marked before the lookup, so a relation with no pages is not looked up again.
    FKnown.insert(relation);
    const TRelationPages* pages = ReachedRelation(FAnalyser, relation);
    if (!pages) return;
    for (const auto& [sequence, page] : pages->DataPages)
        FPages.emplace(Key(relation, sequence), page);
    for (const auto& [sequence, page] : pages->BlobPages)
        FBlobPages.emplace(Key(relation, sequence), page);
}

int64_t TRelationPageIndex::BlobRecordsPerPage(int32_t relation) const {
    const auto it = FBlobSpacing.find(relation);
    return it == FBlobSpacing.end() ? FRecordsPerPage : it->second;
}

int64_t TRelationPageIndex::BlobPage(int32_t relation, int64_t sequence) const {
    if (!FBlobsApart) return DataPage(relation, sequence);
    if (sequence < 0 || sequence > INT32_MAX) return -1;
    // Know fills the mutable maps, so every lookup holds the lock.
    const std::lock_guard<std::mutex> lock(FLock);
    Know(relation);
    const auto it = FBlobPages.find(Key(relation, sequence));
    return it == FBlobPages.end() ? -1 : it->second;
}

int64_t TRelationPageIndex::DataPage(int32_t relation, int64_t sequence) const {
    if (sequence < 0 || sequence > INT32_MAX) return -1;
    const std::lock_guard<std::mutex> lock(FLock);
    Know(relation);
    const auto it = FPages.find(Key(relation, sequence));
    return it == FPages.end() ? -1 : it->second;
}

bool TBlobReader::AppendPage(int64_t page, std::string& out, std::string& problem) {
    if (!FPages.Exists(page)) {
        problem = "its page " + std::to_string(page) + " does not exist";
        return false;
    }
    const std::vector<uint8_t>& p = FPages.Page(page);
    const TByteReader r(p);
    const uint16_t length = r.U16(24);
    if (r.U8(0) != ptBlob || !r.Has(28, length)) {
        problem = "page " + std::to_string(page) + " is not one of its blob pages";
        return false;
    }
    if (out.size() + length > kMaxBlob) {
        problem = "it is larger than this program reads";
        return false;
    }
    out.append(reinterpret_cast<const char*>(p.data()) + 28, length);
    return true;
}

bool TBlobReader::Read(uint16_t relation, uint64_t recordNumber, std::string& out, std::string& problem) {
    out.clear();
    const int64_t perPage = FIndex.BlobRecordsPerPage(relation);
    // False with problem left empty.
    if (perPage <= 0) return false;
    // With 100 records a page, record 1234 is slot 34 of sequence 12.
    const int64_t page = FIndex.BlobPage(relation, static_cast<int64_t>(recordNumber / uint64_t(perPage)));
    if (page < 0) {
        problem = FPages.Version().HasBlobRecordPages() ? "no blob record page holds it" : "no data page holds it";
        return false;
    }
    const std::vector<uint8_t>& bytes = FPages.Page(page);
    uint16_t offset = 0, length = 0;
    if (!ReadSlot(bytes, static_cast<int>(recordNumber % uint64_t(perPage)), offset, length) ||
        !TByteReader(bytes).Has(offset, length) || length < 28) {
        problem = "its slot is empty or damaged";
        return false;
    }
    const TByteReader r(bytes);
    const uint16_t flags = r.U16(offset + 10);
    if (!(flags & rfBlob)) {
        problem = "its slot holds no blob";
        return false;
    }
    const uint8_t level = r.U8(offset + 12);
    const uint32_t total = r.U32(offset + 20);
    // The bytes after the 28-byte header: the data itself at level 0, otherwise 4-byte
    // little-endian page numbers.
    std::string stored(reinterpret_cast<const char*>(bytes.data()) + offset + 28, length - 28u);
    if (level > 0) {
        // The slot lists pages: blob pages (level 1) or pages listing them (level 2).
        std::vector<uint32_t> pages;
        for (size_t i = 0; i + 4 <= stored.size(); i += 4)
            pages.push_back(uint32_t(uint8_t(stored[i])) | uint32_t(uint8_t(stored[i + 1])) << 8 |
                            uint32_t(uint8_t(stored[i + 2])) << 16 | uint32_t(uint8_t(stored[i + 3])) << 24);
        if (level == 2) {
            std::vector<uint32_t> data;
            for (uint32_t pointer : pages) {
                std::string list;
                // A listed page that is missing, unflagged or unreadable stops the list; the data
                // pages gathered so far are still read.
                if (!FPages.Exists(pointer) || !(FPages.Page(pointer)[1] & kBlobPointerPage) ||
                    !AppendPage(pointer, list, problem)) {
                    if (problem.empty()) problem = "page " + std::to_string(pointer) + " lists no blob pages";
                    break;
                }
                for (size_t i = 0; i + 4 <= list.size(); i += 4)
                    data.push_back(uint32_t(uint8_t(list[i])) | uint32_t(uint8_t(list[i + 1])) << 8 |
                                   uint32_t(uint8_t(list[i + 2])) << 16 |
                                   uint32_t(uint8_t(list[i + 3])) << 24);
                // Stops once more pages are listed than the file has, which bounds a garbage or
                // looping list.
                if (data.size() > FPages.Analyser().PageCount()) break;
            }
            pages = std::move(data);
        } else if (level != 1) {
            problem = "its level " + std::to_string(level) + " is not one blobs have";
            return false;
        }
        stored.clear();
        // A failing page stops the read; the bytes gathered stay, problem is set, and Read still
        // returns true.
        for (uint32_t p : pages)
            if (!AppendPage(p, stored, problem)) break;
    }
    if (flags & kStreamBlob) {
        if (stored.size() > total) stored.resize(total);
        out = std::move(stored);
    } else {
        out = JoinSegments(stored);
    }
    // A size other than the header's is noted without failing, unless an earlier problem already
    // stands.
    if (problem.empty() && out.size() != total)
        problem = "it holds " + std::to_string(out.size()) + " of its " + std::to_string(total) + " bytes";
    return true;
}

} // namespace morvane
