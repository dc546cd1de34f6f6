#pragma once
// The on-disk structure a file was written with, named once from its header page, and the
// answers to the layout questions that more than one page kind asks. Decoders take this object
// and ask it; no other code looks at ODS numbers. Facts that only one page kind needs live in a
// table beside that page's layout, keyed by the era this object names.
//
//  ERA        ODS WORD (offset 18)          WRITTEN BY
//  Classic    plain 8..11                   InterBase up to 7, Firebird 1.x (plain 10)
//  Fb2        0x800B (11.0, 11.1, 11.2)     Firebird 2.0, 2.1, 2.5
//  Fb3        0x800C (12.0, 12.2)           Firebird 3
//  Fb4        0x800D (13.0, 13.1)           Firebird 4 (13.0) and 5 (13.1)
//  Ib13       plain 12, 13, 14              InterBase 2007 and 2009
//  Ib15       plain 15                      InterBase XE and XE3
//  Ib16       plain 16 to 19                InterBase XE7, 2017, 2020 and later
//  Unknown    plain 20 and above; Firebird  versions whose layouts this program does not
//             majors this program does not  know: their pages are shown raw and said to be
//             know                          undecoded
//
// The minor version lives at offset 62 up to ODS 15 and at 64 from Firebird's ODS 12 on; where
// InterBase 16 on keeps it is not known.
//
// No public document describes the InterBase eras: each of their facts below was read from
// files the engines wrote (EMPLOYEE of 13.2, one demo database of 15.0 and again of 16, an
// application's database of 19.0), by what every decoded page of those files must satisfy, and
// the word on each fact says which files hold it. The plain words 12, 14, 17 and 18 were seen in
// no file: 12 and 14 are read as 13, 17 and 18 as 16 and 19, between which nothing differs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

enum TPageTypeCode : uint8_t; // uODS.h

enum class TOdsFamily : uint8_t {
    Legacy,    // plain words up to 10: InterBase up to 6.5 or Firebird 1.x, which nothing tells apart
    InterBase, // plain words from 11 on
    Firebird,  // words that carry the 0x8000 flag
};

enum class TOdsEra : uint8_t { Classic, Fb2, Fb3, Fb4, Ib13, Ib15, Ib16, Unknown };

// How the nodes of a B-tree page are stored.
enum class TNodeFormat : uint8_t {
    Plain,              // prefix (1), length (1), number (4), key bytes
    PlainRecordNumbers, // as Plain, with a 4-byte record number after the key of non-leaf nodes
    Compressed,         // flag bits and 7-bit groups, see StructurePages.h
    KeyFirst,           // InterBase 15: prefix (1), length (1), key bytes, number (4, big-endian)
    CountedTail,        // InterBase 16 on: prefix, length, tail count n, number (5, big-endian),
                        // key bytes, then n bytes of record number (big-endian)
};

// Where a generator record keeps its name, id and system flag (decoded record offsets).
struct TGeneratorRecordLayout {
    int NameOffset = 4;
    int NameWidth = 32;
    int IdOffset = 36; // -1 when the record has no id this program knows
    int FlagOffset = 38;
    int RecordWidth = 40; // bytes a decoded record must reach to hold all three
};

// A chain of pointer pages a relation keeps: the type its pages carry (and RDB$PAGES names it
// by), the type of the pages it lists and a flag those carry (0: none).
struct TPointerChain {
    uint8_t PointerType;
    uint8_t ListedType;
    uint8_t ListedFlag;
    const char* Name;
    const char* ListedName;
};

class TOdsVersion {
  public:
    TOdsVersion() = default;
    // header: the first bytes of the file (at least 100 are expected; missing ones read as zero).
    static TOdsVersion FromHeader(const uint8_t* header, size_t size, int pageSize);
    // A version as a header would name it, for files built by hand.
    static TOdsVersion Make(uint16_t word, int minor, int pageSize, uint8_t cpu = 1, uint8_t compiler = 1);

    uint16_t Word() const { return FWord; }
    TOdsFamily Family() const { return FFamily; }
    TOdsEra Era() const { return FEra; }
    int Major() const { return FMajor; }
    // -1 where the version keeps its minor number where this program does not know.
    int Minor() const { return FMinor; }
    int PageSize() const { return FPageSize; }
    bool IsFirebird() const { return FFamily == TOdsFamily::Firebird; }
    // "Firebird ODS 13.1", "InterBase ODS 15.0", "ODS 10.1"; "InterBase ODS 16" where the minor
    // number is not known.
    std::string Name() const;

