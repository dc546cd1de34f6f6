#pragma once
// The rows of an extraction written out as they come: CSV (RFC 4180, a header of the column
// names, NULL as an empty field and an empty text as ""), an SQL script (CREATE TABLE, then one
// INSERT per row) that the engine's isql loads into an empty database, or the record extractor's
// own export lines ("value;" per field, CR LF a row).

#include "records/Extractor.h"

#include <memory>
#include <ostream>
#include <string>

namespace morvane {

// SqlRows: the INSERTs alone, for tables a schema script has made.
enum class TOutputFormat { Csv, Sql, Text, SqlRows };

class TRowWriter {
  public:
    virtual ~TRowWriter() = default;
    // The relation's name and the columns every row has, in order.
    virtual void Begin(const std::string& relation, const std::vector<TExtractColumn>& columns) = 0;
    virtual void Row(const TRowVersion& version, const TExtractedRow& row) = 0;
    // Writes what is still held; the stream then has every row.
    virtual void End() = 0;
};

// provenance: five more columns (page, slot, transaction, its state, the version's kind).
std::unique_ptr<TRowWriter> MakeRowWriter(TOutputFormat format, std::ostream& out, bool provenance);

// The column's type as a CREATE TABLE says it.
std::string SqlType(const TFieldDesc& field);
// A relation's name as a file name: letters, digits, '_', '$' and '-' kept, the rest '_'.
std::string FileStem(const std::string& name);
// A name as a quoted identifier.
std::string QuotedName(const std::string& name);

} // namespace morvane
