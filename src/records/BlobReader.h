#pragma once
// Blobs read from their pages: the blob's header in a data page slot of its relation, its bytes
// there (level 0), on the blob pages it lists (level 1), or on the blob pages its pointer pages
// list (level 2). Segmented blobs keep a 2-byte length ahead of each segment; stream blobs do not.
//
//  BLOB HEADER (in the slot)             BLOB PAGE
//   0  4  first page    16  4  segments   16  4  first page of the blob
//   4  4  last sequence 20  4  length     20  4  sequence within the blob
//   8  2  longest segment 24 2 sub-type   24  2  bytes on the page
//  10  2  flags (32: stream)  26 1 charset 28 ..  bytes, or (page flag 1) page numbers
//  12  1  level          28 ..  data

#include "records/RecordReader.h"

#include <cstdint>
#include <string>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace morvane {

// Which data page holds each sequence of each relation, as the relations' pointer pages list them.
class TRelationPageIndex {
  public:
    // The relations' pages are looked up when a relation's blob is first asked for.
    explicit TRelationPageIndex(TAnalyser& analyser);
    // The data page of the relation with that sequence, or -1.
    int64_t DataPage(int32_t relation, int64_t sequence) const;
    // The page holding its blob records of that sequence: its data page, or where the version
    // keeps blob records apart, its blob record page; -1 when there is none.
    int64_t BlobPage(int32_t relation, int64_t sequence) const;
    // Blob records a page of the relation numbers.
    int64_t BlobRecordsPerPage(int32_t relation) const;

  private:
    // The relation's pages in the maps, once.
    void Know(int32_t relation) const;

    TAnalyser& FAnalyser;
    bool FFollowed = false;
    mutable std::mutex FLock;
    mutable std::unordered_set<int32_t> FKnown;
    mutable std::unordered_map<uint64_t, int64_t> FPages;
    mutable std::unordered_map<uint64_t, int64_t> FBlobPages;
    std::unordered_map<int32_t, int64_t> FBlobSpacing; // relations numbering blobs their own way
    int64_t FRecordsPerPage = 0;
    bool FBlobsApart = false;
};

class TBlobReader {
  public:
    TBlobReader(TPageSource& pages, const TRelationPageIndex& index) : FPages(pages), FIndex(index) {}

    // The blob's bytes, its segments joined. False, with the reason, when it cannot be read; a blob
    // read only in part returns true with the reason set.
    bool Read(uint16_t relation, uint64_t recordNumber, std::string& out, std::string& problem);

  private:
    bool AppendPage(int64_t page, std::string& out, std::string& problem);

    TPageSource& FPages;
    const TRelationPageIndex& FIndex;
};

} // namespace morvane
