#pragma once
// The pages the engine reaches, found the way it finds them: the header names the first pointer
// page of RDB$PAGES; that chain lists RDB$PAGES's data pages; RDB$PAGES's rows name every other
// relation's pointer pages and index root, whose vectors list their data pages. A page nothing
// reaches (released, a stray copy, an image of another database in the same file) is no page of
// the database, whatever relation its header names.
//
//  POINTER PAGE                           RDB$PAGES ROW (decoded)
//   16 4 sequence in the relation's chain   4 4 page number      12 4 sequence
//   20 4 next pointer page (0: last)        8 2 relation id      16 2 page type
//   24 2 slots used                        data page of slot i of pointer page s:
//   26 2 relation id                         sequence s x slots a page + i
//   32 .. 4-byte data page numbers
//
// InterBase 15 on gives a relation two more chains of pointer pages, each named in RDB$PAGES with
// its own page type: blob pointer pages (11) list the pages holding its blob records (12), and
// from 16 secondary pointer pages (14) list the data pages (flagged 32) holding its records'
// pieces and back versions. A blob's number is read through the first chain as a record's is
// through the pointer pages.

#include "core/uBaseTools.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace morvane {

struct TPagesRow {
    int64_t Page;
    int32_t Relation;
    int64_t Sequence;
    int32_t Type;
};

struct TRelationPages {
    std::vector<int64_t> PointerPages;                  // by sequence, as RDB$PAGES lists them
    std::vector<std::pair<int64_t, int64_t>> DataPages; // (sequence, page), by sequence
    int64_t IndexRoot = -1;
    std::vector<int64_t> BlobPointerPages;              // by sequence
    std::vector<std::pair<int64_t, int64_t>> BlobPages; // (sequence, page) of its blob record pages
    std::vector<int64_t> SecondaryPointerPages;         // by sequence
    std::vector<std::pair<int64_t, int64_t>> SecondaryPages;
    // Records its data pages and blob record pages number, where its RDB$RELATIONS row gives
    // numbers of its own (see TOdsVersion::RelationRecordsPerPageOffset); 0: the version's.
    int64_t RecordsPerPage = 0;
    int64_t BlobRecordsPerPage = 0;
    std::vector<std::string> Skipped; // pages its pointer pages list that cannot be its data pages
    // Its pointer pages of every chain (a position among the version's PointerChains), with
    // their sequences and how many pages each lists. What they list is held to what the pages'
    // heads say (and put in the lists above) when the relation's pages are first asked for,
    // through ReachedRelation: reading one relation reads no head of another's pages.
    struct TListed {
        size_t Chain;
        int64_t PointerSequence, Pointer, Pages;
    };
    std::vector<TListed> Listed;
    bool Verified = false;
};

struct TReachedPages {
    bool Followed = false;
    std::string Problem; // why the structure could not be followed; empty when it was
    // Not followed because RDB$PAGES's own data pages are encrypted: the rows and relations below
    // are then those the clear pages the scan found say of themselves (pointer pages, index roots,
    // transaction inventory, generator pages), the best that can be read without the key.
    bool FromScan = false;
    std::vector<TPagesRow> Rows; // RDB$PAGES as the engine reads it
    // Each relation's pointer pages and index root; the pages those list are in it once it is
    // verified (ReachedRelation), every relation's when the page table is built.
    std::map<int32_t, TRelationPages> Relations;
    // Every relation's data pages together (its secondary ones too): what a rescue reads beside
    // them is what nothing reaches. Whole once every relation is verified (VerifyReached).
    std::unordered_set<int64_t> DataPages;
    // Pages listed where they cannot be a page of their relation, with why (the check says more);
    // of the relations verified.
    std::vector<std::string> Skipped;
    bool AllVerified = false;
    std::shared_ptr<std::mutex> Lock = std::make_shared<std::mutex>(); // over the verifying
};

// Built once per opening and kept with it until a page is written. Where every page is
// classified, every relation's pages are verified; otherwise only those asked for so far.
const TReachedPages& ReachedPages(TAnalyser& analyser);
// The relation's pages, verified (the heads of the pages it lists read) when first asked for;
// nothing where no pointer page of it is known. Safe from several threads.
const TRelationPages* ReachedRelation(TAnalyser& analyser, int32_t relation);
// Every relation verified: for what needs them all (the rescue's unreached pages).
const TReachedPages& VerifyReached(TAnalyser& analyser);

// The data pages a relation's rows are read from, in sequence order: those its pointer pages
// list; where the structure cannot be followed, every data page the scan found naming the
// relation, and fallback says so.
std::vector<int64_t> RelationDataPages(TAnalyser& analyser, int32_t relation, bool* fallback = nullptr);

// Records a page of the relation numbers: of its data pages, or of the pages holding its blob
// records; the version's number unless the relation has one of its own.
int64_t RelationRecordsPerPage(TAnalyser& analyser, int32_t relation, bool blobs = false);

// How many of the relation's data pages (as RelationDataPages gives them) are encrypted, of how many.
std::pair<int64_t, int64_t> EncryptedDataPages(TAnalyser& analyser, int32_t relation);

// The transaction inventory (3) or generator (9) pages: as RDB$PAGES lists them, by sequence;
// where it cannot be followed, those the scan found, by page number.
std::vector<int64_t> PagesOfType(TAnalyser& analyser, int32_t type);

// The relations whose pointer pages list data pages (whatever those turn out to be, which reading
// the relation says), as the structure reaches them; where it cannot be followed, those the scan
// found owning data pages.
std::vector<int32_t> RelationsWithDataPages(TAnalyser& analyser);

} // namespace morvane
