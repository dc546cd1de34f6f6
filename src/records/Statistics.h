#pragma once
// Statistics of tables and indices, figured the way the engine's own statistics tool figures them,
// so that its readers read ours; and a few figures beyond them. Tables are reached as the engine
// reaches them: RDB$PAGES names a table's first pointer page and its index root, the pointer
// pages' chain names its data pages. Each page is read once: record versions and pieces that lie on
// other pages are found again among the pieces kept from the pages already read.
//
//  DATA PAGE                         RECORD HEADER                BLOB HEADER (a record, flag 16)
//   16 4 sequence   20 2 relation     0 4 transaction             12 1 level (0 data here, 1 pages
//   22 2 slots      24 .. 4-byte      4 4 older version's page          listed here, 2 pointer pages)
//   slots: offset (2), length (2)     8 2 older version's slot    20 4 length of the blob
//  flags 2 full, 8 swept,            10 2 flags                   28 .. data or page numbers
//        16 secondary, 1 orphan      16 4 next piece's page, 20 2 its slot (flag 8)
//  BLOB PAGE: 24 4 bytes used; on a pointer page of a level 2 blob, its page numbers
//
// Figures of the engine's tool:
//  space of a data page = 4 x slots + lengths of the slots naming a record; fill bucket =
//  space x 5 / (page size - 24), at most 4. A record (no blob, chain or fragment flag) counts its
//  slot length less 13, or less 22 when it goes on in pieces, plus each piece's length less 22.
//  Back versions and pieces are counted from the record that names them, as are their lengths.
//  Index: the leftmost path to the leaf level, then every leaf by right siblings; node bytes,
//  prefixes, key bytes; a node is a duplicate of the key before it; the clustering factor counts
//  the changes of data page (record number / records a page) from one node to the next.

#include "core/uBaseTools.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {

constexpr int kFillBuckets = 5;

struct TIndexStatistics {
    std::string Name;
    int Id = 0; // its entry in the index root: RDB$INDEX_ID - 1
    int64_t RootPage = 0;
    int Depth = 0;
    int64_t LeafBuckets = 0;
    uint64_t Nodes = 0;
    uint64_t NodeBytes = 0;     // each leaf node as stored
    uint64_t PrefixBytes = 0;   // sum of the nodes' prefixes
    uint64_t DataBytes = 0;     // sum of the nodes' stored key bytes
    uint64_t UnpackedBytes = 0; // sum of prefix + key bytes
    uint64_t PackedBytes = 0;   // key bytes and the bytes that say prefix and length
    uint64_t TotalDuplicates = 0;
    uint64_t MaxDuplicates = 0;
    uint64_t ClusteringFactor = 0;
    std::array<int64_t, kFillBuckets> Fill{};
    // Beyond the engine's figures.
    uint64_t NullKeys = 0;             // leaf nodes whose key is that of a row with every segment NULL
    int64_t PagesRead = 0;             // B-tree pages read: the leftmost path and every leaf
    std::vector<std::string> Problems; // what could not be read, and so is not counted
};

struct TTableStatistics {
    std::string Name;
    int32_t Id = 0;
    bool System = false;
    int64_t PointerPage = 0; // the first, as RDB$PAGES names it
    int64_t IndexRoot = 0;
    int TotalFormats = 0, UsedFormats = 0;
    uint64_t Records = 0, RecordBytes = 0;
    uint64_t Versions = 0, VersionBytes = 0, MaxVersions = 0;
    uint64_t Fragments = 0, FragmentBytes = 0, MaxFragments = 0;
    uint64_t FormatBytes = 0; // sum over the records of their format's unpacked length
    int64_t PointerPages = 0, Slots = 0, DataPages = 0;
    uint64_t Space = 0; // the data pages' used bytes as the fill counts them
    int64_t PrimaryPages = 0, SweptPages = 0, EmptyPages = 0, FullPages = 0, BigRecordPages = 0;
    std::array<uint64_t, 3> BlobsByLevel{};
    uint64_t BlobBytes = 0, BlobPages = 0;
    std::array<int64_t, kFillBuckets> Fill{};
    // Beyond the engine's figures.
    std::array<uint64_t, 3> BlobPagesByLevel{};         // level 2: its pointer pages and the pages they list
    std::map<uint64_t, uint64_t> VersionsByTransaction; // back versions by the transaction that wrote them
    std::optional<uint64_t> OldestTransaction, YoungestTransaction; // of any record version stored
    int64_t RecordPiecePages = 0; // pages of a long record's pieces, which no pointer page lists
    uint64_t SizeBytes = 0;       // pointer, data, record piece and blob pages the table holds, in bytes
    int64_t UnreadPages = 0;      // pages the table names that could not be read (damaged, encrypted)
    int64_t EncryptedPages = 0;   // data pages whose records cannot be read without the database's key
    std::vector<std::string> Problems;
    std::vector<TIndexStatistics> Indices;
    bool DataAnalysed = false;
};

struct TStatisticsOptions {
    bool Data = true;
    bool Indices = true;
    bool Records = false; // record, version, fragment and format figures
    bool System = false;
    std::vector<std::string> Tables; // only these, in this order; empty for all (by name)
    // Set from another thread to end the pass at its next page: it then raises EStatisticsStopped.
    const std::atomic<bool>* Stop = nullptr;
    // Told of each blob page a table's blobs list: a blob page does not name its table itself.
    std::function<void(int64_t page, int32_t table)> BlobPage;
};

// Raised by a pass whose Stop was set.
class EStatisticsStopped : public std::runtime_error {
  public:
    EStatisticsStopped() : std::runtime_error("The statistics were stopped.") {}
};

struct TDatabaseStatistics {
    std::vector<TTableStatistics> Tables;
    std::optional<uint64_t> OldestTransaction, YoungestTransaction;
    std::vector<std::string> Problems;      // of the database as a whole (RDB$PAGES, metadata)
    std::vector<std::string> MissingTables; // names asked for that no table has
};

// Told of each table before its pages are read: its name, its place, how many.
using TStatisticsProgress = std::function<void(const std::string& table, size_t index, size_t count)>;

// The averages as the engine's tool prints them: 0 where there is nothing to average.
double AverageOf(uint64_t sum, uint64_t count);
// How full a table's data pages are, in percent of the room their slots and records can take.
double AverageFill(const TTableStatistics& table, int pageSize);

TDatabaseStatistics GatherStatistics(TAnalyser& analyser, const TStatisticsOptions& options,
                                     const TStatisticsProgress& progress = {});

} // namespace morvane
