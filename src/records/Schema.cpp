/*
 * Reads relation names, column lists and the catalog that the statistics use out of the system
 * relations. Each relation is scanned with TRowScanner, and each record is read through
 * TSystemRelationFormats, which picks a stored format only when it has at least the fields asked
 * for and otherwise uses the built-in layout. TSchema scans RDB$FIELDS first to learn which
 * domains are computed, then RDB$RELATIONS for id-to-name pairs, then RDB$RELATION_FIELDS for
 * columns keyed by relation name; all three scans share one problem report. ReadTableCatalog reads
 * RDB$RELATIONS and RDB$INDICES the same way, and MatchRelationName resolves a typed name against
 * the collected names.
 */
#include "records/Schema.h"

#include "core/ByteReader.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace morvane {

namespace {

constexpr int32_t kFields = 2;
constexpr int32_t kRelationFields = 5;
constexpr int32_t kRelations = 6;
// Metadata names: UNICODE_FSS (three bytes a character at most) up to ODS 12, UTF8 from ODS 13.
constexpr int16_t kUnicodeFss = 3;
constexpr int16_t kUtf8 = 4;

// The built-in layout of the first fields of a system relation: types in field id order.
TRecordFormat BuiltInFormat(const std::vector<uint8_t>& types, const TOdsVersion& v) {
    // Each field gets only its type and byte length here; LayOutFields then sets the offsets, so
    // Offset is valid only after that step.
    TRecordFormat f;
    for (uint8_t type : types) {
        TFieldDesc d;
        d.Type = type;
        switch (type) {
        case ftText:
            d.Length = static_cast<uint16_t>(v.MetadataNameBytes());
            // Names get the UTF8 subtype when the version gives them 252 bytes, and UNICODE_FSS
            // otherwise.
            d.SubType = v.MetadataNameBytes() == 252 ? kUtf8 : kUnicodeFss;
            break;
        case ftVarying:
            d.Length = static_cast<uint16_t>(v.EditStringBytes());
            break;
        case ftShort:
            d.Length = 2;
            break;
        // Any type not named above is given 8 bytes.
        default: // blob ids
            d.Length = 8;
        }
        f.Fields.push_back(d);
    }
    f.Fields = LayOutFields(std::move(f.Fields), v);
    return f;
}

// The null flags are a bitmap at the record's start, one bit per field id, so field 9 is bit 1 of
// byte 1. A field past the bitmap's stored bytes counts as not NULL.
bool IsNull(const std::vector<uint8_t>& record, size_t field) {
    return field / 8 < record.size() && (record[field / 8] >> (field % 8)) & 1;
}

// AppendValue renders the field, then the trailing blanks and NULs that pad a CHAR name to full
// length are stripped, so a padded name compares equal to a typed one.
std::string Name(const std::vector<uint8_t>& record, const TFieldDesc& f) {
    std::string text;
    AppendValue(text, f, record.data(), record.size());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Gives the two bytes at the field's offset as a signed 16-bit value, or fallback when the record
// is too short to hold them.
int Short(const std::vector<uint8_t>& record, const TFieldDesc& f, int fallback) {
    return TByteReader(record).Has(f.Offset, 2) ? TByteReader(record).I16(f.Offset) : fallback;
}

} // namespace

// FNeeded is the number of types asked for; Of uses it to refuse a stored format with fewer
// fields.
TSystemRelationFormats::TSystemRelationFormats(TFormatCatalog& catalog, int32_t relation,
                                               const std::vector<uint8_t>& types, const TOdsVersion& v)
    : FStored(&catalog.Formats(relation)), FNeeded(types.size()), FBuiltIn(BuiltInFormat(types, v)) {}

TSchema::TSchema(TPageSource& pages, TFormatCatalog& formats, const TTransactionStates& states) {
    const TOdsVersion& v = pages.Version();
    const TSystemRelationFormats relations(
        formats, kRelations, {ftBlob, ftBlob, ftBlob, ftShort, ftShort, ftShort, ftShort, ftShort, ftText}, v);
    const TSystemRelationFormats fields(formats, kRelationFields, kRelationFieldsTypes, v);
    const TSystemRelationFormats domains(formats, kFields, {ftText, ftText, ftBlob, ftBlob, ftBlob}, v);
    TScanReport report;
    // Names of domains whose RDB$COMPUTED_BLR is set. This must be filled before the columns are
    // scanned, since each column checks the name in its field 2 against it.
    std::set<std::string> computed;
    TRowScanner(pages, states, kFields, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                if (!IsNull(r, 0) && !IsNull(r, 4)) computed.insert(Name(r, domains.Of(row).Fields[0]));
            },
            report);
    TRowScanner(pages, states, kRelations, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                // A row lacking the id or the name is skipped; a later row with the same id
                // replaces an earlier one.
                if (IsNull(r, 3) || IsNull(r, 8)) return;
                const TRecordFormat& f = relations.Of(row);
                FNames[Short(r, f.Fields[3], -1)] = Name(r, f.Fields[8]);
            },
            report);
    TRowScanner(pages, states, kRelationFields, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                // A column needs its own name and its relation's name. Position and field id fall
                // back to -1 when NULL, and NOT NULL holds only for a flag value of exactly 1.
                if (IsNull(r, 0) || IsNull(r, 1)) return;
                const TRecordFormat& f = fields.Of(row);
                TColumnInfo c;
                c.Name = Name(r, f.Fields[0]);
                c.Position = IsNull(r, 6) ? -1 : Short(r, f.Fields[6], -1);
                c.FieldId = IsNull(r, 9) ? -1 : Short(r, f.Fields[9], -1);
                c.NotNull = !IsNull(r, 16) && Short(r, f.Fields[16], 0) == 1;
                c.Computed = !IsNull(r, 2) && computed.count(Name(r, f.Fields[2]));
                FColumns[Name(r, f.Fields[1])].push_back(c);
            },
            report);
    FProblems = report.Problems;
    // Within each relation, positioned columns come first by position, then the others by field
    // id, with stable_sort keeping scan order among ties. Positions 2 and 0 plus unpositioned
    // field ids 5 and 3 end as 0, 2, id 3, id 5.
    for (auto& [name, columns] : FColumns)
        std::stable_sort(columns.begin(), columns.end(), [](const TColumnInfo& a, const TColumnInfo& b) {
            // Columns without a position (system ones) follow, by field id.
            const auto key = [](const TColumnInfo& c) {
                return std::make_pair(c.Position < 0, c.Position < 0 ? c.FieldId : c.Position);
            };
            return key(a) < key(b);
        });
}

