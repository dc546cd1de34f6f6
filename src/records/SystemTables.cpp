/*
 * Reads a database's metadata straight from the records of its system relations, so record formats
 * can be rebuilt where stored ones are missing or not used. Construction bootstraps the metadata:
 * fixed types for the leading fields of two relations give the first domains and relation fields.
 * Those first results then describe RDB$FIELDS and RDB$RELATION_FIELDS well enough to read both
 * whole. DescriptorOf and FormatFromMetadata turn domains into record formats, and Read uses them
 * to extract any system relation into TMetaTable rows of text addressed by column name, which
 * Table caches. LayoutOf, KeyColumns and MakeExtractor serve other relations from that state, and
 * MakeExtractor prefers a user relation's stored formats.
 */
#include "records/SystemTables.h"

#include "core/ByteReader.h"
#include "records/Schema.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace morvane {

namespace {

// The relation the bootstrap scans directly and reads as domains, before any metadata is known.
constexpr int32_t kFields = 2;
// The relation the bootstrap scans directly and reads as relation fields: field name, relation,
// domain and field id.
constexpr int32_t kRelationFields = 5;
// Metadata names: UNICODE_FSS up to ODS 12, UTF8 from ODS 13.
constexpr int kUnicodeFss = 3;
constexpr int kUtf8 = 4;

// A record's null flags lead it, one bit per field: field 9 is bit 1 of byte 1. A record too short
// to hold the bit counts the field as null, so a truncated record yields no value instead of a
// read past its end.
bool IsNull(const std::vector<uint8_t>& record, size_t field) {
    return field / 8 >= record.size() || (record[field / 8] >> (field % 8)) & 1;
}

// Strips the trailing blanks and NULs that pad a CHAR value, so names compare equal to their plain
// text.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Returns the field rendered by AppendValue and trimmed. It is empty when the field is null or the
// format has no such field, and callers take that as no name and skip the row.
std::string NameAt(const std::vector<uint8_t>& r, const TRecordFormat& f, size_t field) {
    if (IsNull(r, field) || field >= f.Fields.size()) return {};
    std::string text;
    AppendValue(text, f.Fields[field], r.data(), r.size());
    return Trimmed(std::move(text));
}

// Reads a 16-bit field straight from its offset. It gives nullopt when the field is null, outside
// the format, or when the record ends before the two bytes, so that callers' value_or defaults
// stand in.
std::optional<int> ShortAt(const std::vector<uint8_t>& r, const TRecordFormat& f, size_t field) {
    if (IsNull(r, field) || field >= f.Fields.size()) return std::nullopt;
    const TByteReader reader(r);
    if (!reader.Has(f.Fields[field].Offset, 2)) return std::nullopt;
    return reader.I16(f.Fields[field].Offset);
}

} // namespace

