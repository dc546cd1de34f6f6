/*
 * The command line's front end, from arguments to exit status. Run first lets the stats command
 * read the arguments its own way, then answers --help and --version, then lets the repair commands
 * claim them; otherwise Parse turns them into one TOptions and Run dispatches on its command word.
 * Check, rebuild and salvage open the database their own way. Every other command opens it
 * read-only through OpenDatabase into a TSession and prints from its analyser, as tab-separated
 * text or, with --json, one JSON document. Run returns 2 for a wrong command line, 1 when
 * something was found, refused, unreadable or failed, and 0 otherwise.
 */
#include "cli/Commands.h"

#include "cli/Help.h"

#include "check/Check.h"
#include "check/Salvage.h"
#include "cli/ProgressLine.h"
#include "cli/RepairCommands.h"
#include "cli/StatsCommand.h"
#include "cli/Usage.h"
#include "core/FilePages.h"
#include "core/uBaseTools.h"
#include "core/uRelationID.h"
#include "hexview/HexModel.h"
#include "hexview/HexProfile.h"
#include "pages/DataPage.h"
#include "pages/HeaderPage.h"
#include "pages/PageDescription.h"
#include "platform/BackgroundOutput.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "platform/Text.h"
#include "records/Extractor.h"
#include "records/SystemTables.h"
#include "records/Metadata.h"
#include "rebuild/Rebuild.h"
#include "records/Structure.h"
#include "records/RowWriters.h"
#include "records/Structure.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace morvane::cli {

