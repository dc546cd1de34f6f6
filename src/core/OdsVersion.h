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
//  Unknown    plain 12 and above; Firebird  InterBase 2007 and later, whose layouts this
//             majors this program does not  program does not know: their pages are shown
//             know                          raw and said to be undecoded
//
// The minor version lives at offset 62 up to ODS 11 and at 64 from ODS 12 on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

enum class TOdsFamily : uint8_t {
    Legacy,    // plain words up to 10: InterBase up to 6.5 or Firebird 1.x, which nothing tells apart
    InterBase, // plain words from 11 on
    Firebird,  // words that carry the 0x8000 flag
};

enum class TOdsEra : uint8_t { Classic, Fb2, Fb3, Fb4, Unknown };

// How the nodes of a B-tree page are stored.
enum class TNodeFormat : uint8_t {
    Plain,              // prefix (1), length (1), number (4), key bytes
    PlainRecordNumbers, // as Plain, with a 4-byte record number after the key of non-leaf nodes
    Compressed,         // flag bits and 7-bit groups, see StructurePages.h
};

// Where a generator record keeps its name, id and system flag (decoded record offsets).
struct TGeneratorRecordLayout {
    int NameOffset = 4;
    int NameWidth = 32;
    int IdOffset = 36; // -1 when the record has no id this program knows
    int FlagOffset = 38;
    int RecordWidth = 40; // bytes a decoded record must reach to hold all three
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
    int Minor() const { return FMinor; }
    int PageSize() const { return FPageSize; }
    bool IsFirebird() const { return FFamily == TOdsFamily::Firebird; }
    // "Firebird ODS 13.1", "InterBase ODS 15.0", "ODS 10.1".
    std::string Name() const;

    // False for the versions whose page layouts this program does not know.
    bool LayoutsKnown() const { return FEra != TOdsEra::Unknown; }
    // What a page of such a version says instead of its fields.
    std::string UndecodedNote() const;
    // ODS 12 on: the common header holds reserved bytes, an SCN and the page number where older
    // files kept a checksum and write-ahead-log fields; page type 10 is the SCN inventory.
    bool HasScnPages() const { return FEra == TOdsEra::Fb3 || FEra == TOdsEra::Fb4; }

    // --- header page
    int MinorOffset() const { return HasScnPages() ? 64 : 62; }
    // Where the variable header data (type, length, data items) begins.
    int HeaderDataOffset() const;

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
    // Labels of the six common header fields, in display order.
    const char* CommonHeaderLabel(int field) const;

    // Page inventory: bytes before the allocation bits.
    int PageInventoryHeadSize() const { return HasScnPages() ? 28 : 20; }
    // Pointer page: slots in the data page vector; the slot flags follow the vector.
    int64_t PointerSlotsPerPage() const;
    bool PointerSlotFlagsAreBytes() const { return HasScnPages(); }
    bool PointerHasMaxSpace() const { return !HasScnPages(); }
    // Records a data page can number: record number = sequence × this + line.
    int64_t RecordsPerPage() const;

    // Index root: the word at entry + 4 holds the index's selectivity (ODS 10 and 11) or the
    // transaction that is building it (from ODS 12 on); key descriptors are 4 or 8 bytes.
    bool IndexEntryHoldsTransaction() const { return HasScnPages(); }
    int KeyDescriptorSize() const { return (FEra == TOdsEra::Classic) ? 4 : 8; }
    // ODS 13.1 adds partial indices: index flag 64 says the index has a condition.
    bool HasIndexConditions() const { return IsOds131OrLater(); }
    // The node format of a B-tree page with the given page flags.
    TNodeFormat NodeFormat(uint8_t pageFlags) const;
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

    // The oldest versions (plain words 6 to 11) are opened with whatever page size they state.
    bool TrustsStatedPageSize() const { return !(FWord & 0x8000) && FWord >= 6 && FWord <= 11; }
    // System relations' records: bytes of a metadata name (CHAR(31), or CHAR(63) in four-byte
    // UTF-8 from ODS 13).
    int MetadataNameBytes() const {
        return FEra == TOdsEra::Fb4 ? 252 : FFamily == TOdsFamily::InterBase ? 67 : 31;
    }
    // Record fields start at a multiple of their own length (up to 8) from ODS 11 on; before, at
    // their type's natural alignment.
    bool AlignsFieldsByLength() const { return FFamily != TOdsFamily::Legacy; }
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
