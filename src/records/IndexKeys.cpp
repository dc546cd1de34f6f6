#include "records/IndexKeys.h"

#include "core/ByteReader.h"
#include "core/Fnv.h"
#include "platform/Errors.h"
#include "platform/FileIO.h"
#include "pages/StructurePages.h"
#include "records/RecordReader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <set>

namespace morvane {

namespace {

// The engine's key types (the index root's key descriptions).
enum : uint16_t { ktNumeric = 0, ktString = 1, ktByteArray = 3, ktDate = 5, ktTime = 6, ktTimestamp = 7,
                  ktInt64 = 8, ktBoolean = 9 };
constexpr uint8_t kIndexDescending = 2, kIndexExpression = 32, kIndexInProgress = 4;
// A key of several segments is cut into pieces of this many bytes, each behind its segment's
// marker; a segment's last piece is filled up with zeros before the next segment begins.
constexpr int kPieceBytes = 4;
// Entries of a relation's indices held in memory (32 MB), shared among them; each has at least
// the second figure. The rest wait on disk.
constexpr size_t kMemoryEntries = size_t(4) << 20;
constexpr size_t kLeastMemoryEntries = size_t(256) << 10;
// Disagreements an index may show before its agreement with the rows is weighed.
constexpr int64_t kGiveUpAfter = 1000;

// Powers of ten as literals, each the double nearest it, as the engine divides by them.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12,
                                   1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25,
                                   1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36};
constexpr int kMaxPower = int(std::size(kPowersOfTen)) - 1;
// The powers a double holds exactly, however they are worked out.
constexpr int kMaxExactPower = 22;

// A 64-bit number's key is made of it scaled up by the largest power of ten that keeps it within
// 64 bits (so that one value stored at two scales makes one key): at or above each limit, this
// factor. Below the last limit the number is zero.
constexpr struct {
    uint64_t Limit;
    int64_t Factor;
    int Power;
} kInt64Scaling[] = {
    {922337203685470000ULL, 1LL, 0},
    {92233720368547000ULL, 10LL, 1},
    {9223372036854700ULL, 100LL, 2},
    {922337203685470ULL, 1000LL, 3},
    {92233720368548ULL, 10000LL, 4},
    {9223372036855ULL, 100000LL, 5},
    {922337203686ULL, 1000000LL, 6},
    {92233720369ULL, 10000000LL, 7},
    {9223372035ULL, 100000000LL, 8},
    {922337204ULL, 1000000000LL, 9},
    {92233721ULL, 10000000000LL, 10},
    {9223373ULL, 100000000000LL, 11},
    {922338ULL, 1000000000000LL, 12},
    {92234ULL, 10000000000000LL, 13},
    {9224ULL, 100000000000000LL, 14},
    {923ULL, 1000000000000000LL, 15},
    {93ULL, 10000000000000000LL, 16},
    {10ULL, 100000000000000000LL, 17},
    {1ULL, 1000000000000000000LL, 18},
    {0ULL, 0LL, 0},
};

uint32_t Hash24(TKeyView key) {
    TFnv1a h;
    h.Bytes(key.data(), key.size());
    return static_cast<uint32_t>((h.Value ^ (h.Value >> 24) ^ (h.Value >> 48)) & 0xFFFFFF);
}

void BigEndian(std::vector<uint8_t>& key, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        key.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void TurnOver(std::vector<uint8_t>& key) {
    for (uint8_t& b : key)
        b = static_cast<uint8_t>(~b);
}

bool IsNull(const std::vector<uint8_t>& data, uint16_t field) {
    return field / 8 < data.size() && (data[field / 8] >> (field % 8)) & 1;
}

// A whole number's stored value, whatever its width; nothing for other types.
std::optional<int64_t> Integer(const TFieldDesc& f, const TByteReader& r) {
    if (f.Type == ftShort && r.Has(f.Offset, 2)) return int16_t(r.U16(f.Offset));
    if (f.Type == ftLong && r.Has(f.Offset, 4)) return int32_t(r.U32(f.Offset));
    if (f.Type == ftInt64 && r.Has(f.Offset, 8)) return int64_t(r.GetOr<uint64_t>(f.Offset, 0));
    return std::nullopt;
}

// The key of one segment's value before a descending index's key is turned over: a NULL is the
// lowest of keys (nothing ascending, one zero byte descending, which turned over is the highest),
// and a descending value's key that would begin with what a NULL's is, or just above it, is told
// apart by a byte before it.
std::optional<std::vector<uint8_t>> SegmentKey(uint16_t keyType, bool descending, const TFieldDesc& f,
                                               const uint8_t* record, size_t size, bool isNull, bool lowestAsZero) {
    std::vector<uint8_t> key;
    if (isNull) {
        if (descending) key.push_back(0x00);
        return key;
    }
    const TByteReader r(record, size);
    const auto has = [&](size_t n) { return r.Has(f.Offset, n); };
    if (keyType == ktString || keyType == ktByteArray) {
        if (!f.IsText() || (keyType == ktString) == (f.Charset() == 1)) return std::nullopt; // OCTETS pads with 0
        const uint8_t pad = keyType == ktString ? ' ' : 0;
        size_t length = f.Length;
        size_t at = f.Offset;
        if (f.Type == ftVarying) {
            if (!has(2)) return std::nullopt;
            length = r.U16(f.Offset);
            at += 2;
            if (length > size_t(f.Length) - 2) return std::nullopt;
        }
        if (!r.Has(at, length)) return std::nullopt;
        const uint8_t* text = record + at;
        // The pads at the end are left out, down to the first byte at least (an empty text's key
        // is one pad); the byte a descending key may begin with is not one of them.
        const uint8_t first = length ? text[0] : pad;
        if (descending && (first == 0x01 || first == 0x00)) key.push_back(0x01);
        if (length)
            key.insert(key.end(), text, text + length);
        else
            key.push_back(pad);
        while (key.size() > 1 && key.back() == pad)
            key.pop_back();
        return key;
    }
    uint64_t bits = 0;
    int bytes = 8;
    bool negative = false;
    switch (keyType) {
    case ktNumeric: {
        // As a double; a whole number's scale applied by one division (or product) by an exact
        // power of ten, a float's or a double's not at all.
        double value = 0;
        if (const auto whole = Integer(f, r)) {
            const int power = f.Scale < 0 ? -f.Scale : f.Scale;
            if (power > kMaxExactPower) return std::nullopt;
            value = double(*whole);
            if (f.Scale < 0)
                value /= kPowersOfTen[power];
            else if (f.Scale > 0)
                value *= kPowersOfTen[power];
        } else if (f.Type == ftFloat && has(4)) {
            float v;
            std::memcpy(&v, record + f.Offset, 4);
            value = v;
        } else if (f.Type == ftDouble && has(8))
            std::memcpy(&value, record + f.Offset, 8);
        else
            return std::nullopt;
        if (value == 0) value = 0; // minus zero's key is zero's
        std::memcpy(&bits, &value, 8);
        negative = value < 0;
        break;
    }
    case ktInt64: {
        // A double of the number's leading digits and a 16-bit remainder of its last four.
        const auto whole = Integer(f, r);
        if (!whole || f.Scale > 0) return std::nullopt;
        int64_t q = *whole;
        if (q == std::numeric_limits<int64_t>::min() && lowestAsZero) q = 0;
        const uint64_t magnitude = q < 0 ? uint64_t(0) - uint64_t(q) : uint64_t(q);
        size_t n = 0;
        while (magnitude < kInt64Scaling[n].Limit)
            ++n;
        q *= kInt64Scaling[n].Factor; // within 64 bits: below the limit before this one, times this
        const int power = kInt64Scaling[n].Power - f.Scale;
        if (power > kMaxPower) return std::nullopt;
        const double leading = double(q / 10000) / kPowersOfTen[power];
        const auto remainder = static_cast<uint16_t>(int16_t(q % 10000));
        std::memcpy(&bits, &leading, 8);
        BigEndian(key, bits, 8);
        BigEndian(key, remainder, 2);
        if (leading < 0)
            for (size_t i = 0; i < 8; ++i)
                key[i] = static_cast<uint8_t>(~key[i]);
        else
            key[0] ^= 0x80;
        key[8] ^= 0x80; // the remainder compares unsigned with its sign flipped
        bytes = 0;
        break;
    }
    case ktDate:
        if (f.Type != ftDate || !has(4)) return std::nullopt;
        bits = r.U32(f.Offset);
        bytes = 4;
        break;
    case ktTime:
        if (f.Type != ftTime || !has(4)) return std::nullopt;
        bits = r.U32(f.Offset);
        bytes = 4;
        break;
    case ktTimestamp:
        if (f.Type != ftTimestamp || !has(8)) return std::nullopt;
        bits = uint64_t(int64_t(int32_t(r.U32(f.Offset))) * 864000000LL + int64_t(r.U32(f.Offset + 4)));
        break;
    case ktBoolean:
        if (f.Type != ftBoolean || !has(1)) return std::nullopt;
        bits = record[f.Offset] ? 1 : 0;
        bytes = 1;
        break;
    default:
        return std::nullopt;
    }
    if (bytes) {
        BigEndian(key, bits, bytes);
        // Bytes compare as the values do: a negative number turned over whole, the sign flipped else.
        if (negative)
            TurnOver(key);
        else
            key[0] ^= 0x80;
    }
    while (key.size() > 1 && key.back() == 0)
        key.pop_back();
    if (descending && (key[0] == 0x01 || key[0] == 0x00)) key.insert(key.begin(), 0x01);
    return key;
}

} // namespace

std::optional<std::vector<uint8_t>> SingleSegmentKey(uint16_t keyType, bool descending, const TFieldDesc& f,
                                                     const uint8_t* record, size_t size, bool isNull) {
    auto key = SegmentKey(keyType, descending, f, record, size, isNull, false);
    if (key && descending) TurnOver(*key);
    return key;
}

std::optional<std::vector<uint8_t>> RecordKey(const std::vector<TKeyPart>& parts, bool descending,
                                              const TRecordFormat& format, const std::vector<uint8_t>& data,
                                              bool lowestAsZero) {
    for (const TKeyPart& part : parts)
        if (part.Field >= format.Fields.size() || !format.Fields[part.Field].Used()) return std::nullopt;
    if (parts.size() == 1) {
        const uint16_t field = parts[0].Field;
        auto key = SegmentKey(parts[0].KeyType, descending, format.Fields[field], data.data(), data.size(),
                              IsNull(data, field), lowestAsZero);
        if (key && descending) TurnOver(*key);
        return key;
    }
    // Each segment's pieces are marked with how many segments there are from it to the end, so
    // that a shorter segment's key sorts before a longer one beginning as it does.
    std::vector<uint8_t> key;
    int room = 0; // left in the piece being filled
    for (size_t n = 0; n < parts.size(); ++n) {
        key.insert(key.end(), size_t(room), 0);
        room = 0;
        const TKeyPart& part = parts[n];
        const auto segment = SegmentKey(part.KeyType, descending, format.Fields[part.Field], data.data(),
                                        data.size(), IsNull(data, part.Field), lowestAsZero);
        if (!segment) return std::nullopt;
        for (const uint8_t b : *segment) {
            if (room == 0) {
                key.push_back(static_cast<uint8_t>(parts.size() - n));
                room = kPieceBytes;
            }
            key.push_back(b);
            --room;
        }
    }
    if (descending) TurnOver(key);
    return key;
}

// An index's entries beyond what memory holds, sorted in runs in a file of no name, and merged
// forward: each run is read a buffer at a time, the least of their heads taken first.
struct TIndexKeys::TRuns {
    struct TRun {
        int64_t Next = 0, End = 0; // entries of the file not yet read
        std::vector<uint64_t> Buffer;
        size_t At = 0;
    };
    TOSFile File;
    std::vector<TRun> Runs;
    int64_t Written = 0;                             // entries
    std::vector<std::pair<uint64_t, size_t>> Heads; // the runs' next entries, a heap of the least
    bool Started = false;
    uint64_t Passed = 0; // every entry below it has been merged past