namespace {

// Printed whole, with kRepairUsage after it, by --help and by a usage error when no command is
// named; a named command prints its own CommandHelp instead.
const char* const kUsage =
    "Usage: morvane-cli COMMAND [OPTIONS] FILE\n"
    "\n"
    "Commands:\n"
    "  info        page size, ODS version and page count of FILE\n"
    "  pages       the page list: page number, type and flags of every listed page\n"
    "  generators  every generator's id, name, system flag and value, by id\n"
    "  page        one page decoded as its editor shows it: morvane-cli page [--hex] [--spans] FILE N\n"
    "              (Label<TAB>Value lines, then each grid: \"## name\", captions, rows)\n"
    "  relations   id and name of every relation that owns data pages\n"
    "  extract     a relation's rows as the engine shows them: morvane-cli extract [OPTIONS] FILE RELATION\n"
    "              (RELATION is a name or an id); a report on standard error\n"
    "  salvage     every user relation into a directory: morvane-cli salvage [--formats-from OTHER] FILE "
    "DIR\n"
    "              (NAME.csv, NAME.flagged.csv, schema.sql, rows.sql, schema-after.sql,\n"
    "              salvage.sql, report.txt, report.json)\n"
    "  metadata    the database's metadata as one SQL script that isql loads into a new database\n"
    "  rebuild     a new database made through the engine from FILE's metadata and rows:\n"
    "              morvane-cli rebuild [--left-out DIR] FILE NEWDB (a path, or host:path on a\n"
    "              server)\n"
    "  check       every page held to what the others say of it, without writing: one line a\n"
    "              finding (page, severity, area, text); exit status 1 when something is found\n"
    "  stats       tables' and indices' statistics in the engine's statistics layout:\n"
    "              morvane-cli stats [-h] [-a] [-d] [-i] [-r] [-s] [-t NAME...] [--json] FILE\n"
    "\n"
    "Options:\n"
    "  --page-size N           page size to use when the header is not recognised\n"
    "                          (1024, 2048, 4096, 8192, 16384 or 32768)\n"
    "  --types LIST            pages: list only these page type codes, e.g. 0,5\n"
    "  --relation ID           pages: list only the data pages of relation ID\n"
    "  --sort page|type|flags  pages: sort column (ascending)\n"
    "  --hex                   page: also the page's bytes as the hex view shows them\n"
    "  --spans                 page: each value's bytes in the page, offset and length, beside it\n"
    "  --format csv|sql|text   extract: CSV with a header (default), an SQL script, or value; lines\n"
    "  --versions current|all  extract: the committed current rows (default), or every stored version\n"
    "  --provenance            extract: add page, slot, transaction, its state and the version's kind\n"
    "  --blobs content|id      extract: blobs and arrays as their content (default) or their id\n"
    "  --json                  info, pages, relations, generators, page, check, stats: one JSON document\n"
    "  --main                  page: the main file's image of the page, under a backup lock's\n"
    "                          difference file\n"
    "  --file N=PATH           file N of a database kept in several files (2 is the first after\n"
    "                          FILE), where it is not beside FILE\n"
    "  --delta PATH            the difference file of a database locked for backup\n"
    "  --formats-from OTHER    salvage: formats and names from another copy of the database\n"
    "  --left-out DIR          rebuild: where the rows the new database does not get go, a CSV a\n"
    "                          table and report.txt with why (default NEWDB.left-out)\n"
    "  --help                  show this text\n"
    "  --version               show the program version\n";

// Every command's options in one record, filled by Parse; each command reads only the fields that
// concern it, and the rest keep their defaults.
struct TOptions {
    std::string Command;
    std::string File;
    std::optional<int> PageSize;
    std::optional<std::vector<int>> Types;
    std::optional<int32_t> Relation;
    // The column index handed to SetSortColumn: 0 page (the default, which Pages leaves alone), 1
    // type, 2 flags.
    uint8_t Sort = 0;
    bool Hex = false;
    bool Spans = false;
    // The page command's N; it may be negative here, and Page rejects it before any page is read.
    int32_t Page = 0;
    std::string Target; // extract: the relation, by name or id; rebuild: the new database
    TOutputFormat Format = TOutputFormat::Csv;
    bool AllVersions = false;
    bool Provenance = false;
    // True for --blobs content (the default), false for --blobs id.
    bool BlobContent = true;
    bool Json = false;
    std::string FormatsFrom;
    std::string Directory; // salvage
    std::string LeftOut;   // rebuild: where the rows left out go; empty: beside NEWDB
    // Filled by ParseLocation, which is tried on every argument before the options below.
    TOpenOptions Files;
    bool Main = false; // page: the main file's image
};

// Walks the arguments once, left to right. Options and their values may come anywhere; what is
// left is positional: the command, FILE, then the command's own argument. For example, "salvage
// --formats-from old.fdb db.fdb out" gives Command "salvage", FormatsFrom "old.fdb", File "db.fdb"
// and Directory "out". Every problem is thrown as a TUsageError, which Run turns into a message
// and status 2.
TOptions Parse(const std::vector<std::string>& args) {
    TOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& { return OptionValue(args, i); };
        // When ParseLocation takes the argument this branch has nothing left to do, and the chain
        // below is skipped for it.
        if (ParseLocation(args, i, o.Files)) {
        } else if (a == "--page-size") {
            o.PageSize = ParsePageSize(value());
        } else if (a == "--main") {
            o.Main = true;
        } else if (a == "--types") {
            // A comma-separated list, each item a number: "0,5" gives {0, 5}; an item that is not
            // a number is a usage error.
            std::vector<int> codes;
            std::stringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                codes.push_back(ParseNumber("--types", item));
            o.Types = codes;
        } else if (a == "--relation") {
            o.Relation = ParseNumber(a, value());
        } else if (a == "--sort") {
            // The names --sort accepts, each mapped to the column index kept in Sort.
            static const std::map<std::string, uint8_t> kColumns = {{"page", 0}, {"type", 1}, {"flags", 2}};
            const auto it = kColumns.find(value());
            if (it == kColumns.end()) throw TUsageError{"--sort must be page, type or flags"};
            o.Sort = it->second;
        } else if (a == "--hex") {
            o.Hex = true;
        } else if (a == "--spans") {
            o.Spans = true;
        } else if (a == "--format") {
            static const std::map<std::string, TOutputFormat> kFormats = {
                {"csv", TOutputFormat::Csv}, {"sql", TOutputFormat::Sql}, {"text", TOutputFormat::Text}};
            const auto it = kFormats.find(value());
            if (it == kFormats.end()) throw TUsageError{"--format must be csv, sql or text"};
            o.Format = it->second;
        } else if (a == "--versions") {
            const std::string& v = value();
            if (v != "current" && v != "all") throw TUsageError{"--versions must be current or all"};
            o.AllVersions = v == "all";
        } else if (a == "--formats-from") {
            o.FormatsFrom = value();
        } else if (a == "--left-out") {
            o.LeftOut = value();
        } else if (a == "--json") {
            o.Json = true;
        } else if (a == "--provenance") {
            o.Provenance = true;
        } else if (a == "--blobs") {
            const std::string& v = value();
            if (v != "content" && v != "id") throw TUsageError{"--blobs must be content or id"};
            o.BlobContent = v == "content";
        } else if (a.size() > 1 && a[0] == '-' &&
                   (a.size() < 2 || !std::isdigit(static_cast<unsigned char>(a[1])))) {
            throw TUsageError{"unknown option " + a};
        } else {
            positional.push_back(a);
        }
    }
    // The first positional word is the command, however many options come before it.
    if (positional.empty()) throw TUsageError{"no command given"};
    o.Command = positional[0];
    // Salvage, rebuild, page and extract need FILE and one more positional argument, exactly three
    // words in all; every other command takes FILE alone.
    if (o.Command == "salvage") {
        if (positional.size() != 3) throw TUsageError{"salvage takes a FILE and a DIR"};
        o.Directory = positional[2];
    } else if (o.Command == "rebuild") {
        if (positional.size() != 3) throw TUsageError{"rebuild takes a FILE and a NEWDB"};
        o.Target = positional[2];
    } else if (o.Command == "page" || o.Command == "extract") {
        if (positional.size() != 3)
            throw TUsageError{o.Command == "page" ? "page takes a FILE and a page number N"
                                                  : "extract takes a FILE and a RELATION (name or id)"};
        if (o.Command == "page")
            o.Page = ParseNumber("N", positional[2]);
        else
            o.Target = positional[2];
    } else if (positional.size() != 2) {
        throw TUsageError{o.Command + " takes exactly one FILE"};
    }
    // Each branch above has made sure there are at least two positional words, so FILE is always
    // there.
    o.File = positional[1];
    return o;
}

// An open database for the length of one command, read-only: the CLI's reports never write.
struct TSession {
    // Holds the open file for the session; Analyser is what File.Open returned, null until
    // OpenDatabase has opened it.
    TBaseFile File;
    TAnalyser* Analyser = nullptr;
};

