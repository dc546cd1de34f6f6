#include "check/Salvage.h"

#include "platform/Text.h"
#include "records/Structure.h"

#include "core/ByteReader.h"
#include "platform/Errors.h"
#include "records/Extractor.h"
#include "records/Metadata.h"
#include "core/uRelationID.h"
#include "records/RowWriters.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace morvane {

namespace {

namespace fs = std::filesystem;

std::ofstream OpenOut(const fs::path& path, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    if (!out) throw EError("Cannot write " + path.string() + ".");
    return out;
}

bool Printable(uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c >= 0x80;
}

// A layout guessed from the records themselves, for a relation whose formats are lost: after the
// null flags, a 2-byte length and that much text is a VARCHAR, a run of text a CHAR, and the rest
// is read as INTEGER words, or DATE where every record holds a day between 1900 and 2100.
std::vector<TFieldDesc> GuessLayout(const std::vector<std::vector<uint8_t>>& samples,
                                    const TOdsVersion& version) {
    std::map<size_t, size_t> lengths;
    for (const auto& s : samples)
        ++lengths[s.size()];
    size_t length = 0, most = 0;
    for (const auto& [l, n] : lengths)
        if (n > most) {
            most = n;
            length = l;
        }
    std::vector<const std::vector<uint8_t>*> rows;
    for (const auto& s : samples)
        if (s.size() == length) rows.push_back(&s);
    std::vector<TFieldDesc> fields;
    if (rows.empty()) return fields;
    const auto all = [&](const std::function<bool(const std::vector<uint8_t>&)>& test) {
        return std::all_of(rows.begin(), rows.end(), [&](const std::vector<uint8_t>* r) { return test(*r); });
    };
    const auto any = [&](const std::function<bool(const std::vector<uint8_t>&)>& test) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::vector<uint8_t>* r) { return test(*r); });
    };
    size_t at = 4; // the null flags of fewer than 32 fields
    while (at < length) {
        TFieldDesc f;
        // A VARCHAR: a length that fits, then that much text, zeros after it to the next field.
        if (at % 2 == 0 && at + 2 <= length && all([&](const std::vector<uint8_t>& r) {
                const size_t n = TByteReader(r).U16(int64_t(at));
                if (at + 2 + n > length) return false;
                return std::all_of(r.begin() + long(at + 2), r.begin() + long(at + 2 + n), Printable);
            }) &&
            any([&](const std::vector<uint8_t>& r) { return TByteReader(r).U16(int64_t(at)) > 0; })) {
            size_t end = length;
            for (const auto* r : rows) {
                size_t p = at + 2 + TByteReader(*r).U16(int64_t(at));
                while (p < length && (*r)[p] == 0)
                    ++p;
                // The next field starts at a word after the text, where some record holds a byte.
                end = std::min(end, p == length ? length : p & ~size_t(3));
            }
            size_t longest = 0;
            for (const auto* r : rows)
                longest = std::max<size_t>(longest, TByteReader(*r).U16(int64_t(at)));
            end = std::max(end, at + 2 + longest);
            f.Type = ftVarying;
            f.Length = static_cast<uint16_t>(end - at);
            f.Offset = static_cast<uint32_t>(at);
            fields.push_back(f);
            at = end;
            continue;
        }
        // A CHAR: text in every record, as long as it lasts in all of them.
        size_t run = at;
        while (run < length && all([&](const std::vector<uint8_t>& r) { return Printable(r[run]); }))
            ++run;
        if (run - at >= 4) {
            f.Type = ftText;
            f.Length = static_cast<uint16_t>(run - at);
            f.Offset = static_cast<uint32_t>(at);
            fields.push_back(f);
            at = run;
            continue;
        }
        const size_t word = (at + 3) & ~size_t(3);
        if (word + 4 > length) break;
        const bool date = all([&](const std::vector<uint8_t>& r) {
            const int32_t days = TByteReader(r).I32(int64_t(word));
            return days >= 15020 && days <= 88069; // 1900-01-01 to 2100-12-31
        });
        f.Type = date ? ftDate : ftLong;
        f.Length = 4;
        f.Offset = static_cast<uint32_t>(word);
        fields.push_back(f);
        at = word + 4;
    }
    (void)version;
    return fields;
}