    void Add(std::vector<uint64_t>& entries) {
        std::sort(entries.begin(), entries.end());
        if (!File.IsOpen()) File.OpenTemporary("morvane-keys");
        File.WriteAt(Written * 8, entries.data(), int64_t(entries.size()) * 8);
        Runs.push_back({Written, Written + int64_t(entries.size()), {}, 0});
        Written += int64_t(entries.size());
        entries.clear();
    }
    // The run's next entry into the heap, its buffer read again when it is spent.
    void Push(size_t r) {
        TRun& run = Runs[r];
        if (run.At == run.Buffer.size()) {
            constexpr int64_t kBuffer = 4096;
            const int64_t count = std::min(kBuffer, run.End - run.Next);
            if (count <= 0) {
                std::vector<uint64_t>().swap(run.Buffer);
                return;
            }
            run.Buffer.resize(size_t(count));
            if (File.ReadAt(run.Next * 8, run.Buffer.data(), count * 8) != count * 8)
                throw EError("the index's entries set aside on disk came back short");
            run.Next += count;
            run.At = 0;
        }
        Heads.emplace_back(run.Buffer[run.At++], r);
        std::push_heap(Heads.begin(), Heads.end(), std::greater<>());
    }
    // The entries in [low, high], merged on past them; false when low is below what was passed.
    bool Take(uint64_t low, uint64_t high, std::vector<uint64_t>& out) {
        if (!Started) {
            Started = true;
            for (size_t r = 0; r < Runs.size(); ++r)
                Push(r);
        } else if (low < Passed) {
            return false;
        }
        out.clear();
        while (!Heads.empty() && Heads.front().first <= high) {
            std::pop_heap(Heads.begin(), Heads.end(), std::greater<>());
            const auto [entry, r] = Heads.back();
            Heads.pop_back();
            if (entry >= low) out.push_back(entry);
            Push(r);
        }
        Passed = high + 1;
        return true;
    }
};

namespace {

// Down the leftmost nodes to the leaf level, then along it: each leaf entry's record number and
// key to `entry`. False when the index cannot be walked whole.
bool WalkLeaves(TPageSource& pages, int32_t relation, int64_t top,
                const std::function<void(int64_t, TKeyView)>& entry) {
    const TOdsVersion& version = pages.Version();
    int64_t page = top;
    std::set<int64_t> seen;
    std::vector<uint8_t> keys;
    for (int level = -1; page > 0;) {
        if (!pages.Exists(page) || !seen.insert(page).second) return false;
        // Valid until the next page is asked for, which the walk of this one does not do.
        const std::vector<uint8_t>& bytes = pages.Page(page);
        if (bytes[0] != ptBTree) return false;
        TBTreePage t;
        int64_t child = -1;
        const bool leaf = bytes[33] == 0;
        if (level >= 0 && bytes[33] != level) return false;
        level = bytes[33];
        const bool read = WalkBTreeNodes(bytes.data(), bytes.size(), version, t, keys,
                                         [&](const TBTreeNode& n, TKeyView key, TKeyView) {
                                             if (n.Kind != nkNormal || n.Number < 0) return;
                                             if (!leaf) {
                                                 if (child < 0) child = n.Number;
                                                 return;
                                             }
                                             entry(n.Number, key);
                                         });
        if (!read || t.Relation != relation) return false;
        if (!leaf) {
            page = child;
            level = -1;
            continue;
        }
        page = t.Right;
    }
    return true;
}

} // namespace

TIndexKeys::TIndexKeys(TPageSource& pages, int32_t relation, int64_t indexRoot, size_t memoryEntries) {
    const TOdsVersion& version = pages.Version();
    // ODS 10 and InterBase from 13 to 19 key values as the engine's later versions do, but for
    // NULLs: a row with a NULL among an index's columns is not held to it there (every index of
    // the real InterBase files holds the keys made so for every other row). Older versions are
    // not known here.
    if (!(version.IsFirebird() || version.Major() == 10 || version.IsInterBaseEra()) || !pages.Exists(indexRoot))
        return;
    FOldNulls = version.Major() == 10 || version.IsInterBaseEra();
    std::vector<uint8_t> rootBytes = pages.Page(indexRoot);
    if (rootBytes[0] != ptIndexRoot) return;
    TMemoryStream rootStream(rootBytes);
    TIndexRootPage root;
    try {
        root = DecodeIndexRootPage(rootStream);
    } catch (const std::exception&) {
        return;
    }
    if (root.Relation != relation) return;
    std::vector<std::pair<TIndex, int64_t>> candidates; // with its top page
    for (size_t id = 0; id < root.Entries.size(); ++id) {
        const TIndexEntry& entry = root.Entries[id];
        if (entry.TopPage <= 0 || entry.Keys < 1 || (entry.Flags & (kIndexExpression | kIndexInProgress))) continue;
        std::vector<TKeySegment> segments;
        try {
            segments = ReadKeySegments(rootStream, entry, version);
        } catch (const std::exception&) {
            continue;
        }
        if (segments.size() != entry.Keys) continue;
        TIndex index;
        index.Id = int(id);
        index.Descending = entry.Flags & kIndexDescending;
        bool known = true;
        for (const TKeySegment& segment : segments) {
            const uint16_t type = segment.Type;
            known = known && (type == ktNumeric || type == ktString || type == ktByteArray || type == ktDate ||
                              type == ktTime || type == ktTimestamp || type == ktInt64 || type == ktBoolean);
            index.Parts.push_back({segment.Field, type});
        }
        if (!known) continue;
        candidates.emplace_back(std::move(index), entry.TopPage);
    }
    if (memoryEntries == 0)
        memoryEntries = std::max(kMemoryEntries / std::max<size_t>(candidates.size(), 1), kLeastMemoryEntries);
    for (auto& [index, top] : candidates) {
        std::vector<uint64_t> entries;
        std::string failure;
        // More than memory holds: what is held sorted, and set aside on disk.
        const auto setAside = [&] {
            try {
                if (!index.Runs) index.Runs = std::make_unique<TRuns>();
                index.Runs->Add(entries);
            } catch (const EError& e) {
                failure = e.what();
            }
        };
        const bool whole = WalkLeaves(pages, relation, top, [&](int64_t number, TKeyView key) {
            if (!failure.empty()) return;
            entries.push_back(uint64_t(number) << 24 | Hash24(key));
            if (entries.size() >= memoryEntries) setAside();
        });
        if (!whole) continue;
        if (failure.empty() && index.Runs && !entries.empty()) setAside();
        if (!failure.empty()) {
            FProblems.push_back("index " + std::to_string(index.Id) +
                                " is not held to the rows: its entries could not be set aside on disk: " + failure);
            continue;
        }
        if (index.Runs) {
            std::vector<uint64_t>().swap(entries);
        } else {
            if (entries.empty()) continue;
            std::sort(entries.begin(), entries.end());
            index.Entries = std::move(entries);
        }
        FIndices.push_back(std::move(index));
    }
}

TIndexKeys::~TIndexKeys() = default;
TIndexKeys::TIndexKeys(TIndexKeys&&) noexcept = default;
TIndexKeys& TIndexKeys::operator=(TIndexKeys&&) noexcept = default;

bool TIndexKeys::TIndex::Find(uint64_t low, uint64_t high, std::vector<uint64_t>::const_iterator& first,
                              std::vector<uint64_t>::const_iterator& last) {
    if (Runs) {
        // The record asked for again is the one merged last; one that comes back further is not
        // known, its entries having been merged past.
        if (!(Runs->Started && !Entries.empty() && (Entries.front() >> 24) == (low >> 24)) &&
            !Runs->Take(low, high, Entries))
            return false;
        first = Entries.begin();
        last = Entries.end();
        return first != last;
    }
    first = Entries.begin() + ptrdiff_t(Seek(low));
    // A record has a few entries (the keys of its older versions stay until they are collected),
    // looked through rather than searched for among millions.
    last = first;
    while (last != Entries.end() && *last <= high)
        ++last;
    return first != last;
}

int TIndexKeys::Mismatch(int64_t recordNumber, const TRecordFormat& format, const std::vector<uint8_t>& data) {
    if (recordNumber < 0 || recordNumber >= (int64_t(1) << 40)) return -1;
    for (size_t k = 0; k < FIndices.size(); ++k) {
        TIndex& index = FIndices[k];
        // An index that disagrees with most rows is not believed (see Trusted): it stops being
        // asked, so that the rows held for it stay few however long the relation.
        if (index.Failed || (index.Mismatched >= kGiveUpAfter && index.Mismatched * 2 > index.Matched)) continue;
        const uint64_t low = uint64_t(recordNumber) << 24, high = low | 0xFFFFFF;
        std::vector<uint64_t>::const_iterator first, last;
        try {
            if (!index.Find(low, high, first, last)) continue; // no key for it: nothing said
        } catch (const EError& e) {
            index.Failed = true;
            FProblems.push_back("index " + std::to_string(index.Id) +
                                " is no longer held to the rows: its entries set aside on disk could not be read "
                                "back: " +
                                e.what());
            continue;
        }
        if (FOldNulls && std::any_of(index.Parts.begin(), index.Parts.end(),
                                     [&](const TKeyPart& part) { return IsNull(data, part.Field); }))
            continue;
        const auto key = RecordKey(index.Parts, index.Descending, format, data, false);
        if (!key) continue;
        const auto holds = [&](const std::vector<uint8_t>& k) {
            return std::binary_search(first, last, low | Hash24(k));
        };
        if (holds(*key)) {
            ++index.Matched;
            continue;
        }
        if (const auto zero = RecordKey(index.Parts, index.Descending, format, data, true);
            zero && *zero != *key && holds(*zero)) {
            ++index.Matched;
            continue;
        }
        ++index.Mismatched;
        return int(k);
    }
    return -1;
}

size_t TIndexKeys::TIndex::Seek(uint64_t low) {
    // Records come mostly in the order of their numbers: the search gallops on from where the
    // last one stopped, and starts over only when a record comes back.
    const size_t n = Entries.size();
    size_t from = Cursor <= n && (Cursor == 0 || Entries[Cursor - 1] < low) ? Cursor : 0;
    size_t to = from;
    for (size_t step = 1; to < n && Entries[to] < low; step *= 2) {
        from = to + 1;
        to = from + step;
    }
    Cursor = size_t(std::lower_bound(Entries.begin() + ptrdiff_t(from), Entries.begin() + ptrdiff_t(std::min(to, n)),
                                     low) -
                    Entries.begin());
    return Cursor;
}

bool TIndexKeys::Trusted(int index) const {
    const TIndex& i = FIndices[size_t(index)];
    return i.Matched >= 4 && i.Matched > 2 * i.Mismatched;
}

std::string TIndexKeys::Name(int index) const {
    return "index " + std::to_string(FIndices[size_t(index)].Id);
}

std::vector<uint16_t> TIndexKeys::Fields(int index) const {
    std::vector<uint16_t> fields;
    for (const TKeyPart& part : FIndices[size_t(index)].Parts)
        fields.push_back(part.Field);
    return fields;
}

} // namespace morvane
