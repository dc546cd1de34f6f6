#include "records/IndexKeys.h"

#include "core/ByteReader.h"
#include "core/Fnv.h"
#include "pages/StructurePages.h"
#include "records/RecordReader.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace morvane {

namespace {

// The engine's key types (the index root's key descriptions).
enum : uint16_t { ktNumeric = 0, ktString = 1, ktByteArray = 3, ktDate = 5, ktTime = 6, ktTimestamp = 7,
                  ktBoolean = 9 };
constexpr uint8_t kIndexDescending = 2, kIndexExpression = 32, kIndexInProgress = 4;
// An index longer than this is not held: its keys alone would take a quarter of a gigabyte.
constexpr size_t kMaxEntries = size_t(32) << 20;
// Disagreements an index may show before its agreement with the rows is weighed.
constexpr int64_t kGiveUpAfter = 1000;

uint32_t Hash24(const std::vector<uint8_t>& key) {
    TFnv1a h;
    h.Bytes(key.data(), key.size());
    return static_cast<uint32_t>((h.Value ^ (h.Value >> 24) ^ (h.Value >> 48)) & 0xFFFFFF);
}

void BigEndian(std::vector<uint8_t>& key, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        key.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A key of a descending index: one that would begin with what a NULL's key is, or just above
// it, is told apart by a byte before it; then every byte is turned over.
void Descend(std::vector<uint8_t>& key) {
    if (!key.empty() && (key[0] == 0x01 || key[0] == 0x00)) key.insert(key.begin(), 0x01);
    for (uint8_t& b : key)
        b = static_cast<uint8_t>(~b);
}

} // namespace

std::optional<std::vector<uint8_t>> SingleSegmentKey(uint16_t keyType, bool descending, const TFieldDesc& f,
                                                     const uint8_t* record, size_t size, bool isNull) {
    std::vector<uint8_t> key;
    if (isNull) {
        // A NULL is the lowest of keys: nothing, ascending; one byte, descending.
        if (descending) key.push_back(0xFF);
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
        // Descending, the byte that tells a value from a NULL goes before the text as it is
        // stored; the pads at the end go after, down to the first byte at least.
        const uint8_t first = length ? text[0] : pad;
        if (descending && (first == 0x01 || first == 0x00)) key.push_back(0x01);
        if (length)
            key.insert(key.end(), text, text + length);
        else
            key.push_back(pad); // an empty text's key is one pad
        while (key.size() > 1 && key.back() == pad)
            key.pop_back();
        if (descending)
            for (uint8_t& b : key)
                b = static_cast<uint8_t>(~b);
        return key;
    }
    uint64_t bits = 0;
    int bytes = 8;
    bool negative = false;
    switch (keyType) {
    case ktNumeric: {
        double value = 0;
        if (f.Scale != 0) return std::nullopt; // scaled: the engine's rounding is not repeated here
        if (f.Type == ftShort && has(2))
            value = int16_t(r.U16(f.Offset));
        else if (f.Type == ftLong && has(4))
            value = int32_t(r.U32(f.Offset));
        else if (f.Type == ftFloat && has(4)) {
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
    BigEndian(key, bits, bytes);
    // Bytes compare as the values do: a negative number turned over whole, the sign flipped else.
    if (negative)
        for (uint8_t& b : key)
            b = static_cast<uint8_t>(~b);
    else
        key[0] ^= 0x80;
    while (key.size() > 1 && key.back() == 0)
        key.pop_back();
    if (descending) Descend(key);
    return key;
}

TIndexKeys::TIndexKeys(TPageSource& pages, int32_t relation, int64_t indexRoot) {
    const TOdsVersion& version = pages.Version();
    if (!version.IsFirebird() || version.Major() < 11 || !pages.Exists(indexRoot)) return;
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
    for (size_t id = 0; id < root.Entries.size(); ++id) {
        const TIndexEntry& entry = root.Entries[id];
        if (entry.TopPage <= 0 || entry.Keys != 1 || (entry.Flags & (kIndexExpression | kIndexInProgress))) continue;
        std::vector<TKeySegment> segments;
        try {
            segments = ReadKeySegments(rootStream, entry, version);
        } catch (const std::exception&) {
            continue;
        }
        if (segments.size() != 1) continue;
        const uint16_t type = segments[0].Type;
        if (type != ktNumeric && type != ktString && type != ktByteArray && type != ktDate && type != ktTime &&
            type != ktTimestamp && type != ktBoolean)
            continue;
        TIndex index;
        index.Id = int(id);
        index.Field = segments[0].Field;
        index.KeyType = type;
        index.Descending = entry.Flags & kIndexDescending;
        // Down the leftmost nodes to the leaf level, then along it.
        int64_t page = entry.TopPage;
        std::set<int64_t> seen;
        bool whole = true;
        for (int level = -1; page > 0;) {
            if (!pages.Exists(page) || !seen.insert(page).second) {
                whole = false;
                break;
            }
            std::vector<uint8_t> bytes = pages.Page(page);
            if (bytes[0] != ptBTree) {
                whole = false;
                break;
            }
            TMemoryStream s(bytes);
            TBTreePage t;
            int64_t child = -1;
            const bool leaf = bytes[33] == 0;
            if (level >= 0 && bytes[33] != level) {
                whole = false;
                break;
            }
            level = bytes[33];
            const bool read = WalkBTreePage(s, version, t, [&](const TBTreeNode& n) {
                if (n.Kind != nkNormal || n.Number < 0) return;
                if (!leaf) {
                    if (child < 0) child = n.Number;
                    return;
                }
                index.Entries.push_back(uint64_t(n.Number) << 24 | Hash24(n.FullKey));
            });
            if (!read || t.Relation != relation || index.Entries.size() > kMaxEntries) {
                whole = false;
                break;
            }
            if (!leaf) {
                page = child;
                level = -1;
                continue;
            }
            page = t.Right;
        }
        if (!whole || index.Entries.empty()) continue;
        std::sort(index.Entries.begin(), index.Entries.end());
        FIndices.push_back(std::move(index));
    }
}

int TIndexKeys::Mismatch(int64_t recordNumber, const TRecordFormat& format, const std::vector<uint8_t>& data) {
    if (recordNumber < 0 || recordNumber >= (int64_t(1) << 40)) return -1;
    for (size_t k = 0; k < FIndices.size(); ++k) {
        TIndex& index = FIndices[k];
        // An index that disagrees with most rows is not believed (see Trusted): it stops being
        // asked, so that the rows held for it stay few however long the relation.
        if (index.Mismatched >= kGiveUpAfter && index.Mismatched * 2 > index.Matched) continue;
        if (index.Field >= format.Fields.size() || !format.Fields[index.Field].Used()) continue;
        const uint64_t low = uint64_t(recordNumber) << 24, high = low | 0xFFFFFF;
        const auto first = index.Entries.begin() + ptrdiff_t(index.Seek(low));
        if (first == index.Entries.end() || *first > high) continue; // no key for it: nothing said
        const bool isNull = index.Field / 8 < data.size() && (data[index.Field / 8] >> (index.Field % 8)) & 1;
        const auto key = SingleSegmentKey(index.KeyType, index.Descending, format.Fields[index.Field], data.data(),
                                          data.size(), isNull);
        if (!key) continue;
        // The index keeps the keys of a record's older versions too, until they are collected.
        if (std::binary_search(first, std::upper_bound(first, index.Entries.end(), high), low | Hash24(*key))) {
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

} // namespace morvane
