/*
 * Reads, writes and displays three structure pages: pointer pages, index root pages and B-tree
 * pages. Decoders copy a fixed head into the result's Image and read the rest from the whole
 * stream, stopping at the page's end. Encoders overwrite only the head and the listed words, low
 * byte first, and throw EError before writing anything when the new data does not fit. B-tree
 * nodes come in four layouts chosen by the version and the page's flag byte: btree_walk::ReadHead
 * reads the head, ReadNode one node, and DecodeBTreePage collects the walk's nodes with their full
 * keys. The Describe functions turn each decoded page into fields and grids whose cells name the
 * bytes they came from.
 */
#include "pages/StructurePages.h"

#include "core/ByteReader.h"
#include "core/Charsets.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace morvane {

namespace {

// Writes the low sizeof(T) bytes, low byte first: Put<uint16_t>(at, 0x1234) stores 34 then 12.
template <typename T> void Put(uint8_t* at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

template <size_t N> void ReadImage(TMemoryStream& page, std::array<uint8_t, N>& image) {
    // Always from offset 0, whatever the stream's position was.
    page.Seek(0, TSeekOrigin::soBeginning);
    page.ReadBuffer(image.data(), static_cast<int64_t>(N));
}

} // namespace

uint32_t ParsePageNumber(const std::string& text) {
    const int64_t value = StrToInt64(text);
    // Page numbers are 32-bit unsigned, so both -1 and 4294967296 are rejected.
    if (value < 0 || value > 0xFFFFFFFFLL)
        throw EConvertError(Format("'%s' is not a valid integer value", text.c_str()));
    return static_cast<uint32_t>(value);
}

// --------------------------------------------------------------------------------- pointer page
TPointerPage DecodePointerPage(TMemoryStream& page, const TOdsVersion& version) {
    TPointerPage p;
    // The flag width, the capacity and whether the maximum-space word exists come from the
    // version, not the page.
    p.SlotFlagBits = version.PointerSlotFlagBits();
    p.HasMaxSpace = version.PointerHasMaxSpace();
    p.Capacity = version.PointerSlotsPerPage();
    try {
        // If anything in this block throws EError, the catch below returns the fields set up to
        // that point.
        ReadImage(page, p.Image);
        const TByteReader r(p.Image.data(), p.Image.size());
        p.Sequence = r.I32(kPpSequence.Offset);
        p.Next = r.I32(kPpNext.Offset);
        p.Count = r.U16(kPpCount.Offset);
        p.Relation = r.U16(kPpRelation.Offset);
        p.MinSpace = r.U16(kPpMinSpace.Offset);
        p.MaxSpace = r.U16(kPpMaxSpace.Offset);
        const TByteReader all(page.Memory(), static_cast<size_t>(page.Size()));
        const int64_t capacity = version.PointerSlotsPerPage();
        // Slot i is four bytes at kPpSlot's offset plus 4 x i. The loop ends at the stored count
        // or at the first slot past the page's end, so Slots can be shorter than Count.
        for (int64_t i = 0; i < p.Count && all.Has(kPpSlot.In(0, i, kPpSlot.Width).Offset, kPpSlot.Width);
             ++i) {
            p.Slots.push_back(all.U32(kPpSlot.In(0, i, kPpSlot.Width).Offset));
            // A count past the page's own capacity lists slots whose flags would be page numbers.
            uint8_t flags = 0;
            if (i < capacity) {
                const uint8_t stored =
                    all.GetOr<uint8_t>(PointerSlotFlagsSpan(i, capacity, p.SlotFlagBits).Offset, 0);
                // With 2-bit flags, four slots share a byte: slot 5's flags are bits 2 and 3 of
                // the second flag byte.
                const int perByte = 8 / p.SlotFlagBits;
                flags = static_cast<uint8_t>((stored >> (p.SlotFlagBits * (i % perByte))) &
                                             ((1u << p.SlotFlagBits) - 1));
            }
            // SlotFlags always stays as long as Slots, with 0 for slots past the capacity.
            p.SlotFlags.push_back(flags);
        }
    } catch (const EError&) {
    }
    return p;
}

TSpan PointerSlotFlagsSpan(int64_t slot, int64_t capacity, int bits) {
    // The flags follow the vector's room, the first slot's in the lowest bits of the first byte.
    const int64_t flagsAt = kPpSlot.Offset + kPpSlot.Width * capacity;
    // The flags start right after room for capacity slots, whatever the count. With 2-bit flags,
    // slot 9's byte lies 9 / 4 = 2 bytes past that start.
    return {flagsAt + slot / (8 / std::max(1, bits)), 1};
}

std::string SlotFlagsText(uint8_t flags, int bits) {
    // InterBase's bits 0 and 1 follow the data page's full (2) and large (4) flags in every file
    // seen, as the older versions' do; what its bit 2 says is not known.
    static const char* const kNames[] = {"full", "large", "swept", "secondary", "empty"};
    // Eight-bit flags name five bits and narrower ones only the first two; the rest print as bit
    // numbers, so 0x05 with 2-bit flags reads "full, bit 2".
    const int known = bits == 8 ? 5 : 2;
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (!text.empty()) text += ", ";
        text += bit < known ? kNames[bit] : "bit " + std::to_string(bit);
    }
    // A value with no bit set shows as "-".
    return text.empty() ? "-" : text;
}