// visit: sees each page as the opening's scan reads it. What the opening found worth saying (a
// file of the chain missing, a backup lock, encryption) goes to err before anything is read.
// progress: where a scan of every page shows how far it has got.
void OpenDatabase(TSession& s, const TOptions& o, std::ostream& err, TProgressLine& progress,
                  const TPageVisitor& visit = {}) {
    // Every session is read-only, and the locations from --file and --delta come with it.
    s.File.ReadOnly = true;
    s.File.OpenOptions = o.Files;
    // What the structure reaches is read through it; only the commands that need every page
    // classify every page.
    static const char* const kThroughTheStructure[] = {"page", "relations", "generators", "extract", "metadata"};
    // A lazy open only for the commands that go through the system relations and page pointers;
    // info, pages and check need every page classified, so they get the full scan.
    s.File.Lazy = std::find(std::begin(kThroughTheStructure), std::end(kThroughTheStructure), o.Command) !=
                  std::end(kThroughTheStructure);
    // Set only when Open had to ask for a page size, that is when the header page was not
    // recognised; the catch below uses it to add the --page-size hint.
    bool asked = false;
    const TPageSizeQuery query = [&]() -> std::optional<int> {
        asked = true;
        return o.PageSize;
    };
    TProgressCallback shown;
    // Progress is passed only when the line is on; the position is shown out of 100.
    if (progress.On()) shown = [&](int, int, int position) { progress.Show("reading pages", position, 100); };
    try {
        s.Analyser = s.File.Open(o.File, shown, query, visit);
        // Cleared on both paths, so an error message does not land on a half-drawn progress line.
        progress.Clear();
    } catch (const EError& e) {
        progress.Clear();
        std::string message = e.what();
        // The hint is added only when the header was not recognised and no --page-size was given;
        // with one given, the hint would not help.
        if (asked && !o.PageSize)
            message += "\nThe header page is not recognised; give the page size with --page-size N.";
        throw EError(message);
    }
    if (!s.Analyser) throw EError("'" + o.File + "' is not an existing file.");
    // Info prints the notices itself as "Note:" lines, so they are not written to err a second
    // time.
    if (o.Command != "info")
        for (const std::string& notice : s.Analyser->Notices())
            err << notice << "\n";
}

// The ODS word and its version's name, as "word (name)".
std::string ODSText(const TAnalyser& a) {
    return std::to_string(a.ODSVersion()) + " (" + a.Version().Name() + ")";
}

// One document, the names stable, numbers as numbers, null where nothing is known.
void InfoJson(const TSession& s, const TOptions& o, std::ostream& out) {
    // Built as one string and written once, with null for what is not known rather than a leaving
    // a key out, so a script always finds the same keys.
    const TAnalyser& a = *s.Analyser;
    const TPageStore& store = a.Store();
    std::string j = "{\"file\": " + JsonString(o.File) + ", \"page_size\": " + std::to_string(a.PageSize()) +
                    ", \"ods\": {\"word\": " + std::to_string(a.ODSVersion()) +
                    ", \"name\": " + JsonString(a.Version().Name()) + "}, \"pages\": " +
                    std::to_string(a.PageCount()) + ", \"files\": [";
    for (size_t i = 0; i < store.Pieces().size(); ++i) {
        const TDatabasePiece& p = store.Pieces()[i];
        // The number counts from 1, so the first file is 1; last_page is null where it is
        // negative, and pages_held is null for a file that is missing.
        j += std::string(i ? ", " : "") + "{\"number\": " + std::to_string(p.Sequence + 1) +
             ", \"path\": " + (p.Path.empty() ? "null" : JsonString(p.Path)) +
             ", \"stored_name\": " + JsonString(p.StoredName) + ", \"first_page\": " + std::to_string(p.FirstPage) +
             ", \"last_page\": " + (p.LastPage >= 0 ? std::to_string(p.LastPage) : "null") +
             ", \"pages_held\": " + (p.Missing() ? "null" : std::to_string(p.PagesHeld)) +
             ", \"problem\": " + (p.Problem.empty() ? "null" : JsonString(p.Problem)) + "}";
    }
    const TDeltaInfo& delta = store.Delta();
    // Indexed by the state's enum value, so this array has to follow TBackupState's order.
    static const char* const kStates[] = {"normal", "locked", "merge"};
    // No difference file is named in the normal state; present and pages are written whatever the
    // state.
    j += "], \"backup\": {\"state\": \"" + std::string(kStates[static_cast<int>(delta.State)]) +
         "\", \"difference_file\": " + (delta.State == TBackupState::Normal ? "null" : JsonString(delta.Path)) +
         ", \"present\": " + (delta.Present ? "true" : "false") +
         ", \"pages\": " + std::to_string(delta.PagesMapped) + "}, \"encrypted_pages\": " +
         std::to_string(a.EncryptedPages()) + ", \"notes\": [";
    for (size_t i = 0; i < a.Notices().size(); ++i)
        j += std::string(i ? ", " : "") + JsonString(a.Notices()[i]);
    out << j << "], \"unreadable_pages\": " << store.UnreadableJson() << "}\n";
}