    // False for the versions whose page layouts this program does not know.
    bool LayoutsKnown() const { return FEra != TOdsEra::Unknown; }
    // What a page of such a version says instead of its fields.
    std::string UndecodedNote() const;
    // ODS 12 on: the common header holds reserved bytes, an SCN and the page number where older
    // files kept a checksum and write-ahead-log fields; page type 10 is the SCN inventory.
    bool HasScnPages() const { return FEra == TOdsEra::Fb3 || FEra == TOdsEra::Fb4; }

    bool IsInterBaseEra() const { return FEra == TOdsEra::Ib13 || FEra == TOdsEra::Ib15 || FEra == TOdsEra::Ib16; }

    // --- header page
    // -1 where it is not known (InterBase 16 on).
    int MinorOffset() const {
        return IsFirebird() && FMajor >= 12 ? 64 : FEra == TOdsEra::Ib16 ? -1 : 62;
    }
    // Where the variable header data (type, length, data items) begins. InterBase 16 on: 136,
    // where the sweep interval item of all its files lies, and the end word at 116 says 142.
    int HeaderDataOffset() const;
    // InterBase 16 on widened the transaction numbers to 8 bytes and moved every field after the
    // version word; the flag bits keep their meanings (0x0100 dialect 3 and 0x0002 forced writes
    // in the 13.2, 15.0 and 16/19 files alike).
    int HeaderFlagsOffset() const { return FEra == TOdsEra::Ib16 ? 108 : 42; }
    // The first pointer page of RDB$PAGES: 56 in InterBase 16 on (3 in both files, the page that
    // is RDB$PAGES's pointer page 0).
    int PagesPointerOffset() const { return FEra == TOdsEra::Ib16 ? 56 : 20; }
    // A secondary file's place in its database's chain; -1 where it is not known.
    int FileSequenceOffset() const { return FEra == TOdsEra::Ib16 ? -1 : 40; }
    // InterBase keeps the database's page count: at 80, and at 100 from 16 on (the file's size
    // over its page size in all four files). -1 where the version keeps none.
    int PageCountOffset() const {
        return FEra == TOdsEra::Ib16 ? 100 : IsInterBaseEra() ? 80 : -1;
    }

    // Header data items that tie a database's files together: the next file of the chain, the
    // last logical page of this file, the root file a shadow mirrors, the nbackup difference file.
    // 0 where the version has no such item (or its layout is not known).
    int FileItem() const { return LayoutsKnown() ? (HasScnPages() ? 2 : 3) : 0; }
    int LastPageItem() const { return LayoutsKnown() ? (HasScnPages() ? 3 : 4) : 0; }
    int RootFileItem() const { return LayoutsKnown() ? 1 : 0; }
    int DifferenceFileItem() const { return HasBackupState() ? (HasScnPages() ? 6 : 12) : 0; }
    int CryptKeyItem() const { return HasScnPages() ? 8 : 0; }
    // Header flags (at 42): an active shadow, forced writes; the nbackup state (Firebird 2 on); encryption (Firebird 3 on).
    static constexpr uint16_t kActiveShadowFlag = 0x0001;
    static constexpr uint16_t kForcedWritesFlag = 0x0002; // every version: pages written through
    bool HasBackupState() const { return FEra == TOdsEra::Fb2 || HasScnPages(); }
    static constexpr uint16_t kBackupStateMask = 0x0C00;
    static constexpr uint16_t kBackupStalled = 0x0400; // locked: changed pages go to the delta
    static constexpr uint16_t kBackupMerge = 0x0800;   // the delta is being merged back
    bool HasEncryption() const { return HasScnPages(); }
    static constexpr uint16_t kEncryptedFlag = 0x0040;
    static constexpr uint16_t kCryptProcessFlag = 0x0004; // encryption or decryption under way
    int CryptPluginOffset() const { return FEra == TOdsEra::Fb4 ? 84 : 88; }
    // A page's flag byte says its body is encrypted (only the page kinds a crypt plugin encrypts).
    bool PageEncrypted(uint8_t typeByte, uint8_t pageFlags) const {
        return HasEncryption() && (pageFlags & 0x80) &&
               (typeByte == 5 || typeByte == 7 || typeByte == 8 || typeByte == 9);
    }