void EncodePointerPage(TMemoryStream& page, const TPointerPage& p) {
    // Bytes of the head that no field covers keep what the decoded image held.
    std::array<uint8_t, 32> image = p.Image;
    Put<int32_t>(&image[kPpSequence.Offset], p.Sequence);
    Put<int32_t>(&image[kPpNext.Offset], p.Next);
    Put<uint16_t>(&image[kPpCount.Offset], p.Count);
    Put<uint16_t>(&image[kPpRelation.Offset], p.Relation);
    Put<uint16_t>(&image[kPpMinSpace.Offset], p.MinSpace);
    Put<uint16_t>(&image[kPpMaxSpace.Offset], p.MaxSpace);
    // A negative capacity skips this check.
    if (p.Capacity >= 0 && static_cast<int64_t>(p.Slots.size()) > p.Capacity)
        throw EError(Format("The data page vector of %zu slots is longer than the %lld slots a pointer page "
                            "holds; nothing was written.",
                            p.Slots.size(), static_cast<long long>(p.Capacity)));
    // The slots follow the 32-byte head directly, four bytes each, low byte first.
    std::vector<uint8_t> bytes(image.begin(), image.end());
    for (uint32_t slot : p.Slots) {
        uint8_t b[4];
        Put<uint32_t>(b, slot);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Checked before anything is written, so a failure leaves the stream as it was.
    if (static_cast<int64_t>(bytes.size()) > page.Size())
        throw EError(
            Format("The data page vector of %zu slots does not fit in the page; nothing was written.",
                   p.Slots.size()));
    page.Seek(0, TSeekOrigin::soBeginning);
    // Only the head and the slots are written; the flag bytes and the rest of the page keep their
    // bytes.
    page.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::vector<uint32_t> PointerPageShare(const std::vector<TSequencedPage>& pages, int64_t pointerSequence,
                                       int64_t capacity) {
    // Both refusals come before any slot is filled.
    if (capacity <= 0)
        throw EError("This page size leaves no room for a data page vector; the vector was not changed.");
    if (pointerSequence < 0)
        throw EError(
            Format("The pointer page's sequence %lld is negative, so it owns no data pages; the vector "
                   "was not changed.",
                   static_cast<long long>(pointerSequence)));
    // The pointer page of sequence s owns data page sequences from s x capacity up to one short of
    // (s + 1) x capacity. With capacity 1000, sequence 2 owns 2000 to 2999, and data page sequence
    // 2005 goes to slot 5.
    const int64_t first = pointerSequence * capacity;
    std::vector<uint32_t> slots;
    for (const TSequencedPage& p : pages) {
        const int64_t slot = p.Sequence - first;
        // Data pages that belong to other pointer pages are left out.
        if (slot < 0 || slot >= capacity) continue;
        const auto at = static_cast<size_t>(slot);
        // The vector grows to the highest slot used; slots that no data page fills hold 0.
        if (at >= slots.size()) slots.resize(at + 1, 0);
        // The same page listed twice is accepted, but two different pages with one sequence are
        // not.
        if (slots[at] != 0 && slots[at] != p.Page)
            throw EError(
                Format("Data pages %u and %u both carry sequence %lld and cannot share its slot; the "
                       "vector was not changed.",
                       slots[at], p.Page, static_cast<long long>(p.Sequence)));
        slots[at] = p.Page;
    }
    return slots;
}

// ------------------------------------------------------------------------------ index root page
const std::array<const char*, 7> kIndexFlagCaptions = {"Unique",  "Descending", "In progress", "Foreign",
                                                       "Primary", "Expression", "Condition"};

int IndexFlagCount(const TOdsVersion& version) {
    // Only versions with index conditions name the seventh flag, bit 6.
    return version.HasIndexConditions() ? 7 : 6;
}

std::string IndexFlagsText(uint8_t flags, const TOdsVersion& version) {
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (!text.empty()) text += ", ";
        // Bits past the named ones print as numbers: 0x41 without conditions reads "Unique, bit
        // 6".
        text += bit < IndexFlagCount(version) ? kIndexFlagCaptions[static_cast<size_t>(bit)]
                                              : "bit " + std::to_string(bit);
    }
    return text.empty() ? "-" : text;
}

TIndexEntry ReadIndexEntry(TMemoryStream& page, int index) {
    uint8_t raw[kIrtEntrySize];
    // Each call seeks to its own entry, so entries can be read in any order.
    page.Seek(IndexEntrySpan(index).Offset, TSeekOrigin::soBeginning);
    page.ReadBuffer(raw, kIrtEntrySize);
    const TByteReader r(raw, sizeof raw);
    TIndexEntry e;
    e.TopPage = r.I32(kIrtTopPage.Offset);
    e.Word4 = r.U32(kIrtWord4.Offset);
    // The same four bytes are kept both as an integer and, bit for bit, as a float; IndexWord4Text
    // picks which to show.
    std::memcpy(&e.Selectivity, &e.Word4, 4);
    e.KeyOffset = r.U16(kIrtKeyOffset.Offset);
    e.Keys = r.U8(kIrtKeys.Offset);
    e.Flags = r.U8(kIrtFlags.Offset);
    return e;
}

TIndexRootPage DecodeIndexRootPage(TMemoryStream& page) {
    TIndexRootPage p;
    try {
        ReadImage(page, p.Image);
        const TByteReader r(p.Image.data(), p.Image.size());
        p.Relation = r.U16(kIrtRelation.Offset);
        p.Count = r.U16(kIrtCount.Offset);
        // Entries are read up to the stored count; if a read throws EError, the catch keeps the
        // entries read before it.
        for (int i = 0; i < p.Count; ++i)
            p.Entries.push_back(ReadIndexEntry(page, i));
    } catch (const EError&) {
    }
    return p;
}

TKeyDescriptor ReadKeyDescriptor(TMemoryStream& page, uint16_t offset) {
    uint8_t raw[4];
    // Takes the offset as given and reads only the field and type words, with no page-end check of
    // its own.
    page.Seek(offset, TSeekOrigin::soBeginning);
    page.ReadBuffer(raw, 4);
    const TByteReader r(raw, sizeof raw);
    return TKeyDescriptor{r.U16(kKeyField.Offset), r.U16(kKeyType.Offset)};
}

std::vector<TKeySegment> ReadKeySegments(TMemoryStream& page, const TIndexEntry& entry,
                                         const TOdsVersion& version) {
    std::vector<TKeySegment> segments;
    // Reads from the whole page, not the head image, since KeyOffset can point anywhere in the
    // page.
    const TByteReader r(page.Memory(), static_cast<size_t>(page.Size()));
    // The descriptor's width depends on the version; the selectivity is read only when that width
    // reaches past it.
    const int size = version.KeyDescriptorSize();
    for (int k = 0; k < entry.Keys; ++k) {
        const int64_t at = int64_t(entry.KeyOffset) + int64_t(k) * size;
        // A segment that runs off the page ends the list, and the segments before it are kept.
        if (!r.Has(at, size)) break;
        TKeySegment s;
        s.Field = r.U16(kKeyField.In(at).Offset);
        s.Type = r.U16(kKeyType.In(at).Offset);
        if (size >= kKeySelectivity.Offset + kKeySelectivity.Width) {
            const uint32_t bits = r.U32(kKeySelectivity.In(at).Offset);
            std::memcpy(&s.Selectivity, &bits, 4);
            s.HasSelectivity = true;
        }
        s.Span = {at, size};
        segments.push_back(s);
    }
    return segments;
}

std::string KeyTypeName(uint16_t type) {
    // Strings compared by a collation store their text type (character set in the low byte,
    // collation in the high one) shifted up by 0x7FFF + 64, wrapped to 16 bits.
    constexpr unsigned kFirstIntlString = 64;
    constexpr unsigned kIntlOffset = 0x7FFF + kFirstIntlString;
    if (type >= kFirstIntlString) {
        // Type 0x8143 gives (0x8143 - 0x803F) & 0xFFFF = 0x104, that is character set 4 and
        // collation 1.
        const unsigned textType = (type - kIntlOffset) & 0xFFFF;
        return "Characters: " + CharsetName(textType & 0xFF) + ", collation " + std::to_string(textType >> 8);
    }
    static const char* const kNames[] = {"Digitals",
                                         "Characters",
                                         "Date",
                                         "Byte array",
                                         "CHAR(31)",
                                         "DATE",
                                         "TIME",
                                         "TIMESTAMP",
                                         "INT64",
                                         "BOOLEAN",
                                         "DECFLOAT",
                                         "TIME WITH TIME ZONE",
                                         "TIMESTAMP WITH TIME ZONE",
                                         "INT128"};
    // Types 0 to 13 have names; 14 to 63 print as their number.
    return type < std::size(kNames) ? kNames[type] : std::to_string(type);
}

const char* IndexWord4Caption(const TOdsVersion& version) {
    // The caption follows the version alone; a single entry's text can still be a transaction, as
    // IndexWord4Text decides.
    return version.IndexEntryHoldsTransaction() ? "Transaction building the index" : "Selectivity of index";
}

std::string IndexWord4Text(const TIndexEntry& entry, const TOdsVersion& version) {
    constexpr uint8_t kInProgress = 4;
    // While an index is being built the word names the transaction building it, in every version.
    if (version.IndexEntryHoldsTransaction() || (entry.Flags & kInProgress))
        return std::to_string(entry.Word4);
    // Otherwise the word's float reading is shown.
    return SelectivityText(entry.Selectivity);
}

std::string SelectivityText(float selectivity) {
    char buf[64];
    // Prints the float widened to double with 15 significant digits: 0.5 prints 0.5, and 0.1f
    // prints 0.100000001490116.
    std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(selectivity));
    return buf;
}

