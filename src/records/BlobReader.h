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
#include <unordered_map>

namespace morvane {

// Which data page holds each sequence of each relation, as the relations' pointer pages list them.
class TRelationPageIndex {
  public:
    explicit TRelationPageIndex(TAnalyser& analyser);
    // The data page of the relation with that sequence, or -1.
    int64_t DataPage(int32_t relation, int64_t sequence) const;

  private:
    std::unordered_map<uint64_t, int64_t> FPages;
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