// Turns a domain into the descriptor its values occupy in a record, keyed on the BLR type. An
// unknown type or a computed domain leaves the descriptor unused, which FormatFromMetadata and
// Read treat as a field that stores nothing.
TFieldDesc DescriptorOf(const TDomainType& d, int collation) {
    TFieldDesc f;
    const auto fixed = [&](uint8_t type, uint16_t length) {
        f.Type = type;
        f.Length = length;
        f.Scale = static_cast<int8_t>(d.Scale);
    };
    // A negative character set, meaning none was read, packs as 0 in the sub-type.
    const int charset = d.Charset < 0 ? 0 : d.Charset;
    // A length no engine writes (a damaged RDB$FIELDS row) makes no field, not a wrapped one.
    const auto text = [&](uint8_t type, int length) {
        if (length <= 0 || length > 32767) return;
        f.Type = type;
        f.Length = static_cast<uint16_t>(length);
        // The character set goes in the low byte and the collation in the high one: character set
        // 4 with collation 1 packs to 0x0104, which is 260.
        f.SubType = static_cast<int16_t>((charset & 0xFF) | ((collation & 0xFF) << 8));
    };
    if (d.Computed) return f; // stores nothing
    switch (d.BlrType) {
    case 7: fixed(ftShort, 2); break;
    case 8: fixed(ftLong, 4); break;
    case 16: fixed(ftInt64, 8); break;
    case 9: fixed(ftQuad, 8); break;
    case 10: fixed(ftFloat, 4); break;
    case 11: fixed(ftDFloat, 8); break;
    case 27: fixed(ftDouble, 8); break;
    case 12: fixed(ftDate, 4); break;
    case 13: fixed(ftTime, 4); break;
    case 35: fixed(ftTimestamp, 8); break;
    case 23: fixed(ftBoolean, 1); break;
    case 17: fixed(ftBoolean, 2); break; // InterBase's BOOLEAN, a word
    case 24: fixed(ftDec64, 8); break;
    case 25: fixed(ftDec128, 16); break;
    case 26: fixed(ftInt128, 16); break;
    case 28: fixed(ftTimeTz, 8); break;
    case 29: fixed(ftTimestampTz, 12); break;
    case 14: text(ftText, d.Length); break;
    case 37: text(ftVarying, d.Length + 2); break; // its length word first
    case 40: text(ftCString, d.Length); break;
    // A blob takes an 8-byte id in the record. Its sub-type is kept, and its character set rides
    // in Scale.
    case 261:
        f.Type = ftBlob;
        f.Length = 8;
        f.SubType = static_cast<int16_t>(d.SubType);
        f.Scale = static_cast<int8_t>(charset);
        break;
    default:
        break;
    }
    // Any used field with dimensions is stored as an 8-byte array id, whatever its element type.
    // An unused element type stays unused and does not become an array.
    if (d.Dimensions > 0 && f.Used()) {
        f = TFieldDesc();
        f.Type = ftArray;
        f.Length = 8;
    }
    return f;
}

// Cells are found by column name through FColumns, which Read fills from the extractor's columns.
// The result is nullopt when the name is no column or the row is shorter than that column's index.
std::optional<std::string> TMetaTable::Get(const TRow& row, const std::string& field) const {
    const auto it = FColumns.find(field);
    if (it == FColumns.end() || it->second >= row.size()) return std::nullopt;
    return row[it->second];
}

std::string TMetaTable::Text(const TRow& row, const std::string& field, const std::string& fallback) const {
    const auto v = Get(row, field);
    return v ? *v : fallback;
}

// Parses the whole cell as a decimal integer. The fallback stands for a missing column, an empty
// cell, trailing text such as 12a, a leading blank, or a value past int64_t, because from_chars
// must consume every character without error.
int64_t TMetaTable::Number(const TRow& row, const std::string& field, int64_t fallback) const {
    const auto v = Get(row, field);
    if (!v) return fallback;
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    return ec == std::errc() && end == v->data() + v->size() ? n : fallback;
}

// Bootstrap runs here, so a constructed object already holds its domains and relation fields. FDb
// is held by reference.
TSystemTables::TSystemTables(TDatabaseRecords& db) : FDb(db) {
    Bootstrap();
}

// Each message is kept once, in the order first seen, so the same failure from many rows or reads
// is reported once.
void TSystemTables::Problem(const std::string& text) {
    if (std::find(FProblems.begin(), FProblems.end(), text) == FProblems.end()) FProblems.push_back(text);
}