void EncodeIndexTopPages(TMemoryStream& page, const std::vector<uint32_t>& topPages) {
    // The end of the last entry listed, so every top page is known to fit before the first is
    // written.
    const int64_t end = IndexEntrySpan(static_cast<int64_t>(topPages.size())).Offset;
    if (end > page.Size()) throw EError("The index entries do not fit in the page; nothing was written.");
    for (size_t i = 0; i < topPages.size(); ++i) {
        uint8_t b[4];
        Put<uint32_t>(b, topPages[i]);
        // Only each entry's top page word is rewritten; the entry's other fields keep their bytes.
        page.Seek(kIrtTopPage.In(IndexEntrySpan(static_cast<int64_t>(i)).Offset).Offset,
                  TSeekOrigin::soBeginning);
        page.WriteBuffer(b, 4);
    }
}

// --------------------------------------------------------------------------------- B-tree page
namespace {

std::vector<uint8_t> JoinKey(const std::vector<uint8_t>& previous, uint16_t prefix, const TByteReader& r,
                             int64_t at, uint16_t length) {
    // The prefix is cut to the previous key's length, and if the stored bytes run off the page
    // only the prefix part is kept. A previous key ABCD, prefix 2 and stored XY give ABXY.
    std::vector<uint8_t> key(previous.begin(), previous.begin() + std::min<size_t>(prefix, previous.size()));
    if (r.Has(at, length)) key.insert(key.end(), r.At(at, length), r.At(at, length) + length);
    return key;
}

bool ReadPlainNode(const TByteReader& r, int64_t at, bool leaf, bool recordNumbers, bool leafEndNamesRecord,
                   TBTreeNode& n) {
    n.NodeOffset = at;
    // Six head bytes: prefix, length and a signed 32-bit number.
    if (!r.Has(at, 6)) return false;
    n.Prefix = r.U8(at);
    n.Length = r.U8(at + 1);
    n.Number = r.I32(at + 2);
    // In this layout -2 is the number that ends the level.
    if (n.Number == -2) n.Kind = nkEndLevel;
    n.KeyOffset = at + 6;
    n.End = n.KeyOffset + n.Length;
    // Non-leaf nodes (and a leaf's empty end-of-bucket node) name their record after the key.
    const bool endBucket = n.Number == -2 || n.Number == -1;
    // With record numbers, every non-leaf node carries one after its key. On a leaf only an end
    // node with an empty key does, and only when the version says so.
    if (recordNumbers && (!leaf || (leafEndNamesRecord && endBucket && n.Length == 0))) {
        // A record number cut off by the page's end fails the node.
        if (!r.Has(n.End, 4)) return false;
        n.HasRecordNumber = true;
        n.RecordNumber = r.I32(n.End);
        n.End += 4;
    }
    return true;
}

uint64_t BigEndian(const TByteReader& r, int64_t at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | r.U8(at + i);
    return v;
}

// InterBase 15: prefix, length, the key bytes, then the number (4 bytes, high byte first) and,
// above the leaf level of pages flagged 16, the record number the same way. A number of all ones
// ends the level, one less the bucket; what follows it to the page's length is its marker's.
bool ReadKeyFirstNode(const TByteReader& r, int64_t at, bool leaf, bool recordNumbers, int64_t dataLength,
                      TBTreeNode& n) {
    n.NodeOffset = at;
    if (!r.Has(at, 2)) return false;
    n.Prefix = r.U8(at);
    n.Length = r.U8(at + 1);
    n.KeyOffset = at + 2;
    int64_t next = n.KeyOffset + n.Length;
    if (!r.Has(next, 4)) return false;
    const uint64_t number = BigEndian(r, next, 4);
    next += 4;
    // 0xFFFFFFFF ends the level (-1) and 0xFFFFFFFE the bucket (-2); neither reads a record
    // number.
    if (number >= 0xFFFFFFFEu) {
        n.Kind = number == 0xFFFFFFFFu ? nkEndLevel : nkEndBucket;
        n.Number = number == 0xFFFFFFFFu ? -1 : -2;
        // A length of data the page cannot hold ends the marker at the page's end.
        n.End = std::max(next, std::min<int64_t>(dataLength, static_cast<int64_t>(r.Size())));
        return true;
    }
    n.Number = static_cast<int64_t>(number);
    // Leaf nodes never carry a record number in this layout.
    if (recordNumbers && !leaf) {
        if (!r.Has(next, 4)) return false;
        n.HasRecordNumber = true;
        n.RecordNumber = static_cast<int64_t>(BigEndian(r, next, 4));
        next += 4;
    }
    n.End = next;
    return true;
}

// InterBase 16 on: prefix, length, a count n, the number (5 bytes, high byte first), the key
// bytes, then n bytes of a record number (above the leaf level of pages flagged 16, and on the
// end-of-bucket node of such leaves). Numbers of all ones end the level, one less the bucket.
bool ReadCountedTailNode(const TByteReader& r, int64_t at, TBTreeNode& n) {
    n.NodeOffset = at;
    // Eight head bytes: prefix, length, the tail's byte count and a five-byte number.
    if (!r.Has(at, 8)) return false;
    n.Prefix = r.U8(at);
    n.Length = r.U8(at + 1);
    const uint8_t tail = r.U8(at + 2);
    const uint64_t number = BigEndian(r, at + 3, 5);
    n.KeyOffset = at + 8;
    n.End = n.KeyOffset + n.Length;
    if (tail > 0) {
        // A tail of more than 8 bytes would not fit 64 bits, and a tail running off the page fails
        // the node.
        if (tail > 8 || !r.Has(n.End, tail)) return false;
        n.HasRecordNumber = true;
        n.RecordNumber = static_cast<int64_t>(BigEndian(r, n.End, tail));
        n.End += tail;
    }
    constexpr uint64_t kAllOnes = 0xFFFFFFFFFFull;
    // 0xFFFFFFFFFF ends the level (-1) and one less ends the bucket (-2); a record number read
    // above is kept on either.
    if (number >= kAllOnes - 1) {
        n.Kind = number == kAllOnes ? nkEndLevel : nkEndBucket;
        n.Number = number == kAllOnes ? -1 : -2;
    } else {
        n.Number = static_cast<int64_t>(number);
    }
    return true;
}

void ReadJumpTable(const TByteReader& r, bool compressed, TBTreePage& p) {
    int64_t at = kBtrFirstJumpNode;
    std::vector<uint8_t> previous;
    // Stops at JumpCount or at the first node, whichever comes first. It returns early, keeping
    // the jump nodes read so far, when a read would run off the page.
    for (int k = 0; k < p.JumpCount && at < p.FirstNode; ++k) {
        TJumpNode j;
        j.Offset = at;
        uint64_t prefix = 0, length = 0;
        // Compressed pages store the prefix and length in seven-bit groups; the others store one
        // byte each.
        if (compressed) {
            if (!btree_walk::ReadSevenBits(r, at, 2, prefix) || !btree_walk::ReadSevenBits(r, at, 2, length)) return;
        } else {
            if (!r.Has(at, 2)) return;
            prefix = r.U8(at);
            length = r.U8(at + 1);
            at += 2;
        }
        if (!r.Has(at, 2)) return;
        j.NodeOffset = r.U16(at);
        at += 2;
        j.Prefix = static_cast<uint16_t>(prefix);
        j.Length = static_cast<uint16_t>(length);
        if (!r.Has(at, j.Length)) return;
        // Jump keys are prefix-compressed against the previous jump node's key, not against the
        // page's nodes.
        j.Key = JoinKey(previous, j.Prefix, r, at, j.Length);
        previous = j.Key;
        at += j.Length;
        j.End = at;
        p.Jumps.push_back(std::move(j));
    }
}

} // namespace