void Info(const TSession& s, const TOptions& o, std::ostream& out) {
    // With --json the whole answer is InfoJson's.
    if (o.Json) return InfoJson(s, o, out);
    const TPageStore& store = s.Analyser->Store();
    out << "File: " << o.File << "\n"
        << "Page size: " << s.Analyser->PageSize() << "\n"
        << "ODS version: " << ODSText(*s.Analyser) << "\n"
        << "Pages: " << s.Analyser->PageCount() << "\n";
    // One line a file only for a database kept in several files; a single file says nothing more
    // than the lines above.
    if (store.SeveralFiles()) {
        for (const TDatabasePiece& p : store.Pieces()) {
            out << "File " << p.Sequence + 1 << ": " << (p.Path.empty() ? p.StoredName : p.Path) << ", pages "
                << p.FirstPage << (p.LastPage >= 0 ? " to " + std::to_string(p.LastPage) : " on");
            if (!p.Missing()) {
                const int64_t held = p.PagesHeld;
                out << " (holds " << held;
                // The range of pages the file holds: a file from page 0 holding 10 pages prints
                // "holds 10: 0 to 9"; holding none prints only "holds 0".
                if (held > 0) out << ": " << p.FirstPage << " to " << p.FirstPage + held - 1;
                out << ")";
            }
            // The name stored in the chain is shown only for a file after the first whose path on
            // disk differs from it.
            if (p.Sequence > 0 && !p.Path.empty() && p.StoredName != p.Path) out << ", named " << p.StoredName << " in the chain";
            if (!p.Problem.empty()) out << ": " << p.Problem;
            out << "\n";
        }
    }
    const TDeltaInfo& delta = store.Delta();
    // Stalled is printed as locked; any other state that is not normal as merge.
    if (delta.State != TBackupState::Normal)
        out << "Backup state: " << (delta.State == TBackupState::Stalled ? "locked (stalled)" : "merge") << "\n"
            << "Difference file: " << delta.Path
            << (delta.Present ? ", " + std::to_string(delta.PagesMapped) + " pages" : ", missing") << "\n";
    if (s.Analyser->EncryptedPages() > 0) out << "Encrypted pages: " << s.Analyser->EncryptedPages() << "\n";
    for (const std::string& notice : s.Analyser->Notices())
        out << "Note: " << notice << "\n";
    const std::string unread = store.UnreadableNote();
    if (!unread.empty()) out << "Note: " << unread << "\n";
}

void Pages(TSession& s, const TOptions& o, std::ostream& out) {
    TAnalyser& a = *s.Analyser;
    if (o.Types) {
        // Codes 0 to 10 listed are marked wanted; each listed code outside that range is toggled
        // once. Then every code from 0 to 10 not listed is toggled: --types 0,5 toggles 1 to 4 and
        // 6 to 10.
        std::vector<bool> wanted(11, false);
        for (int code : *o.Types) {
            if (code >= 0 && code <= 10)
                wanted[code] = true;
            else
                a.ToggleTypeFilter(code);
        }
        for (int code = 0; code <= 10; ++code)
            if (!wanted[code]) a.ToggleTypeFilter(code);
    }
    // --relation and --sort are handed on to the analyser's own filter and sort; the rows below
    // are what it shows after them.
    if (o.Relation) a.SetRelationFilter(*o.Relation);
    if (o.Sort != 0) a.SetSortColumn(o.Sort);
    if (o.Json) {
        std::string text = "{\"pages\": [";
        const size_t rows = a.VisibleCount();
        for (size_t r = 0; r < rows; ++r) {
            const TRecordEntry e = a.PageTable().VisibleEntry(r);
            text += std::string(r ? ",\n  " : "\n  ") + "{\"page\": " + std::to_string(e.PageNumber) +
                    ", \"type\": " + std::to_string(e.Type) + ", \"type_name\": " + JsonString(a.GetCellText(1, r)) +
                    ", \"flags\": " + std::to_string(e.Flags) + ", \"where\": " + JsonString(a.GetCellText(3, r)) +
                    "}";
            // The text is written out every 64 KiB, so a file of many pages does not hold its
            // whole listing in memory.
            if (text.size() > (1 << 16)) {
                out << text;
                text.clear();
            }
        }
        // The last newline and the closing bracket depend on whether any row was written, so an
        // empty list reads "[]".
        out << text << (rows ? "\n]}\n" : "]}\n");
        return;
    }
    // A fourth column says where a page lies, or that it is encrypted, when the database has
    // such pages; a plain database keeps the three columns scripts read.
    const bool where = !a.Store().Plain() || a.EncryptedPages() > 0;
    std::string text = where ? "Page\tTypes\tFlag\tWhere\n" : "Page\tTypes\tFlag\n";
    const size_t rows = a.VisibleCount();
    for (size_t r = 0; r < rows; ++r) {
        // The page, type and flags cells as the analyser shows them, then the where cell only when
        // that column is printed.
        text += a.GetCellText(0, r);
        text += '\t';
        text += a.GetCellText(1, r);
        text += '\t';
        text += a.GetCellText(2, r);
        if (where) {
            text += '\t';
            text += a.GetCellText(3, r);
        }
        text += '\n';
        if (text.size() > (1 << 16)) {
            out << text;
            text.clear();
        }
    }
    out << text;
}

// id<TAB>name of every relation that owns data pages; the name is empty where the system
// relations do not say it.
void Relations(TSession& s, const TOptions& o, std::ostream& out) {
    // Names come from the system relations as TDatabaseRecords reads them; a relation they do not
    // name gets an empty name, or null in JSON.
    TDatabaseRecords db(*s.Analyser);
    std::string json = "{\"relations\": [";
    bool first = true;
    for (int32_t id : db.RelationsWithData()) {
        const auto name = db.Schema().RelationNames().find(id);
        const std::string text = name != db.Schema().RelationNames().end() ? name->second : "";
        // Text lines are written as they are found; the JSON document is gathered and written at
        // the end.
        if (!o.Json) {
            out << id << "\t" << text << "\n";
            continue;
        }
        json += std::string(first ? "" : ", ") + "{\"id\": " + std::to_string(id) +
                ", \"name\": " + (text.empty() ? "null" : JsonString(text)) + "}";
        first = false;
    }
    if (o.Json) out << json << "]}\n";
}