    // --- page kinds
    const char* PageTypeName(unsigned typeByte) const;
    // The layout a page of this type byte has: InterBase 15 on lists a relation's blob records
    // on pages of their own (type 12, laid out as data pages) through pointer pages of their own
    // (type 11), and InterBase 16 on its records' pieces and back versions on data pages flagged
    // 32 through pointer pages of type 14. In both 15 and 16/19 files every type 11 and 14 page
    // is named in RDB$PAGES with its type, and lists pages of its relation only.
    TPageTypeCode PageKind(unsigned typeByte) const;
    static constexpr uint8_t kBlobPointerType = 11;
    static constexpr uint8_t kBlobRecordsType = 12;
    static constexpr uint8_t kSecondaryPointerType = 14;
    bool HasBlobRecordPages() const { return FEra == TOdsEra::Ib15 || FEra == TOdsEra::Ib16; }
    bool HasSecondaryPointerPages() const { return FEra == TOdsEra::Ib16; }
    // The data page flag of the pages the secondary pointer pages list.
    static constexpr uint8_t kSecondaryDataFlag = 0x20;
    // A relation's chains of pointer pages, its data pages' first.
    const std::vector<TPointerChain>& PointerChains() const;
    // The data page flags that tell which chain lists a page.
    uint8_t ChainDataFlags() const { return HasSecondaryPointerPages() ? kSecondaryDataFlag : 0; }
    // Labels of the six common header fields, in display order.
    const char* CommonHeaderLabel(int field) const;

    // Page inventory: bytes before the allocation bits.
    int PageInventoryHeadSize() const { return HasScnPages() ? 28 : 20; }
    // Pointer page: slots in the data page vector; the slot flags follow the vector.
    int64_t PointerSlotsPerPage() const;
    // Bits of flags a slot: 2 up to ODS 11 and InterBase 13, 8 from Firebird's ODS 12, 4 from
    // InterBase 15 (the flags of the 15.0 and 16/19 files begin at 32 + 4 x 903 on 4 KiB pages,
    // a nibble a slot, nothing set past the slots used).
    int PointerSlotFlagBits() const { return HasScnPages() ? 8 : HasBlobRecordPages() ? 4 : 2; }
    bool PointerSlotFlagsAreBytes() const { return PointerSlotFlagBits() == 8; }
    bool PointerHasMaxSpace() const { return !HasScnPages(); }
    // Records a data page can number: record number = sequence × this + line.
    int64_t RecordsPerPage() const;
    // InterBase from 15 may give a relation a number of its own, for its data pages and for its
    // blob record pages, in two 16-bit words at these offsets of its decoded RDB$RELATIONS record
    // (0: RecordsPerPage()). ITEMS' word says 62 in the 15.0 file and 66 in the 16 one, and its
    // index keys step by exactly those; BIOLIFE's second word says 16 and 17, its blob numbers
    // step by those over its blob record pages. -1 where the version keeps none.
    int RelationRecordsPerPageOffset() const { return HasBlobRecordPages() ? 612 : -1; }
    int RelationBlobRecordsPerPageOffset() const { return HasBlobRecordPages() ? 614 : -1; }

    // Record header flags InterBase 16 on sets whose meaning is not known: 0x2000 on nearly every
    // primary version in the 16 and 19 files, never on a back version or a piece.
    static constexpr uint16_t kUnknownInterBaseRecordFlag = 0x2000;
    // Record flags no record of this version carries: a record that has one is no record.
    uint16_t FlagsNoRecordHas() const {
        return HasSecondaryPointerPages() ? uint16_t(0xF000 & ~kUnknownInterBaseRecordFlag) : uint16_t(0xF000);
    }

    // Index root: the word at entry + 4 holds the index's selectivity (ODS 10 and 11) or the
    // transaction that is building it (from ODS 12 on); key descriptors are 4 or 8 bytes.
    bool IndexEntryHoldsTransaction() const { return HasScnPages(); }
    // InterBase from 13 keeps the 4-byte ones: the index roots' descriptors end at the page's end.
    int KeyDescriptorSize() const { return (FEra == TOdsEra::Classic || IsInterBaseEra()) ? 4 : 8; }
    // ODS 13.1 adds partial indices: index flag 64 says the index has a condition.
    bool HasIndexConditions() const { return IsOds131OrLater(); }
    // The node format of a B-tree page with the given page flags.
    TNodeFormat NodeFormat(uint8_t pageFlags) const;
    // Plain nodes with record numbers: whether a leaf's empty end-of-bucket node names one too
    // (Firebird 2 does; InterBase 13 does not: its leaves' last nodes end their pages' data, six
    // bytes long, on all 25 leaf pages with a right sibling in the 13.2 file).
    bool LeafEndOfBucketNamesRecord() const { return FEra == TOdsEra::Fb2; }
    // Whether the page keeps a jump table ahead of its nodes, and how its head is read: from
    // ODS 12 on always (jump interval, table size, count at 34..38); before, when page flag 64 says
    // so (first node offset, table size, count at 34..38).
    bool HasJumpTable(uint8_t pageFlags) const;

    // Generator page: where slot 0 lies and how wide a value is.
    int GeneratorBase() const;
    int GeneratorValueWidth() const { return (FEra == TOdsEra::Classic && FMajor <= 9) ? 4 : 8; }
    TGeneratorRecordLayout GeneratorRecord() const;

