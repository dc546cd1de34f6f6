#pragma once
// The blob pages a data page's blob records name: a relation's blob pages carry no relation id of
// their own, so they are found from its records.
//
//  BLOB RECORD (at a slot's offset, flag 16 at 10)
//  12  1  level: 0 bytes in the record, 1 the pages below list the blob's pages, 2 they list
//         blob pointer pages, each of which lists blob pages from its byte 28
//  28 ..  page numbers, 4 bytes each, to the end of the record

#include <cstdint>
#include <vector>

namespace morvane {

struct TListedBlobPages {
    std::vector<uint32_t> Pages;    // blob pages holding bytes (level 1)
    std::vector<uint32_t> Pointers; // blob pointer pages (level 2), whose lists the caller reads
};

// Every blob record of the page that its slots reach; slots and records that do not fit the page
// are passed over.
TListedBlobPages ListedBlobPages(const std::vector<uint8_t>& dataPage);

} // namespace morvane
