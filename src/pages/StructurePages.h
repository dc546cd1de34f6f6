#pragma once
// The pages whose editors write decoded fields back: pointer pages, index root pages and
// index B-tree pages. Pure: bytes in, fields out, and fields back into bytes.
//
// Pointer page (type 4)             Index root page (type 6)        B-tree page (type 7)
//  16  4 sequence in relation        16  2 relation id               16  4 right sibling
//  20  4 next pointer page           18  2 number of indices         20  4 left sibling
//  24  2 slots in the vector         20 12 x n index entries:        24  4 sum of prefixes
//  26  2 relation id                     0 4 top B-tree page         28  2 relation id
//  28  2 lowest slot with space          4 4 selectivity (float) up  30  2 length of data
//  30  2 highest slot with space           to ODS 11; from ODS 12    32  1 index id
//        (padding from ODS 12)             the building transaction  33  1 level (0 leaf)
//  32  4 x n data page numbers           8 2 key descriptions at     34 .. nodes (below)
//  32 + 4 x S  slot flags, S slots a    10 1 number of keys
//        page holds: 2 bits a slot up   11 1 flags
//        to ODS 11 (1 full, 2 large),   key descriptions: field (2), key type (2), and from
//        a byte from ODS 12 (1 full,    ODS 11 on a float selectivity (4)
//        2 large, 4 swept, 8 secondary,
//        16 empty)

#include "core/ByteReader.h"
#include "core/OdsVersion.h"
#include "core/uODS.h"
#include "pages/PageView.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace morvane {

// Parses a page number as the lists show it: unsigned 32-bit decimal. Raises
// "'%s' is not a valid integer value" for anything else.
uint32_t ParsePageNumber(const std::string& text);

// --- pointer page ------------------------------------------------------------------------
inline constexpr TFieldLayout kPpSequence{16, 4, "# in relation"};
inline constexpr TFieldLayout kPpNext{20, 4, "Next pointer page"};
inline constexpr TFieldLayout kPpCount{24, 2, "Number of slots active"};
inline constexpr TFieldLayout kPpRelation{26, 2, "Relation ID"};
inline constexpr TFieldLayout kPpMinSpace{28, 2, "Lowest slot with space "};
inline constexpr TFieldLayout kPpMaxSpace{30, 2, "Highest slot with space"};
inline constexpr TFieldLayout kPpSlot{32, 4, "Data page vector"}; // slot i at 32 + 4 i
// The byte that holds slot i's flags, on a page whose vector holds `capacity` slots.
TSpan PointerSlotFlagsSpan(int64_t slot, int64_t capacity, int bits);

struct TPointerPage {
    std::array<uint8_t, 32> Image{};
    int32_t Sequence = 0, Next = 0;
    uint16_t Count = 0, Relation = 0, MinSpace = 0, MaxSpace = 0;
    std::vector<uint32_t> Slots;    // as many as the count names and the page holds
    std::vector<uint8_t> SlotFlags; // one per listed slot, as the version stores them
    int SlotFlagBits = 2;           // bits of flags a slot keeps (see TOdsVersion::PointerSlotFlagBits)
    bool HasMaxSpace = true;        // the highest slot with space is padding from ODS 12 on
    int64_t Capacity = -1;          // slots the vector has room for before the slot flags; -1 unknown
};
TPointerPage DecodePointerPage(TMemoryStream& page, const TOdsVersion& version);
// The words of a slot's flags: "full, large", or "-" when none is set.
std::string SlotFlagsText(uint8_t flags, int bits);
// Writes the image with the fields, then the slots from offset 32; the caller has parsed
// every value first, so nothing can fail halfway. More slots than the vector holds are refused:
// they would be written over the slot flags.
void EncodePointerPage(TMemoryStream& page, const TPointerPage& p);