// Current records of the relation, unpacked, to guess a layout from.
std::vector<std::vector<uint8_t>> Samples(TDatabaseRecords& db, int32_t relation, size_t most) {
    std::vector<std::vector<uint8_t>> samples;
    TRowScanner scanner(db.Pages(), db.States(), relation, false);
    TScanReport report;
    struct TEnough {};
    try {
        scanner.Run(
            [&](const TRowVersion& v) {
                if (v.Record && v.Record->Complete()) samples.push_back(v.Record->Data);
                if (samples.size() >= most) throw TEnough{};
            },
            report);
    } catch (const TEnough&) {
    }
    return samples;
}

std::string Count(int64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

} // namespace

// The metadata of the database as the two scripts that go before and after its rows.
static TMetadataScript WriteSchema(TSystemTables& tables, TAnalyser& analyser, const std::string& file,
                                   const fs::path& dir) {
    TMetadataOptions options;
    options.DatabaseName = fs::path(file).filename().string();
    options.PageSize = analyser.PageSize();
    for (const auto& [id, value] : ReadGeneratorValues(analyser))
        options.GeneratorValues[int(id)] = value;
    TMetadataScript script = MetadataScript(tables, options);
    std::ofstream before = OpenOut(dir / "schema.sql");
    before << script.BeforeData;
    std::ofstream after = OpenOut(dir / "schema-after.sql");
    after << script.AfterData;
    if (!before.flush() || !after.flush()) throw EError("Cannot write schema.sql in " + dir.string() + ".");
    return script;
}