// Runs in two passes. First the two describing relations are scanned with fixed types for their
// leading fields, which is enough to know each domain's type and each relation field's domain and
// id. Then both are read again through Read, whose formats come from that first pass, and their
// full rows replace it.
void TSystemTables::Bootstrap() {
    const TOdsVersion& v = FDb.Pages().Version();
    // Positions in this list are the scanned rows' field ids, as read below: 0 the name, 4
    // computed when not null, 8 to 11 length, scale, type and sub-type, and 17 segment length.
    const TSystemRelationFormats fields(
        FDb.Formats(), kFields,
        {ftText, ftText, ftBlob, ftBlob, ftBlob, ftBlob, ftBlob, ftBlob, ftShort, ftShort, ftShort, ftShort, ftBlob,
         ftBlob, ftBlob, ftShort, ftBlob, ftShort},
        v);
    const TSystemRelationFormats relationFields(FDb.Formats(), kRelationFields, kRelationFieldsTypes, v);
    const int metadataCharset = v.MetadataNameBytes() == 252 ? kUtf8 : kUnicodeFss;
    TScanReport report;
    TRowScanner(FDb.Pages(), FDb.States(), kFields, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                const TRecordFormat& f = fields.Of(row);
                // A row with no name is skipped; a repeated name keeps the last row's values.
                const std::string name = NameAt(r, f, 0);
                if (name.empty()) return;
                TDomainType d;
                d.Length = ShortAt(r, f, 8).value_or(0);
                d.Scale = ShortAt(r, f, 9).value_or(0);
                d.BlrType = ShortAt(r, f, 10).value_or(0);
                d.SubType = ShortAt(r, f, 11).value_or(0);
                d.SegmentLength = ShortAt(r, f, 17).value_or(0);
                d.Computed = !IsNull(r, 4);
                // Until the domains' character sets are read, their text is taken as metadata.
                if (d.BlrType == 14 || d.BlrType == 37 || (d.BlrType == 261 && d.SubType == 1))
                    d.Charset = metadataCharset;
                FDomains[name] = d;
            },
            report);
    TRowScanner(FDb.Pages(), FDb.States(), kRelationFields, false)
        .Run(
            [&](const TRowVersion& row) {
                const auto& r = row.Record->Data;
                const TRecordFormat& layout = relationFields.Of(row);
                // Field 0 names the field, 1 its relation, 2 its domain and 9 its id (-1 when
                // unread). The collation stays -1 so that the domain's applies.
                TFieldRef f{NameAt(r, layout, 0), ShortAt(r, layout, 9).value_or(-1), NameAt(r, layout, 2), -1};
                const std::string relation = NameAt(r, layout, 1);
                if (!f.Name.empty() && !relation.empty()) FFields[relation].push_back(f);
            },
            report);
    for (const std::string& p : report.Problems)
        Problem(p);
    // Without these, FormatFromMetadata has nothing to build from, and each Read below reports its
    // relation as undescribed.
    if (FDb.Schema().RelationId("RDB$RELATION_FIELDS") < 0 || FFields.empty())
        Problem("The system relations could not be read (RDB$RELATIONS does not name RDB$RELATION_FIELDS, or "
                "it names no field): the metadata is not known.");

    // Now both describe themselves whole: read them again by that, for the character sets,
    // collations and everything after their leading fields.
    const TMetaTable allFields = Read("RDB$FIELDS");
    const TMetaTable allRelationFields = Read("RDB$RELATION_FIELDS");
    // A failed read keeps the bootstrap's map. A present one replaces it whole, which drops names
    // that only the scan found.
    if (allFields.Present()) ReadDomains(allFields);
    if (allRelationFields.Present()) ReadRelationFields(allRelationFields);
    // Both are cached as read here, so Table never reads them again with the fuller metadata.
    FTables["RDB$FIELDS"] = allFields;
    FTables["RDB$RELATION_FIELDS"] = allRelationFields;
}

void TSystemTables::ReadDomains(const TMetaTable& t) {
    std::map<std::string, TDomainType> domains;
    for (const auto& row : t.Rows()) {
        const std::string name = t.Text(row, "RDB$FIELD_NAME");
        if (name.empty()) continue;
        TDomainType d;
        d.BlrType = int(t.Number(row, "RDB$FIELD_TYPE"));
        d.Length = int(t.Number(row, "RDB$FIELD_LENGTH"));
        d.Scale = int(t.Number(row, "RDB$FIELD_SCALE"));
        d.SubType = int(t.Number(row, "RDB$FIELD_SUB_TYPE"));
        // This is -1 when the domain has no character set; DescriptorOf turns that into 0.
        d.Charset = int(t.Number(row, "RDB$CHARACTER_SET_ID", -1));
        d.Collation = int(t.Number(row, "RDB$COLLATION_ID"));
        d.SegmentLength = int(t.Number(row, "RDB$SEGMENT_LENGTH"));
        d.Dimensions = int(t.Number(row, "RDB$DIMENSIONS"));
        d.Computed = t.Get(row, "RDB$COMPUTED_BLR").has_value();
        domains[name] = d;
    }
    FDomains = std::move(domains);
}