const char* JumpWordCaption(const TOdsVersion& version) {
    // From ODS 12 the word is the jump interval; in ODS 11 it is where the first node lies.
    return version.HasScnPages() ? "Jump interval" : "First node offset";
}

namespace btree_walk {

THead ReadHead(const uint8_t* page, size_t size, const TOdsVersion& version, TBTreePage& p) {
    // Cleared first so that a reused TBTreePage keeps nothing from an earlier page.
    p = TBTreePage{};
    // A page shorter than the fixed head is not read at all.
    if (size < p.Image.size()) return THead::Unreadable;
    std::copy(page, page + p.Image.size(), p.Image.begin());
    const TByteReader r(p.Image.data(), p.Image.size());
    p.Right = r.I32(kBtrRight.Offset);
    p.Left = r.I32(kBtrLeft.Offset);
    p.PrefixSum = r.I32(kBtrPrefixSum.Offset);
    p.Relation = r.U16(kBtrRelation.Offset);
    p.DataLength = r.U16(kBtrLength.Offset);
    p.IndexId = r.U8(kBtrIndexId.Offset);
    p.Level = r.U8(kBtrLevel.Offset);
    // The format byte picks the node layout and whether the page has a jump table.
    const uint8_t pageFlags = r.U8(kBtrFormat.Offset);
    p.Format = version.NodeFormat(pageFlags);
    p.HasJumpTable = version.HasJumpTable(pageFlags);
    if (p.HasJumpTable) {
        const TByteReader all(page, size);
        // A jump table head cut off by the page's end leaves the page with no nodes to walk.
        if (!all.Has(kBtrJumpWord.Offset, kBtrFirstJumpNode - kBtrJumpWord.Offset)) return THead::NoNodes;
        p.JumpWord = all.U16(kBtrJumpWord.Offset);
        p.JumpSize = all.U16(kBtrJumpSize.Offset);
        p.JumpCount = all.U8(kBtrJumpCount.Offset);
        // ODS 11 names its first node; from ODS 12 it follows the table.
        p.FirstNode = version.HasScnPages() ? kBtrFirstJumpNode + int64_t(p.JumpSize) : int64_t(p.JumpWord);
        ReadJumpTable(all, p.Format == TNodeFormat::Compressed, p);
    }
    return THead::Nodes;
}

bool ReadNode(const TByteReader& page, int64_t at, const TBTreePage& p, const TOdsVersion& version, TBTreeNode& n) {
    // InterBase 15's page flag for record numbers above the leaf level, as Firebird 2's.
    constexpr uint8_t kIbRecordNumbers = 16;
    const bool leaf = p.Level == 0;
    switch (p.Format) {
    case TNodeFormat::Compressed:
        return ReadCompressedNode(page, at, leaf, n);
    case TNodeFormat::KeyFirst:
        // Whether nodes above the leaf carry record numbers comes from bit 16 of the page's own
        // flag byte, not from the version.
        return ReadKeyFirstNode(page, at, leaf, p.Image[kBtrFormat.Offset] & kIbRecordNumbers, p.DataLength, n);
    case TNodeFormat::CountedTail:
        return ReadCountedTailNode(page, at, n);
    default:
        // The two plain formats differ only in whether non-leaf nodes carry record numbers.
        return ReadPlainNode(page, at, leaf, p.Format == TNodeFormat::PlainRecordNumbers,
                             version.LeafEndOfBucketNamesRecord(), n);
    }
}

} // namespace btree_walk