TSalvageResult Salvage(const std::string& file, const std::string& directory,
                       const TSalvageOptions& options) {
    TBaseFile data;
    data.ReadOnly = true;
    data.OpenOptions = options.Files;
    TProgressCallback scanned;
    if (options.Progress)
        scanned = [&](int, int, int position) { options.Progress("reading pages", position, 100); };
    TAnalyser* analyser = data.Open(file, scanned, [&] { return options.PageSize; });
    if (!analyser) throw EError("'" + file + "' is not an existing file.");
    TDatabaseRecords db(*analyser);
    TBaseFile other;
    other.ReadOnly = true;
    std::unique_ptr<TDatabaseRecords> meta;
    if (!options.FormatsFrom.empty()) {
        TAnalyser* a = other.Open(options.FormatsFrom);
        if (!a) throw EError("'" + options.FormatsFrom + "' is not an existing file.");
        meta = std::make_unique<TDatabaseRecords>(*a);
    }

    const fs::path dir(directory);
    std::error_code made;
    fs::create_directories(dir, made);
    if (!fs::is_directory(dir)) throw EError("Cannot make the directory " + directory + ".");
    // Written on this thread: the rows are decoded on another, and a thread writing beside them
    // would cost more in copies than it saves.
    std::ofstream sql = OpenOut(dir / "salvage.sql");
    // The database whole: its metadata around its rows. schema.sql makes what the rows need,
    // rows.sql loads them, schema-after.sql adds what would check each row as it came.
    TSystemTables systemTables(db);
    std::unique_ptr<TSystemTables> otherTables;
    if (meta) otherTables = std::make_unique<TSystemTables>(*meta);
    const TMetadataScript schema = WriteSchema(otherTables ? *otherTables : systemTables, *analyser, file, dir);
    std::ofstream rows = OpenOut(dir / "rows.sql");
    rows << "SET NAMES UTF8;\nSET SQL DIALECT 3;\n";
    std::ofstream report = OpenOut(dir / "report.txt");
    report << "Salvage of " << file << "\n";
    if (!db.States().Problem().empty()) report << db.States().Problem() << "\n";

    TSalvageResult result;
    // report.json: the report's figures and lines, relation by relation, for scripts.
    std::vector<std::string> jsonRelations;
    const auto jsonList = [](const std::vector<std::string>& lines) {
        std::string j = "[";
        for (size_t i = 0; i < lines.size(); ++i)
            j += std::string(i ? ", " : "") + JsonString(lines[i]);
        return j + "]";
    };
    const auto jsonRelation = [&](const TSalvagedRelation& r, int64_t deleted, int64_t uncommitted,
                                  const std::vector<std::string>& flagged, const std::vector<std::string>& problems,
                                  const std::string& note) {
        return "{\"id\": " + std::to_string(r.Id) + ", \"name\": " + JsonString(r.Name) +
               ", \"layout\": " + JsonString(r.Layout) + ", \"expected\": " + std::to_string(r.Expected) +
               ", \"carved\": " + std::to_string(r.Carved) + ", \"written\": " + std::to_string(r.Written) +
               ", \"flagged\": " + std::to_string(r.Flagged) + ", \"lost\": " + std::to_string(r.Lost) +
               ", \"deleted\": " + std::to_string(deleted) + ", \"never_committed\": " + std::to_string(uncommitted) +
               ", \"encrypted_pages\": " + std::to_string(r.EncryptedPages) +
               ", \"stopped\": " + (r.Stopped.empty() ? std::string("null") : JsonString(r.Stopped)) +
               ", \"note\": " + (note.empty() ? "null" : JsonString(note)) + ", \"flagged_rows\": " +
               jsonList(flagged) + ", \"problems\": " + jsonList(problems) + "}";
    };
    // Every relation some data page names, reached or not: a relation whose pointer page is lost
    // still has its pages, and their rows are the rescue's to read (flagged).
    std::set<int32_t> relations;
    for (const int32_t id : db.RelationsWithData())
        relations.insert(id);
    const TMemTable& table = analyser->PageTable();
    for (size_t i = 0; i < table.RelationCount(); ++i)
        relations.insert(table.RelationAt(i));
    for (const int32_t id : relations) {
        if (id < kFirstUserRelation) continue; // the system relations are the engine's, not the user's
        TSalvagedRelation r;
        r.Id = id;
        const auto [encrypted, dataPages] = EncryptedDataPages(*analyser, id);
        r.EncryptedPages = encrypted;
        if (encrypted > 0 && encrypted == dataPages) {
            // Nothing of it can be read, nor guessed from: its bytes are the plugin's.
            r.Name = std::to_string(id);
            r.Layout = "encrypted";
            report << "\nrelation " << id << ": all " << Count(encrypted, "data page")
                   << " are encrypted: its rows cannot be read without the database's key\n";
            jsonRelations.push_back(jsonRelation(r, 0, 0, {}, {}, "its data pages are encrypted"));
            result.Relations.push_back(std::move(r));
            continue;
        }
        TExtractOptions extract;
        extract.Carve = true;
        extract.FlagImplausible = true;
        if (const auto named = db.Schema().RelationNames().find(id); named != db.Schema().RelationNames().end())
            extract.KeyColumns = systemTables.KeyColumns(named->second);
        std::unique_ptr<TRelationExtractor> x;
        const std::optional<TSystemTables::TLayout> fromMetadata =
            db.Formats().Formats(id).empty() ? systemTables.LayoutOf(id) : std::nullopt;
        // The copy the user named holds every format of the relation, older ones too: where it
        // holds the one the metadata makes current as well, it reads every record exactly.
        const bool copyHasAll = meta && !meta->Formats().Formats(id).empty() &&
                                (!fromMetadata || meta->Formats().Formats(id).count(fromMetadata->Format));
        if (!db.Formats().Formats(id).empty()) {
            x = std::make_unique<TRelationExtractor>(db, id, extract);
            r.Layout = "stored formats";
        } else if (copyHasAll) {
            x = std::make_unique<TRelationExtractor>(db, *meta, id, extract);
            r.Layout = "the formats of " + options.FormatsFrom;
        } else if (const auto& layout = fromMetadata) {
            // The engine makes a relation's format from these same relations: its current one is
            // exact; records of an older format are read by it but not vouched for.
            extract.LayoutFormat = layout->Format;
            x = std::make_unique<TRelationExtractor>(db, id, layout->Columns, extract);
            r.Layout = "made from the metadata (format " + std::to_string(layout->Format) + ")";
        } else if (meta && !meta->Formats().Formats(id).empty()) {
            x = std::make_unique<TRelationExtractor>(db, *meta, id, extract);
            r.Layout = "the formats of " + options.FormatsFrom;
        } else {
            const std::vector<TFieldDesc> guessed = GuessLayout(Samples(db, id, 500), analyser->Version());
            std::vector<TExtractColumn> layout;
            for (size_t k = 0; k < guessed.size(); ++k)
                layout.push_back({"FIELD_" + std::to_string(k), static_cast<int>(k), guessed[k], false});
            extract.IgnoreNullFlags = true;
            extract.LayoutGuessed = true;
            x = std::make_unique<TRelationExtractor>(db, id, layout, extract);
            r.Layout = "guessed from the records (" + Count(int64_t(guessed.size()), "column") + ")";
        }
        r.Name = x->RelationName();
        if (meta && r.Name == std::to_string(id)) {
            const auto name = meta->Schema().RelationNames().find(id);
            if (name != meta->Schema().RelationNames().end()) r.Name = name->second;
        }
        const std::string stem = FileStem(r.Name);
        std::ofstream csv = OpenOut(dir / (stem + ".csv"));
        std::unique_ptr<std::ofstream> flaggedCsv;
        std::unique_ptr<TRowWriter> flaggedWriter;
        const auto good = MakeRowWriter(TOutputFormat::Csv, csv, false);
        const auto script = MakeRowWriter(TOutputFormat::Sql, sql, false);
        // Rows of a layout the metadata does not give go only to the tables salvage.sql makes.
        const bool inSchema = std::find(schema.Tables.begin(), schema.Tables.end(), r.Name) != schema.Tables.end();
        const auto schemaRows = MakeRowWriter(TOutputFormat::SqlRows, rows, false);
        good->Begin(r.Name, x->Columns());
        script->Begin(r.Name, x->Columns());
        if (inSchema) schemaRows->Begin(r.Name, x->Columns());
        std::vector<std::string> flaggedLines;
        const std::string doing = "rows of " + r.Name;
        int64_t rows = 0, arraysOnlyInCsv = 0;
        // A relation whose records cannot be read on keeps the rows read before; the others
        // are salvaged all the same. A failure to write what is salvaged ends the salvage.
        try {
            x->Run([&](const TRowVersion& v, const TExtractedRow& row) {
                if (options.Progress && (++rows & 0xFFF) == 0) options.Progress(doing, rows, -1);
                if (row.Flag.empty()) {
                    good->Row(v, row);
                    // A row is written once as SQL: salvage.sql reads those of the tables
                    // schema.sql makes from rows.sql.
                    if (inSchema) {
                        schemaRows->Row(v, row);
                        for (const TExtractedRow::TCell& cell : row.Cells)
                            arraysOnlyInCsv += cell.Kind == TValueKind::Array;
                    } else
                        script->Row(v, row);
                    ++r.Written;
                    return;
                }
                if (!flaggedWriter) {
                    flaggedCsv = std::make_unique<std::ofstream>(OpenOut(dir / (stem + ".flagged.csv")));
                    flaggedWriter = MakeRowWriter(TOutputFormat::Csv, *flaggedCsv, true);
                    flaggedWriter->Begin(r.Name, x->Columns());
                }
                flaggedWriter->Row(v, row);
                ++r.Flagged;
                if (flaggedLines.size() < 1000) flaggedLines.push_back(VersionPlace(v) + ": " + row.Flag);
            });
        } catch (const EReadingStopped& e) {
            r.Stopped = e.what();
        }
        good->End();
        script->End();
        if (inSchema) schemaRows->End();
        if (flaggedWriter) flaggedWriter->End();
        const TScanReport& scan = x->Report().Scan;
        r.Expected = scan.Records;
        r.Carved = scan.Carved;
        r.Lost = std::max<int64_t>(0, scan.Records - scan.Deleted - scan.Uncommitted - r.Written - r.Flagged);
        report << "\nrelation " << id << " " << r.Name << " (layout: " << r.Layout
               << "): " << Count(r.Expected, "record") << " expected"
               << (r.Carved ? " (" + std::to_string(r.Carved) + " found without a slot)" : "") << ", "
               << Count(r.Written, "row") << " written, " << r.Flagged << " flagged, " << r.Lost << " lost, "
               << scan.Deleted << " deleted, " << scan.Uncommitted << " never committed\n";
        if (!scan.Fallback.empty()) report << "  " << scan.Fallback << "\n";
        if (!r.Stopped.empty())
            report << "  its reading stopped, the rows read before written: " << r.Stopped << "\n";
        if (arraysOnlyInCsv > 0)
            report << "  array values in " << stem << ".csv that rows.sql leaves NULL (no SQL literal gives an "
                      "array its elements; rebuild loads them): " << arraysOnlyInCsv << "\n";
        if (r.EncryptedPages > 0)
            report << "  " << r.EncryptedPages << " of its " << Count(dataPages, "data page")
                   << " are encrypted: their rows are not read\n";
        for (const std::string& line : flaggedLines)
            report << "  flagged " << line << "\n";
        for (const std::string& problem : scan.Problems)
            report << "  " << problem << "\n";
        if (scan.ProblemCount > int64_t(scan.Problems.size()))
            report << "  and " << scan.ProblemCount - int64_t(scan.Problems.size()) << " more not listed\n";
        csv.flush();
        if (!csv || (flaggedCsv && !flaggedCsv->flush()))
            throw EError("Cannot write the files of " + r.Name + ".");
        jsonRelations.push_back(jsonRelation(r, scan.Deleted, scan.Uncommitted, flaggedLines, scan.Problems,
                                             scan.Fallback));
        result.Relations.push_back(std::move(r));
    }
    if (!schema.Problems.empty()) {
        report << "\nmetadata (schema.sql, schema-after.sql):\n";
        for (const std::string& problem : schema.Problems)
            report << "  " << problem << "\n";
    }
    // The rows such pages held are among those lost above; this says why.
    result.Unreadable = analyser->Store().UnreadableNote();
    if (!result.Unreadable.empty()) report << "\n" << result.Unreadable << "\n";
    // isql-fb reads a script named by INPUT beside the script naming it.
    sql << "INPUT rows.sql;\n";
    sql.flush();
    rows.flush();
    report.flush();
    if (!sql || !rows || !report)
        throw EError("Cannot write salvage.sql, rows.sql or report.txt in " + directory + ".");
    std::ofstream json = OpenOut(dir / "report.json");
    json << "{\"database\": " << JsonString(file) << ", \"transactions\": "
         << (db.States().Problem().empty() ? "null" : JsonString(db.States().Problem()))
         << ", \"unreadable_pages\": " << analyser->Store().UnreadableJson() << ", \"relations\": [";
    for (size_t i = 0; i < jsonRelations.size(); ++i)
        json << (i ? ",\n  " : "\n  ") << jsonRelations[i];
    json << (jsonRelations.empty() ? "]}\n" : "\n]}\n");
    if (!json.flush()) throw EError("Cannot write report.json in " + directory + ".");
    return result;
}

} // namespace morvane