void TSystemTables::ReadRelationFields(const TMetaTable& t) {
    std::map<std::string, std::vector<TFieldRef>> fields;
    for (const auto& row : t.Rows()) {
        // A collation of -1, when the row has none, lets FormatFromMetadata use the domain's
        // collation.
        TFieldRef f{t.Text(row, "RDB$FIELD_NAME"), int(t.Number(row, "RDB$FIELD_ID", -1)),
                    t.Text(row, "RDB$FIELD_SOURCE"), int(t.Number(row, "RDB$COLLATION_ID", -1))};
        const std::string relation = t.Text(row, "RDB$RELATION_NAME");
        if (!f.Name.empty() && !relation.empty()) fields[relation].push_back(f);
    }
    FFields = std::move(fields);
}

// Builds a record format indexed by field id from the relation's fields and their domains, then
// LayOutFields places the fields for the version. For example, ids 0 and 3 make four slots, with 1
// and 2 left unused. An id outside 0..4096 is skipped, and a field whose domain is unknown still
// widens the format but stays unused.
std::optional<TRecordFormat> TSystemTables::FormatFromMetadata(const std::string& relation) const {
    const auto it = FFields.find(relation);
    if (it == FFields.end()) return std::nullopt;
    TRecordFormat format;
    for (const TFieldRef& f : it->second) {
        if (f.Id < 0 || f.Id > 4096) continue;
        if (format.Fields.size() <= size_t(f.Id)) format.Fields.resize(size_t(f.Id) + 1);
        const auto domain = FDomains.find(f.Source);
        if (domain == FDomains.end()) continue;
        // The relation field's own collation wins when it has one.
        format.Fields[size_t(f.Id)] =
            DescriptorOf(domain->second, f.Collation >= 0 ? f.Collation : domain->second.Collation);
    }
    // Returns nullopt when no field had a usable id; a format made only of unused slots is still
    // returned.
    if (format.Fields.empty()) return std::nullopt;
    format.Fields = LayOutFields(std::move(format.Fields), FDb.Pages().Version());
    return format;
}