// A data page of a relation and the sequence it carries.
struct TSequencedPage {
    int64_t Sequence;
    uint32_t Page;
};
// The vector a pointer page owns: the data pages whose sequences fall in its share (its own
// sequence times capacity, then capacity sequences on), each in the slot of its sequence, 0 where
// a sequence has no page, up to the last page of the share. Raises, with nothing returned, when
// the pointer page's sequence names no share or two pages claim one slot.
std::vector<uint32_t> PointerPageShare(const std::vector<TSequencedPage>& pages, int64_t pointerSequence,
                                       int64_t capacity);

// --- index root page ---------------------------------------------------------------------
inline constexpr TFieldLayout kIrtRelation{16, 2, "Relation ID"};
inline constexpr TFieldLayout kIrtCount{18, 2, "Number of indices"};
inline constexpr int64_t kIrtEntries = 20; // entry i at 20 + 12 i
inline constexpr int64_t kIrtEntrySize = 12;
// Within an entry; the word at 4 is captioned by the version (IndexWord4Caption).
inline constexpr TFieldLayout kIrtTopPage{0, 4, "Page number of index root"};
inline constexpr TFieldLayout kIrtWord4{4, 4, "Selectivity of index"};
inline constexpr TFieldLayout kIrtKeyOffset{8, 2, "Offset to key descriptions"};
inline constexpr TFieldLayout kIrtKeys{10, 1, "Number of keys in index"};
inline constexpr TFieldLayout kIrtFlags{11, 1, "Flags"};
// Within a key description (the selectivity from ODS 11 on).
inline constexpr TFieldLayout kKeyField{0, 2, "Field"};
inline constexpr TFieldLayout kKeyType{2, 2, "Key type"};
inline constexpr TFieldLayout kKeySelectivity{4, 4, "Selectivity"};
inline constexpr TSpan IndexEntrySpan(int64_t i) {
    return {kIrtEntries + i * kIrtEntrySize, kIrtEntrySize};
}

struct TIndexEntry {
    int32_t TopPage = 0;
    uint32_t Word4 = 0; // the word at entry + 4, read as the version says
    float Selectivity = 0;
    uint16_t KeyOffset = 0;
    uint8_t Keys = 0;
    uint8_t Flags = 0;
};
// One segment of an index's key: the field, its key type and (from ODS 11) its selectivity.
struct TKeySegment {
    uint16_t Field = 0;
    uint16_t Type = 0;
    bool HasSelectivity = false;
    float Selectivity = 0;
    TSpan Span;
};
struct TIndexRootPage {
    std::array<uint8_t, 20> Image{};
    uint16_t Relation = 0;
    uint16_t Count = 0;
    std::vector<TIndexEntry> Entries; // those that fit in the page
};
struct TKeyDescriptor {
    uint16_t Field = 0;
    uint16_t Type = 0;
};
TIndexRootPage DecodeIndexRootPage(TMemoryStream& page);
TIndexEntry ReadIndexEntry(TMemoryStream& page, int index);             // raises past the page
TKeyDescriptor ReadKeyDescriptor(TMemoryStream& page, uint16_t offset); // raises past the page
// Every segment of the entry's key that lies inside the page.
std::vector<TKeySegment> ReadKeySegments(TMemoryStream& page, const TIndexEntry& entry,
                                         const TOdsVersion& version);
std::string KeyTypeName(uint16_t type);
std::string SelectivityText(float selectivity);
// The flag bits' captions, bit 0 first; the seventh (a partial index's condition) from ODS 13.1.
extern const std::array<const char*, 7> kIndexFlagCaptions;
int IndexFlagCount(const TOdsVersion& version);
// The names of the flags set, "Unique, Primary", or "-".
std::string IndexFlagsText(uint8_t flags, const TOdsVersion& version);
// The caption of the word at entry + 4, and its text.
const char* IndexWord4Caption(const TOdsVersion& version);
std::string IndexWord4Text(const TIndexEntry& entry, const TOdsVersion& version);
// Rewrites the first 4 bytes of each entry with the given top page numbers.
void EncodeIndexTopPages(TMemoryStream& page, const std::vector<uint32_t>& topPages);

