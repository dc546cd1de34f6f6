#pragma once
// Relation and column names, from the system relations RDB$RELATIONS (6) and
// RDB$RELATION_FIELDS (5). Their records are laid out by formats the engine builds in, not stored
// ones (but for the oldest versions, which store them too): fields in id order, each aligned to
// its type, after four bytes of null flags.
//
//  RDB$RELATIONS: 0-2 blobs, 3 RDB$RELATION_ID (2), 4-7 shorts, 8 RDB$RELATION_NAME
//  RDB$RELATION_FIELDS: 0 RDB$FIELD_NAME, 1 RDB$RELATION_NAME, 2-4 names, 5 VARCHAR(127),
//   6 RDB$FIELD_POSITION (2), 7 blob, 8 short, 9 RDB$FIELD_ID (2), 10 short, 11-12 blobs,
//   13 short, 14-15 names, 16 RDB$NULL_FLAG (2)
//  RDB$FIELDS (2): 0 RDB$FIELD_NAME, 1 name, 2-3 blobs, 4 RDB$COMPUTED_BLR

#include "records/RecordFormats.h"
#include "records/RowScanner.h"

#include <map>
#include <string>
#include <vector>

namespace morvane {

// Relations with a lower id are the engine's own, the system relations.
inline constexpr int32_t kFirstUserRelation = 128;

struct TColumnInfo {
    std::string Name;
    int FieldId = -1;
    int Position = -1;
    bool NotNull = false;
    bool Computed = false; // its value is an expression the engine works out; nothing is stored
};

// A system relation's layouts for reading its first fields (types in field id order): a record of
// a format the version stores for it is read by that format (InterBase stores the ones a change
// of its system relations made, with more null flags before the fields), any other by the layout
// the engine builds in.
// The leading fields of RDB$RELATION_FIELDS (5), types in field id order, as the names, the columns
// and the metadata's own first reading take them.
inline const std::vector<uint8_t> kRelationFieldsTypes = {ftText,  ftText, ftText,  ftText,  ftText, ftVarying,
                                                          ftShort, ftBlob, ftShort, ftShort, ftShort, ftBlob,
                                                          ftBlob,  ftShort, ftText, ftText,  ftShort};

class TSystemRelationFormats {
  public:
    TSystemRelationFormats(TFormatCatalog& catalog, int32_t relation, const std::vector<uint8_t>& types,
                           const TOdsVersion& version);
    // Holds at least the fields asked for.
    const TRecordFormat& Of(int number) const {
        const auto found = FStored->find(number);
        return found != FStored->end() && found->second->Fields.size() >= FNeeded ? *found->second : FBuiltIn;
    }
    const TRecordFormat& Of(const TRowVersion& row) const { return Of(row.Record->Head.Format); }

  private:
    const std::map<int, const TRecordFormat*>* FStored;
    size_t FNeeded;
    TRecordFormat FBuiltIn;
};

// The relation of names a typed name stands for (see TSchema::MatchRelation).
int32_t MatchRelationName(const std::map<int32_t, std::string>& names, const std::string& typed);

class TSchema {
  public:
    TSchema(TPageSource& pages, TFormatCatalog& formats, const TTransactionStates& states);

    const std::map<int32_t, std::string>& RelationNames() const { return FNames; }
    // The relation a typed name stands for, as the engine reads a name: in double quotes exactly
    // as written, else upper-cased; failing those, the one name that differs only in case.
    // Raises naming the relations when several differ only in case; -1 when none matches.
    int32_t MatchRelation(const std::string& typed) const { return MatchRelationName(FNames, typed); }
    // The relation's id, or -1.
    int32_t RelationId(const std::string& name) const;
    // The relation's columns in their order; empty when the system relations do not name them.
    std::vector<TColumnInfo> Columns(int32_t relation) const;
    const std::vector<std::string>& Problems() const { return FProblems; }

  private:
    std::map<int32_t, std::string> FNames;
    std::map<std::string, std::vector<TColumnInfo>> FColumns; // by relation name
    std::vector<std::string> FProblems;
};

// What the statistics ask of RDB$RELATIONS and RDB$INDICES (4): each relation's kind, and each
// index's name, relation, slot and state.
//  RDB$RELATIONS: 0 RDB$VIEW_BLR, 3 RDB$RELATION_ID, 4 RDB$SYSTEM_FLAG, 8 RDB$RELATION_NAME,
//   10 RDB$EXTERNAL_FILE (only whether it is NULL is asked)
//  RDB$INDICES: 0 RDB$INDEX_NAME, 1 RDB$RELATION_NAME, 2 RDB$INDEX_ID (2), 3-5 short, blob, short,
//   6 RDB$INDEX_INACTIVE (2)
struct TRelationKind {
    std::string Name;
    int SystemFlag = 0;
    bool View = false;
    bool External = false;
};
struct TIndexDefinition {
    std::string Name;
    std::string Relation;
    int Id = 0; // RDB$INDEX_ID: the index root's entry + 1
    bool Inactive = false;
};
struct TTableCatalog {
    std::map<int32_t, TRelationKind> Relations;
    std::vector<TIndexDefinition> Indices;
    std::vector<std::string> Problems;
};
TTableCatalog ReadTableCatalog(TPageSource& pages, TFormatCatalog& formats, const TTransactionStates& states);

} // namespace morvane
