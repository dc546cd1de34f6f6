#pragma once
// Any relation read by the format its metadata gives it, as the engine makes a relation's format:
// RDB$RELATION_FIELDS names each field's id and domain, RDB$FIELDS each domain's type, length,
// scale and character set. The system relations store no format of their own (but for the
// oldest versions), so this is how every one of them is read, in whatever version added fields
// to it; for a user relation it stands in for formats that were lost.
//
// The two relations describe themselves. They are first read by the layout of their leading
// fields, which no version has changed (names, blobs and shorts up to RDB$SEGMENT_LENGTH of
// RDB$FIELDS and RDB$NULL_FLAG of RDB$RELATION_FIELDS), and then again by their own metadata.

#include "records/Extractor.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// A relation's rows: each value as text (CHAR without its padding, blobs as their content, text
// blobs as UTF-8), or nothing for NULL.
class TMetaTable {
  public:
    using TRow = std::vector<std::optional<std::string>>;

    bool Present() const { return FPresent; }
    const std::vector<TRow>& Rows() const { return FRows; }
    // The value of the field named in a row; nothing when NULL or when the relation has no such field.
    std::optional<std::string> Get(const TRow& row, const std::string& field) const;
    // The same, or `fallback` when NULL or absent.
    std::string Text(const TRow& row, const std::string& field, const std::string& fallback = {}) const;
    // The value as a number, or `fallback` when NULL, absent or not a number.
    int64_t Number(const TRow& row, const std::string& field, int64_t fallback = 0) const;
    bool Has(const std::string& field) const { return FColumns.count(field) != 0; }

  private:
    friend class TSystemTables;
    bool FPresent = false;
    std::map<std::string, size_t> FColumns;
    std::vector<TRow> FRows;
};

// A domain as RDB$FIELDS describes it: what a field of it stores.
struct TDomainType {
    int BlrType = 0;
    int Length = 0;
    int Scale = 0;
    int SubType = 0;
    int Charset = -1;   // -1 when not given
    int Collation = 0;
    int SegmentLength = 0;
    int Dimensions = 0;
    bool Computed = false;
};

// The record descriptor the engine makes for a field of a domain; an unused one for a type it
// does not know.
TFieldDesc DescriptorOf(const TDomainType& domain, int collation);

class TSystemTables {
  public:
    explicit TSystemTables(TDatabaseRecords& db);

    // The relation's rows, read once; an absent table when the metadata does not describe it.
    const TMetaTable& Table(const std::string& relation);
    // The relation's current format as its metadata makes it: fields by id, laid out; nothing
    // when the metadata does not name its fields.
    std::optional<TRecordFormat> FormatFromMetadata(const std::string& relation) const;
    // A user relation's columns laid out by that format, and the number its records of that
    // format carry (RDB$RELATIONS.RDB$FORMAT): what reads its rows when their stored formats are
    // lost. Computed columns store nothing and are left out. Nothing when the metadata does not
    // describe the relation.
    struct TLayout {
        std::vector<TExtractColumn> Columns;
        int Format = -1;
    };
    std::optional<TLayout> LayoutOf(int32_t relation);
    // The columns of the relation's primary key, in key order; of its first unique constraint
    // when it has none, else of its first unique index; none when it has no such key or the
    // metadata does not say.
    std::vector<std::string> KeyColumns(const std::string& relation);
    const std::map<std::string, TDomainType>& Domains() const { return FDomains; }
    // What could not be read, each said once.
    const std::vector<std::string>& Problems() const { return FProblems; }

  private:
    struct TFieldRef {
        std::string Name;
        int Id = -1;
        std::string Source;
        int Collation = -1;
    };
    void Bootstrap();
    void ReadDomains(const TMetaTable& fields);
    void ReadRelationFields(const TMetaTable& relationFields);
    TMetaTable Read(const std::string& relation);
    void Problem(const std::string& text);

    TDatabaseRecords& FDb;
    std::map<std::string, TDomainType> FDomains;
    std::map<std::string, std::vector<TFieldRef>> FFields; // by relation name
    std::map<std::string, TMetaTable> FTables;
    std::vector<std::string> FProblems;
};

// The relation's extractor. A system relation is read by the format its metadata makes, as the
// engine reads it, whatever formats it stores. A user relation is read by its stored formats;
// where it has none (they were lost), by the format its metadata makes, records of another format
// then left unread and said. `how` says which: empty for stored formats. The extractor has no
// formats when neither gives any.
std::unique_ptr<TRelationExtractor> MakeExtractor(TDatabaseRecords& db, int32_t relation, TExtractOptions options,
                                                  std::string* how = nullptr);

} // namespace morvane