// One line per generator record, by id: id, name, system flag and the value its generator page
// holds (empty when no page holds it).
void Generators(TSession& s, const TOptions& o, std::ostream& out) {
    // The generator records, each with the value a generator page holds for its id, if any.
    const TRelationID20 gens(s.File);
    const std::map<int64_t, int64_t> values = ReadGeneratorValues(*s.Analyser);
    std::vector<const TGeneratorRecord*> records;
    for (const TGeneratorRecord& r : gens.Records())
        records.push_back(&r);
    // A stable sort by id, so records sharing an id stay in the order they were read.
    std::stable_sort(records.begin(), records.end(),
                     [](const TGeneratorRecord* a, const TGeneratorRecord* b) { return a->Id < b->Id; });
    if (o.Json) {
        std::string j = "{\"generators\": [";
        for (size_t i = 0; i < records.size(); ++i) {
            const TGeneratorRecord* r = records[i];
            const auto value = values.find(r->Id);
            j += std::string(i ? ",\n  " : "\n  ") + "{\"id\": " + std::to_string(r->Id) +
                 ", \"name\": " + JsonString(r->Name) + ", \"system_flag\": " + std::to_string(r->SystemFlag) +
                 ", \"value\": " + (value != values.end() ? std::to_string(value->second) : "null") + "}";
        }
        // The problems met reading the generator records follow the list; in text they are "#"
        // lines after it.
        j += records.empty() ? "], \"problems\": [" : "\n], \"problems\": [";
        for (size_t i = 0; i < gens.Problems().size(); ++i)
            j += std::string(i ? ", " : "") + JsonString(gens.Problems()[i]);
        out << j << "]}\n";
        return;
    }
    for (const TGeneratorRecord* r : records) {
        const auto value = values.find(r->Id);
        out << r->Id << "\t" << r->Name << "\t" << r->SystemFlag << "\t"
            << (value != values.end() ? std::to_string(value->second) : "") << "\n";
    }
    for (const std::string& problem : gens.Problems())
        out << "# " << problem << "\n";
}

// The new database made through the engine; a line per table on out, what was refused or could
// not be read on err (exit status 1 then).
int RebuildCommand(const TOptions& o, std::ostream& out, std::ostream& err) {
    rebuild::TRebuildOptions options;
    // The user is taken from ISC_USER only when it is set and not empty; the password from
    // ISC_PASSWORD whenever it is set, even empty.
    if (const char* user = std::getenv("ISC_USER"); user && *user) options.User = user;
    if (const char* password = std::getenv("ISC_PASSWORD")) options.Password = password;
    // 0 when no --page-size was given.
    options.PageSize = o.PageSize.value_or(0);
    // Each progress line is flushed at once, so a long rebuild shows its steps as they come.
    options.Progress = [&](const std::string& line) { err << line << "\n" << std::flush; };
    // Without --left-out the directory is derived from NEWDB.
    options.LeftOutDirectory = o.LeftOut.empty() ? rebuild::DefaultLeftOutDirectory(o.Target) : o.LeftOut;
    const rebuild::TRebuildResult result = rebuild::Rebuild(o.File, o.Target, options);
    for (const rebuild::TRebuiltTable& t : result.Tables)
        out << t.Name << '\t' << t.Loaded << " loaded\t" << t.Refused << " refused\t" << t.Flagged
            << " not vouched for\n";
    if (result.LeftOutWritten)
        err << result.LeftOutWritten << " rows left out, with why, in " << options.LeftOutDirectory << "\n";
    for (const std::string& problem : result.Problems)
        err << problem << "\n";
    // Any problem makes the status 1, even when every table was loaded.
    return result.Problems.empty() ? 0 : 1;
}

// The script goes to out whole; what could not be read of it to err, and the exit status says so.
int Metadata(TSession& s, const TOptions& o, std::ostream& out, std::ostream& err) {
    TDatabaseRecords db(*s.Analyser);
    TSystemTables tables(db);
    TMetadataOptions options;
    // Only the file's name, not its directory: "/data/x.fdb" gives "x.fdb".
    options.DatabaseName = std::filesystem::path(o.File).filename().string();
    options.PageSize = s.Analyser->PageSize();
    // Generator ids are narrowed to int for the script's options.
    for (const auto& [id, value] : ReadGeneratorValues(*s.Analyser))
        options.GeneratorValues[int(id)] = value;
    const TMetadataScript script = MetadataScript(tables, options);
    out << script.Whole();
    for (const std::string& problem : script.Problems)
        err << problem << "\n";
    // The script is written whole even when parts of it could not be read; the status tells those
    // apart.
    return script.Problems.empty() ? 0 : 1;
}