TBTreePage DecodeBTreePage(TMemoryStream& page, const TOdsVersion& version) {
    TBTreePage p;
    std::vector<TBTreeNode> nodes;
    std::vector<uint8_t> keys;
    // WalkBTreeNodes fills p and calls back once per node with its full key; each node is stored
    // with a copy of that key.
    WalkBTreeNodes(page.Memory(), static_cast<size_t>(page.Size()), version, p, keys,
                   [&](const TBTreeNode& n, TKeyView key, TKeyView) {
                       nodes.push_back(n);
                       nodes.back().FullKey.assign(key.begin(), key.end());
                   });
    p.Nodes = std::move(nodes);
    return p;
}

std::vector<uint8_t> ReadNodeKey(TMemoryStream& page, const TBTreeNode& node) {
    // Reads the stored bytes only, without the prefix taken from the previous key.
    std::vector<uint8_t> key(node.Length);
    page.Seek(node.KeyOffset, TSeekOrigin::soBeginning);
    page.ReadBuffer(key.data(), node.Length);
    return key;
}

void EncodeBTreeHeader(TMemoryStream& page, const TBTreePage& p) {
    // The flag byte and the head's other unnamed bytes keep their decoded values.
    std::array<uint8_t, 36> image = p.Image;
    Put<int32_t>(&image[kBtrRight.Offset], p.Right);
    Put<int32_t>(&image[kBtrLeft.Offset], p.Left);
    Put<int32_t>(&image[kBtrPrefixSum.Offset], p.PrefixSum);
    Put<uint16_t>(&image[kBtrRelation.Offset], p.Relation);
    Put<uint16_t>(&image[kBtrLength.Offset], p.DataLength);
    image[kBtrIndexId.Offset] = p.IndexId;
    image[kBtrLevel.Offset] = p.Level;
    // Checked before writing, so a short page is left as it was.
    if (page.Size() < 36) throw EError("The page is too small for a B-tree header; nothing was written.");
    page.Seek(0, TSeekOrigin::soBeginning);
    page.WriteBuffer(image.data(), 36);
}