    // Records: ODS 13.1 adds long repeat runs to the packing (-1 + u16, -2 + u32 counts).
    bool HasLongRuns() const { return IsOds131OrLater(); }
    // Bytes of the header ahead of a record's stored data, by its flags: 13; 16 from ODS 12 on
    // when flag 1024 says the transaction number has a high word; 22 for the head of a record
    // continued in fragments (flag 8), which names where the next piece lies.
    int RecordHeaderSize(uint16_t recordFlags) const;
    // The last piece of a record continued in fragments: its header is the plain 13 bytes from
    // ODS 12 on, and in every file of Firebird 2.0 to 2.5 seen. Older engines are taken to have
    // written the whole 22-byte header of a continued record there, its continuation zeroed:
    // packed data never starts with a zero control byte, so nine zero bytes after the plain
    // header are the rest of a whole one. `record` holds the piece's `length` bytes.
    int FragmentTailHeaderSize(const uint8_t* record, size_t length) const {
        if (HasScnPages() || length < 22) return 13;
        for (size_t at = 13; at < 22; ++at)
            if (record[at] != 0) return 13;
        return 22;
    }
    // ODS 13.1 stores some records as they are (flag 2048), without packing.
    bool StoredUnpacked(uint16_t recordFlags) const { return HasLongRuns() && (recordFlags & 0x0800); }
    // Format blobs start with a field count and end with the defaults of fields added later.
    bool FormatsCounted() const { return HasScnPages(); }
    // Bytes of a stored field descriptor: 12; 16 from InterBase 13 on, whose blobs of RDB$FORMATS
    // hold 16-byte descriptors whose offsets (at 12) each follow the field before it.
    int FormatDescriptorSize() const { return IsInterBaseEra() ? 16 : 12; }

    // The oldest versions (plain words 6 to 11) are opened with whatever page size they state.
    bool TrustsStatedPageSize() const { return !(FWord & 0x8000) && FWord >= 6 && FWord <= 11; }
    // System relations' records: bytes of a metadata name (CHAR(31), or CHAR(63) in four-byte
    // UTF-8 from ODS 13).
    // RDB$RELATION_FIELDS' edit string, a VARCHAR: its bytes with the length word (InterBase
    // from 13 stores 127, the field after it starting at 468 in the 13.2 file's own format).
    // RDB$EDIT_STRING, which the bootstrap of the metadata relations lays out before their own
    // description is read: VARCHAR(125) up to ODS 11.1, VARCHAR(127) from 11.2 (as the files of
    // each version describe it).
    int EditStringBytes() const {
        if (IsInterBaseEra()) return 127;
        return 2 + (FMajor < 11 || (FMajor == 11 && FMinor < 2) ? 125 : 127);
    }
    int MetadataNameBytes() const {
        return FEra == TOdsEra::Fb4 ? 252 : FFamily == TOdsFamily::InterBase ? 67 : 31;
    }
    // Record fields start at a multiple of their own length (up to 8) from ODS 11 on; before, at
    // their type's natural alignment.
    // InterBase from 13 lays its system relations out at natural alignment: the blob ids of
    // RDB$RELATIONS start at 4, 12 and 20 and its name at 38 in the 13.2, 15.0 and 16/19 files.
    bool AlignsFieldsByLength() const { return FFamily != TOdsFamily::Legacy && !IsInterBaseEra(); }
    // Page sizes a header of this version may state.
    bool IsValidPageSize(unsigned size) const;
    // Page sizes some version has: what a user may choose when the header is not recognised.
    static bool IsPageSizeOfAnyVersion(unsigned size);
    static const std::vector<int>& PageSizesOfAnyVersion();
    // No version has pages smaller than this: a stated size below it is not a page size.
    static int MinPageSize() { return PageSizesOfAnyVersion().front(); }

  private:
    bool IsOds131OrLater() const { return FEra == TOdsEra::Fb4 && FMinor >= 1; }

    uint16_t FWord = 0;
    TOdsFamily FFamily = TOdsFamily::Legacy;
    TOdsEra FEra = TOdsEra::Classic;
    int FMajor = 0;
    int FMinor = 0;
    int FPageSize = 0;
    // ODS 12 headers name the processor and compiler: the generator page of 12.0 files depends on them.
    uint8_t FCpu = 1;
    uint8_t FCompiler = 1;
};

// Read for every record a scan meets, so kept where the compiler can inline it.
inline int TOdsVersion::RecordHeaderSize(uint16_t recordFlags) const {
    constexpr uint16_t kIncomplete = 0x0008;
    constexpr uint16_t kLongTransaction = 0x0400;
    if (recordFlags & kIncomplete) return 22;
    if (HasScnPages() && (recordFlags & kLongTransaction)) return 16;
    return 13;
}

} // namespace morvane