// The page's bytes laid out as the hex view's default profile shows them, as plain text.
void PrintHex(TMemoryStream& data, std::ostream& out) {
    hexview::THexModel view;
    hexview::ApplyHexProfile(view, hexview::THexSettings{});
    view.LoadFromStream(data);
    std::string text;
    for (int64_t row = 0; row < view.RowCount(); ++row) {
        for (int col = 0; col < view.ColumnCount(); ++col) {
            const std::u32string cell = view.CellText(row, col);
            for (char32_t ch : cell)
                AppendUtf8(text, ch);
            // Each cell is padded with spaces to its column's width, counting code points rather
            // than UTF-8 bytes; trailing spaces are trimmed from each row.
            const int width = view.ColumnWidthUnits(col);
            for (int pad = static_cast<int>(cell.size()); pad < width; ++pad)
                text += ' ';
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        text += '\n';
    }
    out << text;
}

// Fields as "Label<TAB>Value"; each grid as "## name", its captions, then its rows, tab-separated.
// With spans, each field and row is followed by the offset and length of its bytes ("-" for a
// value worked out rather than stored), and a field kept in two runs by the second run's too.
void PrintPageView(const TPageView& view, std::ostream& out, bool spans) {
    std::string text;
    // Writes one tab-separated line, and writes the text out every 64 KiB.
    auto line = [&](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) text += '\t';
            // A value read from a damaged page may hold the separators themselves.
            for (char c : cells[i])
                text += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        }
        text += '\n';
        if (text.size() > (1 << 16)) {
            out << text;
            text.clear();
        }
    };
    // With spans, adds the offset and length cells, "-" for both when the span is empty.
    auto withSpan = [spans](std::vector<std::string> cells, const TSpan& span) {
        if (spans) {
            cells.push_back(span.Empty() ? "-" : std::to_string(span.Offset));
            cells.push_back(span.Empty() ? "-" : std::to_string(span.Length));
        }
        return cells;
    };
    for (const TFieldRow& f : view.Fields) {
        std::vector<std::string> cells = withSpan({f.Name, f.Value}, f.Span);
        // A field kept in two runs gets a second offset and length after the first, four extra
        // cells in all.
        if (spans && !f.Extra.Empty()) cells = withSpan(std::move(cells), f.Extra);
        line(cells);
    }
    for (const std::string& note : view.Notes)
        line({"Note", note});
    for (const TDecodedGrid& g : view.Grids) {
        line({"## " + g.Name});
        std::vector<std::string> captions = g.Columns;
        // The captions grow by two only with spans, keeping them in step with the rows.
        if (spans) captions.insert(captions.end(), {"Span offset", "Span length"});
        line(captions);
        for (size_t r = 0; r < g.Rows.size(); ++r)
            line(withSpan(g.Rows[r], r < g.Spans.size() ? g.Spans[r] : TSpan{}));
    }
    out << text;
}

// A page as one document: its fields, each grid with its rows, the notes; every value with the
// bytes it lies in ("span": [offset, length], null when it is worked out rather than stored).
void PrintPageJson(int64_t number, const TPageView& view, std::ostream& out) {
    // An empty span becomes null, any other an [offset, length] pair.
    const auto span = [](const TSpan& s) {
        return s.Empty() ? std::string("null") : "[" + std::to_string(s.Offset) + ", " + std::to_string(s.Length) + "]";
    };
    std::string j = "{\"page\": " + std::to_string(number) + ", \"fields\": [";
    for (size_t i = 0; i < view.Fields.size(); ++i) {
        const TFieldRow& f = view.Fields[i];
        j += std::string(i ? ",\n  " : "\n  ") + "{\"name\": " + JsonString(f.Name) +
             ", \"value\": " + JsonString(f.Value) + ", \"span\": " + span(f.Span) +
             (f.Extra.Empty() ? std::string() : ", \"extra_span\": " + span(f.Extra)) + "}";
    }
    j += "], \"grids\": [";
    for (size_t g = 0; g < view.Grids.size(); ++g) {
        const TDecodedGrid& grid = view.Grids[g];
        j += std::string(g ? ", " : "") + "{\"name\": " + JsonString(grid.Name) + ", \"columns\": [";
        for (size_t c = 0; c < grid.Columns.size(); ++c)
            j += std::string(c ? ", " : "") + JsonString(grid.Columns[c]);
        j += "], \"rows\": [";
        for (size_t r = 0; r < grid.Rows.size(); ++r) {
            j += std::string(r ? ",\n  " : "\n  ") + "{\"cells\": [";
            for (size_t c = 0; c < grid.Rows[r].size(); ++c)
                j += std::string(c ? ", " : "") + JsonString(grid.Rows[r][c]);
            // As in the text view, a row without a span of its own gets null.
            j += "], \"span\": " + span(r < grid.Spans.size() ? grid.Spans[r] : TSpan{}) + "}";
        }
        j += "]}";
    }
    j += "], \"notes\": [";
    for (size_t i = 0; i < view.Notes.size(); ++i)
        j += std::string(i ? ", " : "") + JsonString(view.Notes[i]);
    out << j << "]}\n";
}