// --- B-tree page -------------------------------------------------------------------------
// Node formats (the version and the page flags choose one):
//  plain                prefix (1), length L (1), number (4), L key bytes
//  plain + record nos.  as plain; non-leaf nodes add a 4-byte record number after the key
//                       (ODS 11 pages with flag 16)
//  compressed           a first byte with three flag bits (0 normal, 1 end of level, 2 end of
//                       bucket, 3 no prefix and no key, 4 no key, 5 a one-byte key) and five bits of
//                       the record number; the rest of the record number, then above the leaf level
//                       the child page, then prefix and length, in 7-bit groups (a set high bit
//                       announces another byte); then the key bytes (ODS 11 pages with flag 32,
//                       and every page from ODS 12 on)
// InterBase 15 nodes: prefix (1), length (1), the key bytes, then the number (4, high byte first)
//   and, above the leaf level of pages flagged 16, the record number the same way; a number of all
//   ones ends the level, and the bytes after it to the page's length are its marker's (every node
//   of the 15.0 file's 109 B-tree pages reads so to each page's length, keys in order, children
//   B-tree pages of the same index, record numbers those of their rows).
// InterBase 16 on nodes: prefix (1), length (1), a tail count n (1), the number (5, high byte
//   first), the key bytes, then n bytes of a record number (above the leaf level of pages flagged
//   16, and on the end-of-bucket node of such leaves); all ones ends the level, one less the bucket
//   (the 16 and 19 files' 205 pages read so, as above).
// Jump table (ODS 11 pages with flag 64, every page from ODS 12): 34 first node offset (ODS 11) or
// jump interval (ODS 12), 36 table size, 38 jump count, nodes from 39: prefix and length (7-bit
// groups on compressed pages, else a byte each), the offset of the node it points at (2), the key
// bytes. The first node follows the table.
enum TNodeKind : uint8_t { nkNormal, nkEndBucket, nkEndLevel };

inline constexpr TFieldLayout kBtrRight{16, 4, "Right sibling page"};
inline constexpr TFieldLayout kBtrLeft{20, 4, "Left sibling page"};
inline constexpr TFieldLayout kBtrPrefixSum{24, 4, "Sum of all prefixes"};
inline constexpr TFieldLayout kBtrRelation{28, 2, "Relation ID"};
inline constexpr TFieldLayout kBtrLength{30, 2, "Length of data in bucket"};
inline constexpr TFieldLayout kBtrIndexId{32, 1, "Index ID for consistency"};
inline constexpr TFieldLayout kBtrLevel{33, 1, "Index level (0 = leaf)"};
inline constexpr TFieldLayout kBtrFormat{1, 1, "Node format"}; // the page flags choose it
// The jump table's head; its first word is captioned by the version (JumpWordCaption).
inline constexpr TFieldLayout kBtrJumpWord{34, 2, "First node offset"};
inline constexpr TFieldLayout kBtrJumpSize{36, 2, "Jump table size"};
inline constexpr TFieldLayout kBtrJumpCount{38, 1, "Jump nodes"};
inline constexpr int64_t kBtrFirstJumpNode = 39;
inline constexpr int64_t kBtrPlainNodes = 34; // the first node of a page without a jump table