std::string NodeLine(const TBTreeNode& node) {
    switch (node.Kind) {
    case nkEndLevel:
        return "Last";
    case nkEndBucket:
        return std::to_string(node.Number) + " (end of bucket)";
    default:
        // The old layout's numbers are 32-bit and listed unsigned.
        return node.Number < 0 ? std::to_string(static_cast<uint32_t>(node.Number))
                               : std::to_string(node.Number);
    }
}

// ------------------------------------------------------------------------ as the editors show them
namespace {
std::string Number(int64_t v) {
    return std::to_string(v);
}
std::string TopPageText(int32_t topPage) {
    // A top page of 0 marks a deleted index; any other is shown unsigned.
    return topPage == 0 ? "Deleted" : std::to_string(static_cast<uint32_t>(topPage));
}
const char* NodeFormatName(TNodeFormat format) {
    switch (format) {
    case TNodeFormat::Plain:
        return "plain";
    case TNodeFormat::PlainRecordNumbers:
        return "plain, with record numbers above the leaf level";
    case TNodeFormat::KeyFirst:
        return "key first, numbers high byte first";
    case TNodeFormat::CountedTail:
        return "counted tail, numbers high byte first";
    default:
        return "compressed";
    }
}
} // namespace

TPageView DescribePointerPage(const std::vector<uint8_t>& bytes, const TOdsVersion& version) {
    TMemoryStream page(bytes);
    const TPointerPage p = DecodePointerPage(page, version);
    TPageView view;
    view.Field(kPpSequence, Number(p.Sequence));
    view.Field(kPpNext, Number(p.Next));
    view.Field(kPpCount, Number(p.Count));
    view.Field(kPpRelation, Number(p.Relation));
    view.Field(kPpMinSpace, Number(p.MinSpace));
    // The maximum-space word is shown only for versions that have it.
    if (p.HasMaxSpace) view.Field(kPpMaxSpace, Number(p.MaxSpace));
    TDecodedGrid grid;
    grid.Name = kPpSlot.Label;
    grid.Columns = {"Slot", "Page", "Slot flags"};
    for (size_t i = 0; i < p.Slots.size(); ++i) {
        // Every cell but the flags points at the slot's four bytes.
        const TSpan slot = kPpSlot.In(0, int64_t(i), kPpSlot.Width);
        // A slot past the vector's room has no flags of its own.
        const TSpan flags = int64_t(i) < p.Capacity
                                ? PointerSlotFlagsSpan(int64_t(i), p.Capacity, p.SlotFlagBits)
                                : TSpan{};
        grid.Add({Number(int64_t(i)), Number(p.Slots[i]), SlotFlagsText(p.SlotFlags[i], p.SlotFlagBits)},
                 slot, {slot, slot, flags});
    }
    view.Grids.push_back(std::move(grid));
    return view;
}