// Reads a system relation into text rows by the format its metadata makes. A relation the schema
// does not know gives a table that is not present, with no problem recorded. One that is known but
// undescribed also records a problem. A present table may have no rows.
TMetaTable TSystemTables::Read(const std::string& relation) {
    TMetaTable table;
    const int32_t id = FDb.Schema().RelationId(relation);
    if (id < 0) return table;
    const auto fieldsOf = FFields.find(relation);
    const auto format = FormatFromMetadata(relation);
    if (fieldsOf == FFields.end() || !format) {
        Problem(relation + ": its fields are not described by the metadata");
        return table;
    }
    std::vector<TExtractColumn> layout;
    // Only fields with a used descriptor become columns, sorted below into field id order whatever
    // order the rows listed them in.
    for (const TFieldRef& f : fieldsOf->second) {
        if (f.Id < 0 || size_t(f.Id) >= format->Fields.size() || !format->Fields[size_t(f.Id)].Used()) continue;
        layout.push_back({f.Name, f.Id, format->Fields[size_t(f.Id)], false});
    }
    std::sort(layout.begin(), layout.end(),
              [](const TExtractColumn& a, const TExtractColumn& b) { return a.FieldId < b.FieldId; });
    // Every version builds its system relations' formats from the same metadata, whether or not
    // it also stores some of them: the records of every format number are read by it, but in
    // InterBase's, whose stored formats (made by a change of a system relation) differ from it.
    TExtractOptions options;
    options.StoredFormatsFirst = FDb.Pages().Version().IsInterBaseEra();
    TRelationExtractor extractor(FDb, id, layout, options);
    const auto& columns = extractor.Columns();
    // Names map to the extractor's column positions, which are the positions at which its cells
    // arrive.
    for (size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].Name.empty()) table.FColumns[columns[i].Name] = i;
    // A record longer than the layout is of a format the metadata does not make (InterBase's
    // stored one, its RDB$FORMATS lost): read by it, its values would come from the wrong bytes.
    size_t end = 0;
    // Marks the end of the furthest byte any column covers: a column at offset 40 of length 8
    // gives 48.
    for (const TExtractColumn& c : layout)
        end = std::max<size_t>(end, size_t(c.Desc.Offset) + c.Desc.Length);
    std::map<int, int64_t> longer; // by format number
    extractor.Run([&](const TRowVersion& v, const TExtractedRow& row) {
        // A record past that end whose format the extractor does not have is counted by its format
        // number and skipped. A record of a format the extractor has is read by that format.
        if (v.Record && v.Record->Data.size() > end && !extractor.FormatOf(v.Record->Head.Format)) {
            ++longer[v.Record->Head.Format];
            return;
        }
        // Null cells stay unset. CHAR values are trimmed of their padding, while other values are
        // kept as they are.
        TMetaTable::TRow values(row.Cells.size());
        for (size_t i = 0; i < row.Cells.size() && i < columns.size(); ++i) {
            if (row.Cells[i].Kind == TValueKind::Null) continue;
            std::string value(row.Value(i));
            if (columns[i].Desc.Type == ftText) value = Trimmed(std::move(value));
            values[i] = std::move(value);
        }
        table.FRows.push_back(std::move(values));
    });
    for (const std::string& p : extractor.Report().Scan.Problems)
        Problem(relation + ": " + p);
    for (const auto& [number, count] : longer)
        Problem(relation + ": " + std::to_string(count) + (count == 1 ? " record" : " records") + " of format " +
                std::to_string(number) + " run past the " + std::to_string(end) +
                " bytes of the format its metadata makes, and that format is not stored: they are not read");
    table.FPresent = true;
    return table;
}

// Gives the columns a relation's rows are read by from its metadata: the schema's stored columns,
// placed by the metadata's format, with their not-null flags. It returns nullopt when the relation
// has no name, no metadata or no stored column.
std::optional<TSystemTables::TLayout> TSystemTables::LayoutOf(int32_t relation) {
    const auto name = FDb.Schema().RelationNames().find(relation);
    if (name == FDb.Schema().RelationNames().end()) return std::nullopt;
    const auto format = FormatFromMetadata(name->second);
    if (!format) return std::nullopt;
    TLayout layout;
    for (const TColumnInfo& c : FDb.Schema().Columns(relation)) {
        if (c.Computed || c.FieldId < 0 || size_t(c.FieldId) >= format->Fields.size()) continue;
        const TFieldDesc& d = format->Fields[size_t(c.FieldId)];
        if (d.Used()) layout.Columns.push_back({c.Name, c.FieldId, d, c.NotNull});
    }
    if (layout.Columns.empty()) return std::nullopt;
    // The format number comes from the RDB$RELATIONS row of that name, and the last matching row
    // wins. It is -1 when that row's value is missing or not a number.
    const TMetaTable& relations = Table("RDB$RELATIONS");
    for (const auto& row : relations.Rows())
        if (relations.Text(row, "RDB$RELATION_NAME") == name->second)
            layout.Format = int(relations.Number(row, "RDB$FORMAT", -1));
    return layout;
}