void Page(TSession& s, const TOptions& o, std::ostream& out) {
    TAnalyser& a = *s.Analyser;
    // Rejects a negative number or one at or past the page count before any page is read.
    if (o.Page < 0 || static_cast<uint64_t>(o.Page) >= a.PageCount())
        throw EError("Page " + std::to_string(o.Page) + " is outside the file, which has " +
                     std::to_string(a.PageCount()) + " pages.");
    std::unique_ptr<TPageFile> page(s.File.GetPageBuffer(o.Page));
    std::string location;
    // With --main, the buffer is overwritten with the main file's image, so everything after
    // describes that image instead of the one the database reads.
    if (o.Main) {
        // Only a database locked for backup has a second image; in the normal state --main is an
        // error.
        if (a.Store().Delta().State == TBackupState::Normal)
            throw EError("--main: the database is not locked for backup, so it has no other image of a page.");
        std::vector<uint8_t> main(static_cast<size_t>(a.PageSize()));
        a.Store().ReadMainPage(o.Page, main.data());
        page->Data().Seek(0, TSeekOrigin::soBeginning);
        page->Data().WriteBuffer(main.data(), static_cast<int64_t>(main.size()));
        // Says which image the database itself would read: the difference file's when the page
        // lies in it, else this same one.
        location = "The main file's image of the page, as it was when the backup lock was taken" +
                   std::string(a.Store().Locate(o.Page).Kind == TPageLocation::InDelta
                                   ? "; the database reads a newer one from its difference file."
                                   : "; the database reads this same image.");
    }
    std::unique_ptr<TRelationID20> generators;
    // The first byte is the page's type; only a generator page needs the generator records, for
    // their names, so they are read only then.
    if (page->Data().Bytes().front() == ptGenerators) generators = std::make_unique<TRelationID20>(s.File);
    TPageContext context = FilePageContext(a, o.Page, generators.get());
    // The note on the image replaces the location the context would give.
    if (o.Main) context.Location = location;
    if (o.Json) {
        PrintPageJson(o.Page, DescribePage(page->Data().Bytes(), context), out);
        return;
    }
    PrintPageView(DescribePage(page->Data().Bytes(), context), out, o.Spans);
    // Hex is printed only in the text form; the JSON form ends above.
    if (o.Hex) PrintHex(page->Data(), out);
}

// The rows on standard output as they are decoded; the report on standard error.
void Extract(TSession& s, const TOptions& o, std::ostream& out, std::ostream& err) {
    TDatabaseRecords db(*s.Analyser);
    // The relation is looked up by name or by id.
    const std::optional<int32_t> relation = db.FindRelation(o.Target);
    if (!relation) {
        // When the header says the database is encrypted, a name may fail only because the pages
        // that name relations cannot be read, so the message points to using the id.
        if (s.Analyser->HeaderSaysEncrypted())
            throw EError("No relation named " + o.Target +
                         " can be found: the pages of the system relations that name relations are "
                         "encrypted. Give the relation's id instead (morvane-cli relations lists them).");
        throw EError("No relation is named " + o.Target + ".");
    }
    // How many of the relation's data pages are encrypted, out of all of them; when some are,
    // their rows are left out and the message is raised after the rest are written.
    const auto [encrypted, pages] = EncryptedDataPages(*s.Analyser, *relation);
    const std::string sealed =
        encrypted == 0 ? std::string()
                       : std::to_string(encrypted) + " of the relation's " + std::to_string(pages) +
                             " data pages are encrypted: their rows cannot be read without the database's key.";
    TExtractOptions options;
    options.AllVersions = o.AllVersions;
    options.BlobContent = o.BlobContent;
    std::string how;
    // MakeExtractor chooses how the records are read and says how in "how", which goes to err when
    // not empty.
    const std::unique_ptr<TRelationExtractor> made = MakeExtractor(db, *relation, options, &how);
    TRelationExtractor& extractor = *made;
    if (!extractor.HasFormats()) {
        // Without formats nothing can be decoded; encryption is blamed when either the relation's
        // pages or the header show it.
        if (!sealed.empty() || s.Analyser->HeaderSaysEncrypted())
            throw EError("The formats of the relation's records cannot be read: the pages of RDB$FORMATS are "
                         "encrypted." + (sealed.empty() ? std::string() : " " + sealed));
        throw EError("Some troubles with extracting - no formats found.");
    }
    if (!db.States().Problem().empty()) err << db.States().Problem() << "\n";
    if (!how.empty()) err << how << "\n";
    const std::unique_ptr<TRowWriter> writer = MakeRowWriter(o.Format, out, o.Provenance);
    writer->Begin(extractor.RelationName(), extractor.Columns());
    int64_t written = 0;
    // Each row is written as the extractor decodes it, and counted for the report.
    extractor.Run([&](const TRowVersion& v, const TExtractedRow& row) {
        writer->Row(v, row);
        ++written;
    });
    writer->End();
    out.flush(); // the rows before the report, where both go to one terminal
    err << extractor.ReportText(written);
    // Thrown after the rows and the report, so they are kept and the exit status is still 1.
    if (!sealed.empty()) throw EError(sealed);
}

// The findings on standard output, a count on standard error; 1 when there are findings.
// The check reads each page as the opening's scan does, so the file is read once.
int Check(const TOptions& o, std::ostream& out, std::ostream& err, TProgressLine& progress) {
    // The checker sees each page through the opening's visitor, so the file is read once, and
    // Finish then draws its findings.
    TSession s;
    TPageChecker checker;
    OpenDatabase(s, o, err, progress, [&](const TAnalyser& a, int64_t page, const uint8_t* bytes) {
        checker.Visit(a, page, bytes);
    });
    const TCheckResult result = checker.Finish(*s.Analyser);
    if (o.Json) {
        out << FindingsJson(result);
    } else {
        // One line a finding: page, severity, area, text, tab-separated.
        for (const TFinding& f : result.Findings)
            out << f.Page << '\t' << SeverityName(f.Severity) << '\t' << f.Area << '\t' << f.Text << '\n';
    }
    // The findings are flushed before the summary goes to err, so on one terminal they come first.
    out.flush();
    err << CheckSummary(result) << "\n";
    return result.Findings.empty() ? 0 : 1;
}

// The command a command line names: the first word that is a command.
std::string NamedCommand(const std::vector<std::string>& args) {
    // The first argument that is not an option and has help of its own, wherever it lies; an empty
    // string when there is none.
    for (const std::string& a : args)
        if (!a.empty() && a[0] != '-' && !CommandHelp(a).empty()) return a;
    return {};
}

} // namespace

