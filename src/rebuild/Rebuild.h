#pragma once
// A damaged database given back as a new one the engine serves: made through the engine's client
// library with the original's page size and character set, its metadata loaded, every row that
// can be vouched for stored as a restore stores rows (by a request compiled once per table that
// stores each row sent to it, and by a prepared statement a row the request cannot carry; blobs
// as blobs, of any size), then its keys, indices, routines, triggers, grants and generator values
// added. What the new database
// refuses is reported, with the engine's reason, and the rebuild carries on. The original is only
// read.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvane::rebuild {

struct TRebuildOptions {
    std::string User = "SYSDBA"; // the engine's own tools take ISC_USER and ISC_PASSWORD
    std::string Password;
    int PageSize = 0; // when the header is not recognised
    std::function<void(const std::string&)> Progress; // a line per table
    // Where the rows the new database does not get go, so that none is only a count: a CSV per
    // table (its columns, then where each row lay) and report.txt with why each was left out.
    // Made only when a row is left out; empty: nowhere.
    std::string LeftOutDirectory;
};

struct TRebuiltTable {
    std::string Name;
    int64_t Loaded = 0;
    int64_t Refused = 0;  // rows the new database would not take
    int64_t Flagged = 0;  // rows not vouched for, left out as salvage leaves them out
};

struct TRebuildResult {
    std::vector<TRebuiltTable> Tables;
    int64_t LeftOutWritten = 0; // rows written to LeftOutDirectory
    // Statements the new database refused and what could not be read, each with why.
    std::vector<std::string> Problems;
};

// Where a local NEWDB's left-out rows go by default: "NEWDB.left-out" beside it; for a server's
// host:path, "NAME.left-out" in the working directory.
std::string DefaultLeftOutDirectory(const std::string& target);

// Raises, touching nothing, when NEWDB exists or cannot be made.
TRebuildResult Rebuild(const std::string& file, const std::string& target, const TRebuildOptions& options);

} // namespace morvane::rebuild