TPageView DescribeIndexRootPage(const std::vector<uint8_t>& bytes, const TOdsVersion& version) {
    TMemoryStream page(bytes);
    const TIndexRootPage p = DecodeIndexRootPage(page);
    TPageView view;
    view.Field(kIrtRelation, Number(p.Relation));
    view.Field(kIrtCount, Number(p.Count));
    TDecodedGrid indices;
    indices.Name = "Indices";
    indices.Columns = {"Index",        kIrtTopPage.Label, IndexWord4Caption(version), kIrtKeyOffset.Label,
                       kIrtKeys.Label, kIrtFlags.Label};
    TDecodedGrid segments;
    segments.Name = "Key segments";
    segments.Columns = {"Index", "Segment", kKeyField.Label, kKeyType.Label, kKeySelectivity.Label};
    for (size_t i = 0; i < p.Entries.size(); ++i) {
        const TIndexEntry& e = p.Entries[i];
        const TSpan entry = IndexEntrySpan(int64_t(i));
        // The first cell spans the whole entry and each other cell spans its own field.
        indices.Add({Number(int64_t(i)), TopPageText(e.TopPage), IndexWord4Text(e, version),
                     Number(e.KeyOffset), Number(e.Keys), IndexFlagsText(e.Flags, version)},
                    entry,
                    {entry, kIrtTopPage.In(entry.Offset), kIrtWord4.In(entry.Offset),
                     kIrtKeyOffset.In(entry.Offset), kIrtKeys.In(entry.Offset), kIrtFlags.In(entry.Offset)});
        // The segments are listed under their index's number and read from where the entry's key
        // offset points.
        const std::vector<TKeySegment> keys = ReadKeySegments(page, e, version);
        for (size_t k = 0; k < keys.size(); ++k) {
            const int64_t at = keys[k].Span.Offset;
            segments.Add({Number(int64_t(i)), Number(int64_t(k)), Number(keys[k].Field),
                          KeyTypeName(keys[k].Type),
                          keys[k].HasSelectivity ? SelectivityText(keys[k].Selectivity) : "-"},
                         keys[k].Span,
                         {keys[k].Span, keys[k].Span, kKeyField.In(at), kKeyType.In(at),
                          keys[k].HasSelectivity ? kKeySelectivity.In(at) : TSpan{}});
        }
    }
    view.Grids.push_back(std::move(indices));
    view.Grids.push_back(std::move(segments));
    return view;
}