struct TBTreeNode {
    int64_t NodeOffset = 0; // where the node starts
    int64_t KeyOffset = 0;  // where the stored key bytes start
    uint16_t Prefix = 0;
    uint16_t Length = 0;
    int64_t Number = 0; // leaf: record number; above: child page (old layout: -2 marks the last node)
    bool HasRecordNumber = false; // non-leaf nodes that also name the record of their key
    int64_t RecordNumber = 0;
    TNodeKind Kind = nkNormal;
    std::vector<uint8_t> FullKey; // the key with its prefix restored from the nodes before it
    int64_t End = 0;              // where the next node starts
};
struct TJumpNode {
    int64_t Offset = 0;
    uint16_t Prefix = 0;
    uint16_t Length = 0;
    uint16_t NodeOffset = 0;
    std::vector<uint8_t> Key; // with its prefix restored from the jump nodes before it
    int64_t End = 0;
};
struct TBTreePage {
    std::array<uint8_t, 36> Image{};
    int32_t Right = 0, Left = 0, PrefixSum = 0;
    uint16_t Relation = 0, DataLength = 0;
    uint8_t IndexId = 0, Level = 0;
    TNodeFormat Format = TNodeFormat::Plain;
    bool HasJumpTable = false;
    uint16_t JumpWord = 0; // first node offset (ODS 11) or jump interval (ODS 12 on)
    uint16_t JumpSize = 0;
    uint8_t JumpCount = 0;
    std::vector<TJumpNode> Jumps;
    int64_t FirstNode = kBtrPlainNodes;
    std::vector<TBTreeNode> Nodes;
};
TBTreePage DecodeBTreePage(TMemoryStream& page, const TOdsVersion& version);

// A key a walk restored, valid until the walk's next node.
using TKeyView = std::span<const uint8_t>;

namespace btree_walk {

// Reads a number stored 7 bits a byte, low bits first, a set high bit announcing more.
[[gnu::always_inline]] inline bool ReadSevenBits(const TByteReader& r, int64_t& at, int maxBytes, uint64_t& value,
                                                int shift = 0) {
    for (int i = 0; i < maxBytes; ++i) {
        uint8_t b = 0;
        if (!r.TryU8(at++, b)) return false;
        value |= uint64_t(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80)) return true;
    }
    return false; // a number longer than any stored one: the node is damaged
}

// Reads one compressed node at `at`; false when the node runs off the page or is damaged. Here,
// to be inlined: the passes over every page of a file read tens of millions of them.
[[gnu::always_inline]] inline bool ReadCompressedNode(const TByteReader& r, int64_t at, bool leaf, TBTreeNode& n) {
    n.NodeOffset = at;
    uint8_t first = 0;
    if (!r.TryU8(at++, first)) return false;
    const int flags = first >> 5;
    if (flags == 1) {
        n.Kind = nkEndLevel;
        n.KeyOffset = n.End = at;
        return true;
    }
    uint64_t record = first & 0x1F;
    if (!ReadSevenBits(r, at, 6, record, 5)) return false;
    uint64_t child = 0;
    if (!leaf && !ReadSevenBits(r, at, 5, child)) return false;
    uint64_t prefix = 0, length = 0;
    if (flags != 3 && !ReadSevenBits(r, at, 2, prefix)) return false;
    if (flags == 5)
        length = 1;
    else if (flags != 3 && flags != 4 && !ReadSevenBits(r, at, 2, length))
        return false;
    n.Kind = flags == 2 ? nkEndBucket : nkNormal;
    n.Number = static_cast<int64_t>(leaf ? record : child);
    n.HasRecordNumber = !leaf;
    n.RecordNumber = static_cast<int64_t>(record);
    n.Prefix = static_cast<uint16_t>(prefix);
    n.Length = static_cast<uint16_t>(length);
    n.KeyOffset = at;
    n.End = at + n.Length;
    return true;
}

enum class THead : uint8_t { Unreadable, NoNodes, Nodes };
// The page's head and jump table into p.
THead ReadHead(const uint8_t* page, size_t size, const TOdsVersion& version, TBTreePage& p);
// The node at `at`, in the layout p's flags choose; false when it runs off the page or is damaged.
bool ReadNode(const TByteReader& page, int64_t at, const TBTreePage& p, const TOdsVersion& version, TBTreeNode& n);
} // namespace btree_walk

