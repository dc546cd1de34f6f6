#pragma once
// A database's metadata read from its system relations and written as one SQL script that the
// engine's isql loads into a new database: domains, generators, exceptions, tables with their
// columns, keys, checks and indices, views, procedures, functions, packages, triggers, roles,
// grants and comments, and the generators' values. The objects' own source text (defaults,
// checks, computed columns, views, routine and trigger bodies) is what the engine kept of the
// statements that made them; an object whose source cannot be read is named in the problems
// and written as a comment, never dropped silently.

#include "records/SystemTables.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

struct TMetadataOptions {
    // Generator values as the generator pages hold them, by generator id.
    std::map<int, int64_t> GeneratorValues;
    std::string DatabaseName; // for the comment naming the database the script came from
    int PageSize = 0;
};

// The script in two parts: what must exist before rows are loaded (domains, generators,
// exceptions, tables), and what is added after them (keys, indices, views, routines, triggers,
// grants, comments, generator values), so that loading rows checks nothing twice.
struct TMetadataScript {
    std::string BeforeData;
    std::string AfterData;
    std::vector<std::string> Problems;
    // The same, statement by statement, without isql's own commands and terminators.
    std::vector<std::string> BeforeStatements;
    std::vector<std::string> AfterStatements;
    // The user tables the script creates, in its order.
    std::vector<std::string> Tables;
    std::string Whole() const { return BeforeData + AfterData; }
};

TMetadataScript MetadataScript(TSystemTables& tables, const TMetadataOptions& options);

// A name as SQL must write it: as it is when it is a plain upper-case identifier and no reserved
// word, else in double quotes (dialect 3).
std::string SqlName(const std::string& name);
// A text as an SQL string literal.
std::string SqlString(const std::string& text);

} // namespace morvane