// Unlike TSchema, this keeps each relation's kind; an index is kept only when its name, relation
// name and id are all present.
TTableCatalog ReadTableCatalog(TPageSource& pages, TFormatCatalog& formats,
                               const TTransactionStates& states) {
    constexpr int32_t kIndices = 4;
    const TOdsVersion& v = pages.Version();
    const TSystemRelationFormats relations(
        formats, kRelations, {ftBlob, ftBlob, ftBlob, ftShort, ftShort, ftShort, ftShort, ftShort, ftText}, v);
    const TSystemRelationFormats indices(formats, kIndices,
                                         {ftText, ftText, ftShort, ftShort, ftBlob, ftShort, ftShort}, v);
    TTableCatalog out;
    TScanReport report;
    TRowScanner(pages, states, kRelations, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                if (IsNull(r, 3) || IsNull(r, 8)) return;
                const TRecordFormat& f = relations.Of(row);
                TRelationKind k;
                k.Name = Name(r, f.Fields[8]);
                k.SystemFlag = IsNull(r, 4) ? 0 : Short(r, f.Fields[4], 0);
                k.View = !IsNull(r, 0);
                // Field 10 lies past the nine fields laid out, but only its bit in the record's
                // null flags is read.
                k.External = !IsNull(r, 10);
                out.Relations[Short(r, f.Fields[3], -1)] = k;
            },
            report);
    TRowScanner(pages, states, kIndices, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                if (IsNull(r, 0) || IsNull(r, 1) || IsNull(r, 2)) return;
                const TRecordFormat& f = indices.Of(row);
                TIndexDefinition d;
                d.Name = Name(r, f.Fields[0]);
                d.Relation = Name(r, f.Fields[1]);
                // RDB$INDEX_ID is kept as stored; the index jobs take one off it for the root page
                // entry.
                d.Id = Short(r, f.Fields[2], 0);
                d.Inactive = !IsNull(r, 6) && Short(r, f.Fields[6], 0) != 0;
                out.Indices.push_back(d);
            },
            report);
    out.Problems = report.Problems;
    return out;
}

// A linear search in id order, so with duplicate names the lowest id is returned.
int32_t TSchema::RelationId(const std::string& name) const {
    for (const auto& [id, n] : FNames)
        if (n == name) return id;
    return -1;
}

// Leading and trailing blanks and tabs are cut first, and an all-blank input gives -1. A quoted
// name is looked up only exactly, never in another case.
int32_t MatchRelationName(const std::map<int32_t, std::string>& names, const std::string& raw) {
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos) return -1;
    const std::string typed = raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
    auto exactly = [&](const std::string& name) {
        for (const auto& [id, n] : names)
            if (n == name) return id;
        return -1;
    };
    if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"') {
        // A quoted name as written, a doubled quote standing for one.
        std::string exact;
        // Copies the characters between the outer quotes, skipping the second of each doubled
        // pair, so "a""b" gives a"b.
        for (size_t i = 1; i + 1 < typed.size(); ++i) {
            exact += typed[i];
            if (typed[i] == '"' && typed[i + 1] == '"') ++i;
        }
        return exactly(exact);
    }
    // An unquoted name is tried as typed, then upper-cased, then against every name that is equal
    // to it once both are upper-cased.
    if (const int32_t id = exactly(typed); id >= 0) return id;
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    if (const int32_t id = exactly(upper(typed)); id >= 0) return id;
    std::vector<std::pair<int32_t, std::string>> alike;
    for (const auto& [id, name] : names)
        if (upper(name) == upper(typed)) alike.emplace_back(id, name);
    if (alike.size() == 1) return alike.front().first;
    // Several case-only matches make the name ambiguous, and the error lists each one as "NAME"
    // (id).
    if (alike.size() > 1) {
        std::string names;
        for (const auto& [id, name] : alike)
            names += (names.empty() ? "\"" : ", \"") + name + "\" (" + std::to_string(id) + ")";
        throw EError("'" + typed + "' names several relations that differ only in case: " + names +
                     "; type the name in double quotes, or the relation's number.");
    }
    return -1;
}

// Maps the id to its name, then the name to its sorted columns; a relation missing from either map
// gives an empty list.
std::vector<TColumnInfo> TSchema::Columns(int32_t relation) const {
    const auto name = FNames.find(relation);
    if (name == FNames.end()) return {};
    const auto columns = FColumns.find(name->second);
    return columns == FColumns.end() ? std::vector<TColumnInfo>() : columns->second;
}

} // namespace morvane