namespace {
// The bytes from begin to end that the page has: a node or jump node whose key the page's end cuts
// names no bytes past it.
TSpan InPage(int64_t begin, int64_t end, size_t pageSize) {
    // A node at 4090 ending at 4100 on a 4096-byte page spans {4090, 6}.
    return {begin, std::min(end, static_cast<int64_t>(pageSize)) - begin};
}
} // namespace

TPageView DescribeBTreePage(const std::vector<uint8_t>& bytes, const TOdsVersion& version) {
    TMemoryStream page(bytes);
    const TBTreePage p = DecodeBTreePage(page, version);
    TPageView view;
    view.Field(kBtrRight, Number(p.Right));
    view.Field(kBtrLeft, Number(p.Left));
    view.Field(kBtrPrefixSum, Number(p.PrefixSum));
    view.Field(kBtrRelation, Number(p.Relation));
    view.Field(kBtrLength, Number(p.DataLength));
    view.Field(kBtrIndexId, Number(p.IndexId));
    view.Field(kBtrLevel, Number(p.Level));
    view.Field(kBtrFormat, NodeFormatName(p.Format));
    if (p.HasJumpTable) {
        view.Field(JumpWordCaption(version), Number(p.JumpWord), kBtrJumpWord.Span());
        view.Field(kBtrJumpSize, Number(p.JumpSize));
        view.Field(kBtrJumpCount, Number(p.JumpCount));
        TDecodedGrid jumps;
        jumps.Name = kBtrJumpCount.Label;
        jumps.Columns = {"Offset", "Node offset", "Prefix", "Length", "Key"};
        for (const TJumpNode& j : p.Jumps) {
            // A jump node's key is its last Length bytes before End.
            const TSpan whole = InPage(j.Offset, j.End, bytes.size());
            const TSpan key = InPage(j.End - j.Length, j.End, bytes.size());
            jumps.Add(
                {Number(j.Offset), Number(j.NodeOffset), Number(j.Prefix), Number(j.Length), UpperHex(j.Key)},
                whole, {whole, whole, whole, whole, key});
        }
        view.Grids.push_back(std::move(jumps));
    }
    TDecodedGrid nodes;
    nodes.Name = "B-tree node";
    nodes.Columns = {"Offset", "Node", "Record number", "Prefix", "Length", "Key", "Full key"};
    const TByteReader all(bytes);
    for (const TBTreeNode& n : p.Nodes) {
        // A key cut off by the page's end shows as empty, while the full key still shows what the
        // walk joined.
        const std::vector<uint8_t> stored =
            all.Has(n.KeyOffset, n.Length) ? std::vector<uint8_t>(all.At(n.KeyOffset, n.Length),
                                                                  all.At(n.KeyOffset, n.Length) + n.Length)
                                           : std::vector<uint8_t>();
        const TSpan whole = InPage(n.NodeOffset, n.End, bytes.size());
        const TSpan key = InPage(n.KeyOffset, n.KeyOffset + n.Length, bytes.size());
        // Nodes that carry no record number show "-".
        nodes.Add({Number(n.NodeOffset), NodeLine(n), n.HasRecordNumber ? Number(n.RecordNumber) : "-",
                   Number(n.Prefix), Number(n.Length), UpperHex(stored), UpperHex(n.FullKey)},
                  whole, {whole, whole, whole, whole, whole, key, key});
    }
    view.Grids.push_back(std::move(nodes));
    return view;
}

} // namespace morvane
