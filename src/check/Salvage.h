#pragma once
// Every user relation of a damaged database taken out into a directory, the rows that can be
// vouched for apart from those that cannot:
//
//   NAME.csv           the relation's rows, as morvane-cli extract writes them
//   NAME.flagged.csv   rows holding a value the engine cannot have written, with where each lies
//                      and why (only when there are some)
//   salvage.sql        CREATE TABLE of every relation and its good rows, for isql-fb to load into
//                      a new database (the rows of the tables schema.sql makes by INPUT of rows.sql,
//                      so that no row is written twice)
//   report.txt         per relation: records expected, rows written and flagged, records lost,
//                      and each flagged or lost record with its page and slot and why
//
// Records on pages whose slot array is damaged are found by their headers. A relation whose
// stored formats are lost is read by the formats (and names) of another copy of the database when
// one is given, else by a layout guessed from its records, said in the report.

#include "core/PageStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace morvane {

struct TSalvageOptions {
    std::string FormatsFrom;     // another copy, or an older backup, of the same database
    std::optional<int> PageSize; // for a file whose header is not recognised
    TOpenOptions Files;          // files of the database kept elsewhere
    // How far it has got, now and then: what is being done, done of total (total negative when
    // not known beforehand: done is then a count of rows).
    std::function<void(const std::string& what, int64_t done, int64_t total)> Progress;
};

struct TSalvagedRelation {
    int32_t Id = 0;
    std::string Name;
    int64_t Expected = 0; // current records seen in slots, and found without them
    int64_t Carved = 0;   // of those, found without a slot
    int64_t Written = 0, Flagged = 0, Lost = 0;
    int64_t EncryptedPages = 0; // data pages whose rows cannot be read without the database's key
    std::string Layout; // where its layout came from: "stored formats", "the formats of OTHER", "guessed"
    // Why reading its rows stopped before its end (the rows read before are written); empty
    // when it did not.
    std::string Stopped;
};

struct TSalvageResult {
    std::vector<TSalvagedRelation> Relations;
    // The pages the disk would not give, as a sentence (TPageStore::UnreadableNote); empty when
    // every page was read.
    std::string Unreadable;
};

// Writes the directory's files (creating it when needed) and returns what was done.
TSalvageResult Salvage(const std::string& file, const std::string& directory, const TSalvageOptions& options);

} // namespace morvane