// A wrong command line: what is wrong, then the help of the command it names, or the whole usage.
int UsageError(const std::vector<std::string>& args, const std::string& message, std::ostream& err) {
    // With no command named, the full usage of this file and of the repair commands; with one, its
    // own help after the message.
    const std::string command = NamedCommand(args);
    if (command.empty())
        err << "morvane-cli: " << message << "\n" << kUsage << kRepairUsage;
    else
        err << "morvane-cli " << command << ": " << message << "\n\n" << CommandHelp(command);
    // Status 2 sets a wrong command line apart from a failed command, which returns 1.
    return 2;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
    // Its switches are the engine tool's own (-h is its header), so it reads its own command line.
    if (const std::optional<int> status = RunStats(args, out, err)) return *status;
    // --help, -h and --version are answered wherever they appear, before anything is parsed or
    // opened.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            const std::string command = NamedCommand(args);
            out << (command.empty() ? std::string(kUsage) + kRepairUsage : CommandHelp(command));
            return 0;
        }
        if (a == "--version") {
            out << "morvane-cli " << MORVANE_VERSION << "\n";
            return 0;
        }
    }
    // The repair commands read their own command line; when they claim it, their status is the
    // answer.
    if (const std::optional<int> status = RunRepair(args, out, err)) return *status;
    TOptions o;
    try {
        o = Parse(args);
        // Parse accepts any word as the command, so the known ones are checked here, and an
        // unknown one is a usage error.
        static const char* const kCommands[] = {"info",  "pages",   "relations", "generators", "page",
                                                "extract", "check", "salvage", "metadata",  "rebuild"};
        if (std::find(std::begin(kCommands), std::end(kCommands), o.Command) == std::end(kCommands))
            throw TUsageError{"unknown command " + o.Command};
    } catch (const TUsageError& e) {
        return UsageError(args, e.Message, err);
    }
    int status = 0;
    // Drawn on err, with terminal saying whether the progress line is on.
    TProgressLine progress(err, terminal);
    try {
        if (o.Command == "check") {
            status = Check(o, out, err, progress);
        } else if (o.Command == "rebuild") {
            status = RebuildCommand(o, out, err);
        } else if (o.Command == "salvage") {
            // Salvage opens its own files, so only the options it needs are passed to it.
            TSalvageOptions options;
            options.FormatsFrom = o.FormatsFrom;
            options.PageSize = o.PageSize;
            options.Files = o.Files;
            if (progress.On())
                options.Progress = [&](const std::string& what, int64_t done, int64_t total) {
                    progress.Show(what, done, total);
                };
            const TSalvageResult salvaged = Salvage(o.File, o.Directory, options);
            progress.Clear();
            // Encrypted data pages are added up over every relation, for one line after the
            // report's path.
            int64_t sealed = 0;
            for (const TSalvagedRelation& r : salvaged.Relations) {
                out << r.Id << '\t' << r.Name << '\t' << r.Written << " written\t" << r.Flagged
                    << " flagged\t" << r.Lost << " lost\t" << r.Layout << '\n';
                sealed += r.EncryptedPages;
                // A relation whose reading stopped still has the rows read before it written, but
                // the status becomes 1.
                if (!r.Stopped.empty()) {
                    err << r.Name << ": its reading stopped, the rows read before written: " << r.Stopped << "\n";
                    status = 1;
                }
            }
            if (!salvaged.Unreadable.empty()) {
                err << salvaged.Unreadable << "\n";
                status = 1;
            }
            // The path of report.txt is always said on err, whatever the status.
            err << "report in " << (std::filesystem::path(o.Directory) / "report.txt").string() << "\n";
            if (sealed > 0) {
                err << sealed << " data pages are encrypted: their rows could not be read without the "
                                 "database's key.\n";
                status = 1;
            }
        } else {
            TSession s;
            OpenDatabase(s, o, err, progress);
            // Each of these reads through the session just opened; only metadata returns a status
            // of its own.
            if (o.Command == "info")
                Info(s, o, out);
            else if (o.Command == "pages")
                Pages(s, o, out);
            else if (o.Command == "relations")
                Relations(s, o, out);
            else if (o.Command == "page")
                Page(s, o, out);
            else if (o.Command == "extract")
                Extract(s, o, out, err);
            else if (o.Command == "metadata")
                status = Metadata(s, o, out, err);
            else
                Generators(s, o, out);
            // What was read as zeros is said apart from what the command wrote of it.
            const std::string unread = s.Analyser->Store().UnreadableNote();
            if (!unread.empty()) {
                // Info has already printed this note among its own lines, so only the other
                // commands write it to err; the status is 1 for all of them.
                if (o.Command != "info") err << unread << "\n";
                status = 1;
            }
        }
        // Output that could not be written is a failure, not a shorter success.
        if (!out.flush()) {
            // When the output goes through a TBackgroundOutput, its error says why the write
            // failed; any other stream gives no reason.
            const auto* background = dynamic_cast<TBackgroundOutput*>(out.rdbuf());
            const std::string why =
                background ? const_cast<TBackgroundOutput*>(background)->Error() : std::string();
            throw EError("The output could not be written" +
                         (why.empty() ? std::string(".") : ": " + why + "."));
        }
    } catch (const std::exception& e) {
        progress.Clear();
        err << e.what() << "\n";
        return 1;
    }
    // 0 unless a command, a stopped reading, unreadable pages or encrypted pages made it 1.
    return status;
}

} // namespace morvane::cli