// Names the columns of the relation's key. It takes the index of its PRIMARY KEY constraint, else
// that of its first UNIQUE one, else the first active unique index on plain columns with no
// condition. The columns come in segment position order, and the result is empty when no such
// index is found.
std::vector<std::string> TSystemTables::KeyColumns(const std::string& relation) {
    const TMetaTable& constraints = Table("RDB$RELATION_CONSTRAINTS");
    const TMetaTable& indices = Table("RDB$INDICES");
    const TMetaTable& segments = Table("RDB$INDEX_SEGMENTS");
    std::string index;
    for (const char* type : {"PRIMARY KEY", "UNIQUE"}) {
        for (const TMetaTable::TRow& row : constraints.Rows())
            if (constraints.Text(row, "RDB$RELATION_NAME") == relation &&
                constraints.Text(row, "RDB$CONSTRAINT_TYPE") == type) {
                index = constraints.Text(row, "RDB$INDEX_NAME");
                break;
            }
        if (!index.empty()) break;
    }
    // An index kept inactive says nothing of the rows: the engine does not hold them to it.
    for (const TMetaTable::TRow& row : indices.Rows())
        if (index.empty() && indices.Text(row, "RDB$RELATION_NAME") == relation &&
            indices.Number(row, "RDB$UNIQUE_FLAG") == 1 && indices.Number(row, "RDB$INDEX_INACTIVE") == 0 &&
            !indices.Get(row, "RDB$EXPRESSION_BLR") && !indices.Get(row, "RDB$CONDITION_BLR"))
            index = indices.Text(row, "RDB$INDEX_NAME");
    if (index.empty()) return {};
    std::vector<std::pair<int64_t, std::string>> parts;
    for (const TMetaTable::TRow& row : segments.Rows())
        if (segments.Text(row, "RDB$INDEX_NAME") == index)
            parts.emplace_back(segments.Number(row, "RDB$FIELD_POSITION"), segments.Text(row, "RDB$FIELD_NAME"));
    // Sorting the pairs orders them by position first, then by name where positions tie.
    std::sort(parts.begin(), parts.end());
    std::vector<std::string> names;
    for (auto& part : parts)
        names.push_back(std::move(part.second));
    return names;
}

// Picks how a relation's records are read. A user relation uses its stored formats when it has
// any. Otherwise, and for every system relation, the format its metadata makes is used. Building
// TSystemTables reads the system relations, so that happens only on this second path. The how text
// is left empty when stored formats or a plain extractor are used.
std::unique_ptr<TRelationExtractor> MakeExtractor(TDatabaseRecords& db, int32_t relation, TExtractOptions options,
                                                  std::string* how) {
    if (how) how->clear();
    // The engine builds a system relation's format from its metadata whatever it stores, and
    // reads the records of every format number by it (the oldest versions store a format for
    // some, which their earliest records do not have).
    const bool system = relation < kFirstUserRelation;
    std::unique_ptr<TRelationExtractor> stored;
    if (!system) {
        stored = std::make_unique<TRelationExtractor>(db, relation, options);
        if (stored->HasFormats()) return stored;
    }
    TSystemTables tables(db);
    const std::optional<TSystemTables::TLayout> layout = tables.LayoutOf(relation);
    // With no metadata layout, it falls back to the stored-format extractor already made, or to a
    // fresh plain one for a system relation.
    if (!layout) return stored ? std::move(stored) : std::make_unique<TRelationExtractor>(db, relation, options);
    options.LayoutFormat = system ? -1 : layout->Format;
    // As in Read, InterBase-era system relations try stored formats first.
    options.StoredFormatsFirst = system && db.Pages().Version().IsInterBaseEra();
    if (how)
        *how = system ? std::string("a system relation: its records are read by the format its metadata makes")
                      : "the relation's formats are lost: its records are read by the format its metadata makes" +
                            (layout->Format >= 0 ? " (format " + std::to_string(layout->Format) + ")" : std::string());
    return std::make_unique<TRelationExtractor>(db, relation, layout->Columns, options);
}

// Reads each system relation once and caches it, a failed read included, so a relation that is not
// there is not looked for again.
const TMetaTable& TSystemTables::Table(const std::string& relation) {
    const auto it = FTables.find(relation);
    if (it != FTables.end()) return it->second;
    return FTables[relation] = Read(relation);
}

} // namespace morvane