// The page's nodes in page order, none kept: what the passes over every page of a file walk, so
// it builds no node and copies no key it can avoid. Each node goes to visit(node, key, previous):
// its key with the prefix restored, and the key of the node just before it on the page (empty for
// the first); node.FullKey stays empty. The keys are restored in `keys`, which the caller keeps
// from page to page: each view stays valid until the next node but one, the last two until the
// next walk with the same buffer. False when the page could not be read to its end (what was read
// was visited).
template <class Visit>
bool WalkBTreeNodes(const uint8_t* page, size_t size, const TOdsVersion& version, TBTreePage& p,
                    std::vector<uint8_t>& keys, Visit&& visit) {
    try {
        const btree_walk::THead head = btree_walk::ReadHead(page, size, version, p);
        if (head != btree_walk::THead::Nodes) return head == btree_walk::THead::NoNodes;
        const TByteReader all(page, size);
        // A key is at most the page: its bytes are the nodes' before it, which do not overlap.
        // Two buffers used in turn keep the key before whole beside the node's own.
        if (keys.size() < 2 * size) keys.resize(2 * size);
        uint8_t* key = keys.data();
        uint8_t* previous = keys.data() + size;
        size_t keyLength = 0;
        const bool endsAtMarker = p.Format != TNodeFormat::Plain && p.Format != TNodeFormat::PlainRecordNumbers;
        const bool compressed = p.Format == TNodeFormat::Compressed, leaf = p.Level == 0;
        TBTreeNode n;
        // Every node takes at least one byte, so the walk ends within the page.
        for (int64_t at = p.FirstNode; at < p.DataLength;) {
            // Its fields afresh; its key stays empty, and so costs nothing to keep.
            n.NodeOffset = n.KeyOffset = n.Number = n.RecordNumber = n.End = 0;
            n.Prefix = n.Length = 0;
            n.HasRecordNumber = false;
            n.Kind = nkNormal;
            const bool read = compressed ? btree_walk::ReadCompressedNode(all, at, leaf, n)
                                         : btree_walk::ReadNode(all, at, p, version, n);
            if (!read || n.End <= at) break;
            std::swap(key, previous);
            const size_t previousLength = keyLength;
            // The key keeps the previous key's first Prefix bytes and adds its own.
            const size_t keep = std::min<size_t>(n.Prefix, previousLength);
            const size_t added = all.Has(n.KeyOffset, n.Length) ? n.Length : 0;
            if (keep + added > size) return false;
            // Keys are mostly a few bytes: those are moved sixteen at a time, inside both buffers
            // and the page, rather than by a call for each.
            if (keep <= 16 && size >= 16)
                std::memcpy(key, previous, 16);
            else
                std::memcpy(key, previous, keep);
            if (added > 0 && added <= 16 && keep + 16 <= size && size_t(n.KeyOffset) + 16 <= size)
                std::memcpy(key + keep, page + n.KeyOffset, 16);
            else if (added > 0)
                std::memcpy(key + keep, page + n.KeyOffset, added);
            keyLength = keep + added;
            at = n.End;
            visit(static_cast<const TBTreeNode&>(n), TKeyView(key, keyLength), TKeyView(previous, previousLength));
            // The old nodes go on to the length of data, as the list always showed them.
            if (endsAtMarker && n.Kind != nkNormal) break;
        }
    } catch (const EError&) {
        return false;
    }
    return true;
}
// The caption of the jump head's first word for this version.
const char* JumpWordCaption(const TOdsVersion& version);
std::vector<uint8_t> ReadNodeKey(TMemoryStream& page, const TBTreeNode& node); // raises past the page
void EncodeBTreeHeader(TMemoryStream& page, const TBTreePage& p);
std::string NodeLine(const TBTreeNode& node);

// --- as the editors show them ----------------------------------------------------------------
TPageView DescribePointerPage(const std::vector<uint8_t>& page, const TOdsVersion& version);
TPageView DescribeIndexRootPage(const std::vector<uint8_t>& page, const TOdsVersion& version);
TPageView DescribeBTreePage(const std::vector<uint8_t>& page, const TOdsVersion& version);

} // namespace morvane
