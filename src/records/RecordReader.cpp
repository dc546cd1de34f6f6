/*
 * Reads stored records through TPageSource, a small cache of page buffers kept in
 * most-recently-used order. ReadSlot and ReadRecordHead locate a record on a page. TRecordReader
 * joins a chained record's pieces into FPacked, unpacks them, and for an older version either
 * reads it whole or rebuilds it from differences against the newer version's data with
 * ApplyDifferences. Page returns a reference into a cache entry that a later call may reuse, so
 * callers fetch the page again after anything that may read another page.
 */
#include "records/RecordReader.h"

#include "core/ByteReader.h"
#include "records/uRLE.h"

#include <algorithm>
#include <unordered_set>

namespace morvane {

namespace {
// A record and its pieces never hold more than this; a damaged chain stops here.
constexpr size_t kMaxStoredBytes = size_t(16) << 20;
// Unpacked records are at most this long in every version.
constexpr size_t kMaxUnpacked = size_t(1) << 20;
} // namespace

// A keep of 0 becomes 1, so the page just returned is always still held.
TPageSource::TPageSource(TAnalyser& analyser, size_t keep) : FAnalyser(analyser), FKeep(keep ? keep : 1) {}

const std::vector<uint8_t>& TPageSource::Page(int64_t page) {
    // A scan asks for the same page once for each of its records.
    if (!FPages.empty() && FPages.front().first == page) return FPages.front().second;
    // FIndex maps a page to its list node; splice moves the node to the front without copying, and
    // every stored iterator stays valid.
    const auto known = FIndex.find(page);
    if (known != FIndex.end()) {
        FPages.splice(FPages.begin(), FPages, known->second);
        return FPages.front().second;
    }
    std::vector<uint8_t> bytes;
    // Evicts the least recent page and takes over its buffer, so a full cache allocates no new
    // memory.
    if (FPages.size() >= FKeep) {
        bytes = std::move(FPages.back().second); // reuse the oldest buffer
        FIndex.erase(FPages.back().first);
        FPages.pop_back();
    }
    bytes.resize(static_cast<size_t>(FAnalyser.PageSize()));
    // Pages past the end of the file read as zeros rather than failing.
    if (Exists(page))
        FAnalyser.ReadPage(page, bytes.data());
    else
        std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    FPages.emplace_front(page, std::move(bytes));
    FIndex[page] = FPages.begin();
    return FPages.front().second;
}

bool ReadSlot(const std::vector<uint8_t>& page, int line, uint16_t& offset, uint16_t& length) {
    const TByteReader r(page);
    // The slot array starts at 24, 4 bytes a slot (offset, then length). Slot 3 lies at 36.
    const int64_t at = 24 + 4 * int64_t(line);
    if (line < 0 || line >= r.GetOr<uint16_t>(22, 0) || !r.Has(at, 4)) return false;
    offset = r.U16(at);
    length = r.U16(at + 2);
    // A zero offset or length marks an empty slot.
    return offset != 0 && length != 0;
}

int ReadableSlots(const std::vector<uint8_t>& page) {
    const TByteReader r(page);
    const int count = r.GetOr<uint16_t>(22, 0);
    const auto size = static_cast<int64_t>(page.size());
    // Example: a 4096-byte page with a count of 1018 ends its array exactly at 4096, so all 1018
    // slots are returned.
    if (24 + 4 * int64_t(count) <= size) return count;
    int64_t lowest = size;
    int line = 0;
    // Stops once the next slot would reach into the lowest record found so far.
    for (; line < count && 24 + 4 * int64_t(line) + 4 <= lowest; ++line) {
        const int64_t at = 24 + 4 * int64_t(line);
        const uint16_t offset = r.U16(at), length = r.U16(at + 2);
        // Only a plausible slot moves that limit: its record starts after the slot itself, holds
        // at least a 13-byte header and ends inside the page.
        if (offset >= at + 4 && length >= 13 && offset + int64_t(length) <= size)
            lowest = std::min<int64_t>(lowest, offset);
    }
    // The number of slots examined before the loop stopped.
    return line;
}

bool ReadRecordHead(const std::vector<uint8_t>& page, uint16_t offset, uint16_t length,
                    const TOdsVersion& version, TRecordHead& head) {
    return ReadRecordHead(page.data(), page.size(), offset, length, version, head);
}

bool TRecordReader::ReadPacked(int64_t page, int line, TRecordHead& head, std::vector<uint8_t>& packed,
                               std::string& problem) {
    packed.clear();
    uint16_t offset = 0, length = 0;
    if (!ReadSlot(FPages.Page(page), line, offset, length)) {
        problem = "the slot is empty or lies outside the page";
        return false;
    }
    return ReadPackedAt(page, offset, length, head, packed, problem);
}

bool TRecordReader::ReadPackedAt(int64_t page, uint16_t offset, uint16_t length, TRecordHead& head,
                                 std::vector<uint8_t>& packed, std::string& problem) {
    packed.clear();
    const TOdsVersion& version = FPages.Version();
    const std::vector<uint8_t>& bytes = FPages.Page(page);
    if (!ReadRecordHead(bytes, offset, length, version, head)) {
        problem = "the record lies outside the page or is shorter than its header";
        return false;
    }
    if (head.Flags & rfBlob) {
        problem = "the slot holds a blob, not a record";
        return false;
    }
    // The record's own bytes after its header; head.Size depends on the flags and the version.
    packed.assign(bytes.begin() + offset + head.Size, bytes.begin() + offset + length);
    // The pieces of a longer record follow in chain order, each naming the next.
    if (!(head.Flags & rfIncomplete)) return true;
    // Each continuation, keyed as page << 16 | slot, is visited once, so a chain that loops back
    // ends here.
    std::unordered_set<uint64_t> seen;
    TRecordHead piece = head;
    while (piece.Flags & rfIncomplete) {
        const int64_t next = piece.NextPage;
        const int nextLine = piece.NextLine;
        // A broken chain still returns true, with the problem set and the bytes joined so far
        // kept, so the caller can use a partial record.
        if (!FPages.Exists(next) || !seen.insert((uint64_t(next) << 16) | uint16_t(nextLine)).second) {
            problem = "its continuation at page " + std::to_string(next) + ", slot " +
                      std::to_string(nextLine) + " does not exist";
            return true;
        }
        const std::vector<uint8_t>& p = FPages.Page(next);
        // The next piece must carry the fragment flag; its header also sets piece.Size and whether
        // yet another piece follows.
        if (!ReadSlot(p, nextLine, offset, length) || !ReadRecordHead(p, offset, length, version, piece) ||
            !(piece.Flags & rfFragment)) {
            problem = "its continuation at page " + std::to_string(next) + ", slot " +
                      std::to_string(nextLine) + " is not a piece of it";
            return true;
        }
        // A chain longer than kMaxStoredBytes is cut off, keeping what was joined.
        if (packed.size() + length > kMaxStoredBytes) {
            problem = "its chain of pieces is longer than any record";
            return true;
        }
        packed.insert(packed.end(), p.begin() + offset + piece.Size, p.begin() + offset + length);
    }
    return true;
}

bool TRecordReader::Read(int64_t page, int line, TStoredRecord& out) {
    uint16_t offset = 0, length = 0;
    if (!ReadSlot(FPages.Page(page), line, offset, length)) {
        out.Problem = "the slot is empty or lies outside the page";
        out.Data.clear();
        return false;
    }
    return ReadAt(page, offset, length, out);
}

bool TRecordReader::ReadAt(int64_t page, uint16_t offset, uint16_t length, TStoredRecord& out) {
    out.Problem.clear();
    // FPacked is scratch reused by every read, so nothing else may hold on to it across calls.
    if (!ReadPackedAt(page, offset, length, out.Head, FPacked, out.Problem)) {
        out.Data.clear();
        return false;
    }
    // A failed unpack still returns true; any problem from the chain is kept in place of the
    // unpack message.
    if (!UnpackStoredRecord(FPacked.data(), FPacked.size(), out.Head.Flags, FPages.Version(), out.Data,
                            kMaxUnpacked) &&
        out.Problem.empty())
        out.Problem = "its packed bytes are damaged";
    return true;
}

bool TRecordReader::ReadOlder(const TStoredRecord& newer, TStoredRecord& out) {
    // BackPage 0 means no older version: false with no problem set.
    if (newer.Head.BackPage == 0) return false;
    if (!FPages.Exists(newer.Head.BackPage)) {
        out.Problem = "its older version's page " + std::to_string(newer.Head.BackPage) + " does not exist";
        return false;
    }
    // An older version stored whole is read like any record.
    if (!(newer.Head.Flags & rfOlderIsDelta)) return Read(newer.Head.BackPage, newer.Head.BackLine, out);
    out.Problem.clear();
    if (!ReadPacked(newer.Head.BackPage, newer.Head.BackLine, out.Head, FPacked, out.Problem)) return false;
    std::vector<uint8_t> differences;
    if (!UnpackStoredRecord(FPacked.data(), FPacked.size(), out.Head.Flags, FPages.Version(), differences,
                            kMaxUnpacked) &&
        out.Problem.empty())
        out.Problem = "its differences are damaged";
    // Rebuilt even when the differences are damaged, from whatever unpacked.
    out.Data = ApplyDifferences(newer.Data, differences);
    return true;
}

std::vector<uint8_t> ApplyDifferences(const std::vector<uint8_t>& newer,
                                      const std::vector<uint8_t>& differences) {
    std::vector<uint8_t> older = newer;
    size_t at = 0, d = 0;
    // Bytes the differences never reach keep the newer version's value. Example: {2, a, b, -3, 1,
    // c} over 8 bytes replaces bytes 0-1 with a,b, keeps 2-4, replaces 5 with c and keeps 6-7.
    while (d < differences.size() && at < older.size()) {
        const auto control = static_cast<int8_t>(differences[d++]);
        if (control > 0) {
            // Clamped to what both buffers hold.
            const size_t n = std::min({size_t(control), differences.size() - d, older.size() - at});
            std::copy_n(differences.begin() + static_cast<long>(d), n, older.begin() + static_cast<long>(at));
            // The full count is skipped even after a clamp, so differences that run short end the
            // loop.
            d += size_t(control);
            at += n;
        } else {
            // A zero control byte consumes itself and moves nothing.
            at += size_t(-int(control));
        }
    }
    return older;
}

} // namespace morvane
