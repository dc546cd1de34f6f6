/*
 * Implements the stats command. RunStats recognises the command, answers --help, and parses the
 * words into TStatsOptions. Stats then opens the database read-only and lazily and writes either
 * text laid out like the engine's own statistics tool or one JSON document. Both outputs are built
 * from the same TDatabaseStatistics gathered in one pass, with an optional progress line on a
 * terminal's standard error. The exit status is 1 when a named table is missing, when some pages
 * could not be read, or on an error. Usage errors go to UsageError.
 */
#include "cli/StatsCommand.h"

#include "cli/Help.h"
#include "cli/StatsHeader.h"
#include "cli/Usage.h"
#include "core/uBaseTools.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "records/Statistics.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace morvane::cli {

namespace {

// The parsed stats command line. Figures carries the data, index, record, system and table choices
// into GatherStatistics.
struct TStatsOptions {
    std::string File;
    bool HeaderOnly = false;
    bool Json = false;
    // Records that -t was given at all, so that a -t with no names left can be reported.
    bool TablesSwitch = false;
    TStatisticsOptions Figures;
    std::optional<int> PageSize;
    TOpenOptions Files;
};

// The command a command line names: its first word that is neither an option nor an option's value.
std::string CommandOf(const std::vector<std::string>& args) {
    // Unlike the repair commands' CommandOf, any word starting with '-' counts as an option here,
    // "-5" included, and an empty word is taken as the command.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--page-size" || a == "--file" || a == "--delta")
            ++i;
        else if (a.empty() || a[0] != '-')
            return a;
    }
    return {};
}

TStatsOptions Parse(const std::vector<std::string>& args) {
    TStatsOptions o;
    bool data = false, indices = false;
    std::vector<std::string> positional;
    // Only the first "stats" is the command word. A later "stats", such as a file with that name,
    // is positional.
    bool command = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (ParseLocation(args, i, o.Files)) {
        } else if (a == "--page-size") {
            o.PageSize = ParsePageSize(OptionValue(args, i));
        } else if (a == "--json") {
            o.Json = true;
        } else if (a == "-h") {
            o.HeaderOnly = true;
        } else if (a == "-d") {
            data = true;
        } else if (a == "-i") {
            indices = true;
        } else if (a == "-a") {
            data = indices = true;
        } else if (a == "-r") {
            o.Figures.Records = true;
        } else if (a == "-s") {
            o.Figures.System = true;
        } else if (a == "-t") {
            o.TablesSwitch = true;
            // -t takes every following word that does not start with '-'. So "-t A B db" collects
            // A, B and db as table names.
            while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
                o.Figures.Tables.push_back(args[++i]);
        } else if (!a.empty() && a[0] == '-') {
            throw TUsageError{"unknown option " + a};
        } else if (!command && a == "stats") {
            command = true;
        } else {
            positional.push_back(a);
        }
    }
    // "-t A B FILE": the names run on to the end, so the last of them is the file.
    if (positional.empty() && !o.Figures.Tables.empty()) {
        positional.push_back(o.Figures.Tables.back());
        o.Figures.Tables.pop_back();
    }
    // A second positional word, or none at all after the -t rule above, is a usage error.
    if (positional.size() != 1) throw TUsageError{"stats takes exactly one FILE"};
    // For example, "stats -t db" moves db to be the file and leaves no table, so it fails here.
    if (o.TablesSwitch && o.Figures.Tables.empty()) throw TUsageError{"-t needs a table name"};
    o.File = positional[0];
    if (o.HeaderOnly && (data || indices || o.Figures.Records || o.Figures.System || o.TablesSwitch))
        throw TUsageError{"-h is incompatible with -a, -d, -i, -r, -s and -t"};
    // As the engine's tool: neither -d nor -i asks for both; -r needs the data pages.
    if (!data && !indices) data = indices = true;
    // Record figures are counted on data pages, so -r turns data on even with -i alone.
    if (o.Figures.Records) data = true;
    o.Figures.Data = data;
    o.Figures.Indices = indices;
    return o;
}

// Rounds to the given number of decimals, for example Fixed(1.0 / 3, 2) gives "0.33".
std::string Fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Two decimals for the text output. The JSON output uses Ratio instead.
std::string Average(uint64_t sum, uint64_t count) {
    return Fixed(AverageOf(sum, count), 2);
}

std::string Str(uint64_t v) {
    return std::to_string(v);
}

// The file as the engine's tool names it: its full path.
std::string FullPath(const std::string& file) {
    // Uses the error_code overload, so a failed path lookup returns the name as given instead of
    // throwing.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    // lexically_normal removes "." and ".." parts, so "/work/./a/../x.fdb" becomes "/work/x.fdb".
    return ec ? file : full.lexically_normal().string();
}

// The local time in the form the text output prints at its start and end. %e pads a one-digit day
// with a space.
std::string Now() {
    const std::time_t now = std::time(nullptr);
    char buffer[64];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &local);
    return buffer;
}

// --- the figures as text -----------------------------------------------------------------------

std::string Distribution(const std::string& indent, const std::array<int64_t, kFillBuckets>& fill) {
    // One line per fill bucket i, covering i*20 to i*20+19 percent. For example, i = 2 prints " 40
    // -  59% = n" after the indent.
    std::string text;
    for (int i = 0; i < kFillBuckets; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%2d - %2d%% = %lld\n", i * 20, i * 20 + 19,
                      static_cast<long long>(fill[i]));
        text += indent + line;
    }
    return text;
}

// One table's block of text. The data section is present only when data pages were counted, and
// its record lines only with -r. Unread pages, problems and the indices follow in every case.
std::string TableText(const TTableStatistics& t, const TStatisticsOptions& o, int pageSize) {
    std::string s = t.Name + " (" + std::to_string(t.Id) + ")\n";
    if (o.Data) {
        s += "    Primary pointer page: " + std::to_string(t.PointerPage) +
             ", Index root page: " + std::to_string(t.IndexRoot) + "\n";
        if (o.Records) {
            s += "    Total formats: " + std::to_string(t.TotalFormats) +
                 ", used formats: " + std::to_string(t.UsedFormats) + "\n";
            s += "    Average record length: " + Average(t.RecordBytes, t.Records) +
                 ", total records: " + Str(t.Records) + "\n";
            s += "    Average version length: " + Average(t.VersionBytes, t.Versions) +
                 ", total versions: " + Str(t.Versions) + ", max versions: " + Str(t.MaxVersions) + "\n";
            s += "    Average fragment length: " + Average(t.FragmentBytes, t.Fragments) +
                 ", total fragments: " + Str(t.Fragments) + ", max fragments: " + Str(t.MaxFragments) + "\n";
            s += "    Average unpacked length: " + Average(t.FormatBytes, t.Records) +
                 ", compression ratio: " + Average(t.FormatBytes, t.RecordBytes) + "\n";
        }
        s += "    Pointer pages: " + std::to_string(t.PointerPages) +
             ", data page slots: " + std::to_string(t.Slots) + "\n";
        s += "    Data pages: " + std::to_string(t.DataPages) +
             ", average fill: " + Fixed(AverageFill(t, pageSize), 0) + "%\n";
        s += "    Primary pages: " + std::to_string(t.PrimaryPages) +
             ", secondary pages: " + std::to_string(t.DataPages - t.PrimaryPages) +
             ", swept pages: " + std::to_string(t.SweptPages) + "\n";
        s += "    Empty pages: " + std::to_string(t.EmptyPages) +
             ", full pages: " + std::to_string(t.FullPages) + "\n";
        // Printed only when there are any, as are the blob lines below.
        if (t.BigRecordPages) s += "    Big record pages: " + std::to_string(t.BigRecordPages) + "\n";
        // The total number of blobs is the sum of the three per-level counts.
        const uint64_t blobs = t.BlobsByLevel[0] + t.BlobsByLevel[1] + t.BlobsByLevel[2];
        if (blobs) {
            s += "    Blobs: " + Str(blobs) + ", total length: " + Str(t.BlobBytes) +
                 ", blob pages: " + Str(t.BlobPages) + "\n";
            s += "        Level 0: " + Str(t.BlobsByLevel[0]) + ", Level 1: " + Str(t.BlobsByLevel[1]) +
                 ", Level 2: " + Str(t.BlobsByLevel[2]) + "\n";
        }
        // Fill lines are indented with a tab. Index fill lines below use a tab and four spaces.
        s += "    Fill distribution:\n" + Distribution("\t", t.Fill);
        // What the engine's tool does not give, each line labelled so that its readers pass it by.
        s +=
            "    Extra: size: " + Str(t.SizeBytes) + " bytes in pointer, data, record piece and blob pages\n";
        if (blobs)
            s += "    Extra: blob pages by level: Level 1: " + Str(t.BlobPagesByLevel[1]) +
                 ", Level 2: " + Str(t.BlobPagesByLevel[2]) + "\n";
        if (o.Records && t.OldestTransaction)
            s += "    Extra: record versions written by transactions " + Str(*t.OldestTransaction) + " to " +
                 Str(*t.YoungestTransaction) + "\n";
        if (!t.VersionsByTransaction.empty()) {
            // Orders transactions by how many back versions they have, highest first. stable_sort
            // keeps their original order among equal counts.
            std::vector<std::pair<uint64_t, uint64_t>> byCount(t.VersionsByTransaction.begin(),
                                                               t.VersionsByTransaction.end());
            std::stable_sort(byCount.begin(), byCount.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            s += "    Extra: back versions by transaction:";
            const size_t shown = std::min<size_t>(byCount.size(), 10);
            for (size_t i = 0; i < shown; ++i)
                s += std::string(i ? "," : "") + " " + Str(byCount[i].first) + ": " + Str(byCount[i].second);
            // At most ten are listed. With 13 transactions the line ends ", and 3 more
            // transactions".
            if (byCount.size() > shown) s += ", and " + Str(byCount.size() - shown) + " more transactions";
            s += "\n";
        }
    }
    // These lines sit outside the data section, so they are shown even when only indices were
    // asked for.
    if (t.UnreadPages) s += "    Extra: pages not read: " + std::to_string(t.UnreadPages) + "\n";
    for (const std::string& p : t.Problems)
        s += "    Extra: not read: " + p + "\n";
    s += "\n";
    // Each index block follows its table's block, in the order of t.Indices.
    for (const TIndexStatistics& x : t.Indices) {
        s += "    Index " + x.Name + " (" + std::to_string(x.Id) + ")\n";
        s += "\tRoot page: " + std::to_string(x.RootPage) + ", depth: " + std::to_string(x.Depth) +
             ", leaf buckets: " + std::to_string(x.LeafBuckets) + ", nodes: " + Str(x.Nodes) + "\n";
        s += "\tAverage node length: " + Average(x.NodeBytes, x.Nodes) +
             ", total dup: " + Str(x.TotalDuplicates) + ", max dup: " + Str(x.MaxDuplicates) + "\n";
        s += "\tAverage key length: " + Average(x.PackedBytes, x.Nodes) +
             ", compression ratio: " + Average(x.UnpackedBytes, x.PackedBytes) + "\n";
        s += "\tAverage prefix length: " + Average(x.PrefixBytes, x.Nodes) +
             ", average data length: " + Average(x.DataBytes, x.Nodes) + "\n";
        s += "\tClustering factor: " + Str(x.ClusteringFactor) +
             ", ratio: " + Average(x.ClusteringFactor, x.Nodes) + "\n";
        s += "\tFill distribution:\n" + Distribution("\t    ", x.Fill);
        s += "\tExtra: NULL keys: " + Str(x.NullKeys) + "\n";
        for (const std::string& p : x.Problems)
            s += "\tExtra: not read: " + p + "\n";
        s += "\n";
    }
    return s;
}

// --- the figures as one document -----------------------------------------------------------------

std::string Num(uint64_t v) {
    // The overloads let every integer field go through the same to_string call, whatever its width
    // and sign.
    return std::to_string(v);
}
std::string Num(int64_t v) {
    return std::to_string(v);
}
std::string Num(int v) {
    return std::to_string(v);
}
// A zero count gives "0" without calling AverageOf. Otherwise the value has six decimals, so
// Ratio(7, 2) gives "3.500000".
std::string Ratio(uint64_t sum, uint64_t count) {
    return count ? Fixed(AverageOf(sum, count), 6) : "0";
}
// A JSON array of the numbers, in order, with ", " between them.
template <typename T, size_t N> std::string Array(const std::array<T, N>& a) {
    std::string j = "[";
    for (size_t i = 0; i < N; ++i)
        j += std::string(i ? ", " : "") + std::to_string(a[i]);
    return j + "]";
}
// Each string is quoted and escaped through JsonString.
std::string Strings(const std::vector<std::string>& list) {
    std::string j = "[";
    for (size_t i = 0; i < list.size(); ++i)
        j += std::string(i ? ", " : "") + JsonString(list[i]);
    return j + "]";
}
// An unknown transaction number becomes JSON null, not 0.
std::string Optional(const std::optional<uint64_t>& v) {
    return v ? std::to_string(*v) : "null";
}

// One index as a JSON object on one line. Each average sits next to the sum it was divided from,
// so a reader can recompute it.
std::string IndexJson(const TIndexStatistics& x) {
    return "{\"id\": " + Num(x.Id) + ", \"name\": " + JsonString(x.Name) +
           ", \"root_page\": " + Num(x.RootPage) + ", \"depth\": " + Num(x.Depth) +
           ", \"leaf_buckets\": " + Num(x.LeafBuckets) + ", \"nodes\": " + Num(x.Nodes) +
           ", \"node_bytes\": " + Num(x.NodeBytes) +
           ", \"average_node_length\": " + Ratio(x.NodeBytes, x.Nodes) +
           ", \"total_dup\": " + Num(x.TotalDuplicates) + ", \"max_dup\": " + Num(x.MaxDuplicates) +
           ", \"key_bytes\": " + Num(x.PackedBytes) +
           ", \"average_key_length\": " + Ratio(x.PackedBytes, x.Nodes) +
           ", \"unpacked_key_bytes\": " + Num(x.UnpackedBytes) +
           ", \"compression_ratio\": " + Ratio(x.UnpackedBytes, x.PackedBytes) +
           ", \"prefix_bytes\": " + Num(x.PrefixBytes) +
           ", \"average_prefix_length\": " + Ratio(x.PrefixBytes, x.Nodes) +
           ", \"data_bytes\": " + Num(x.DataBytes) +
           ", \"average_data_length\": " + Ratio(x.DataBytes, x.Nodes) +
           ", \"clustering_factor\": " + Num(x.ClusteringFactor) +
           ", \"clustering_ratio\": " + Ratio(x.ClusteringFactor, x.Nodes) +
           ", \"fill_distribution\": " + Array(x.Fill) + ", \"null_keys\": " + Num(x.NullKeys) +
           ", \"pages_read\": " + Num(x.PagesRead) + ", \"problems\": " + Strings(x.Problems) + "}";
}

// One table as a JSON object. "records" is null without -r, and both "records" and "data" are null
// when data pages were not counted. The field set is otherwise fixed.
std::string TableJson(const TTableStatistics& t, const TStatisticsOptions& o, int pageSize) {
    std::string j = "{\"id\": " + Num(t.Id) + ", \"name\": " + JsonString(t.Name) +
                    ", \"system\": " + (t.System ? "true" : "false") +
                    ", \"primary_pointer_page\": " + Num(t.PointerPage) +
                    ", \"index_root_page\": " + Num(t.IndexRoot);
    if (o.Data) {
        if (o.Records) {
            j += ", \"records\": {\"total_formats\": " + Num(t.TotalFormats) +
                 ", \"used_formats\": " + Num(t.UsedFormats) + ", \"records\": " + Num(t.Records) +
                 ", \"record_bytes\": " + Num(t.RecordBytes) +
                 ", \"average_record_length\": " + Ratio(t.RecordBytes, t.Records) +
                 ", \"versions\": " + Num(t.Versions) + ", \"version_bytes\": " + Num(t.VersionBytes) +
                 ", \"average_version_length\": " + Ratio(t.VersionBytes, t.Versions) +
                 ", \"max_versions\": " + Num(t.MaxVersions) + ", \"fragments\": " + Num(t.Fragments) +
                 ", \"fragment_bytes\": " + Num(t.FragmentBytes) +
                 ", \"average_fragment_length\": " + Ratio(t.FragmentBytes, t.Fragments) +
                 ", \"max_fragments\": " + Num(t.MaxFragments) +
                 ", \"unpacked_bytes\": " + Num(t.FormatBytes) +
                 ", \"average_unpacked_length\": " + Ratio(t.FormatBytes, t.Records) +
                 ", \"compression_ratio\": " + Ratio(t.FormatBytes, t.RecordBytes) +
                 ", \"oldest_transaction\": " + Optional(t.OldestTransaction) +
                 ", \"youngest_transaction\": " + Optional(t.YoungestTransaction) +
                 ", \"versions_by_transaction\": [";
            // A counter for the comma before every element but the first, since the range-for
            // gives no index.
            size_t i = 0;
            for (const auto& [tx, n] : t.VersionsByTransaction)
                j += std::string(i++ ? ", " : "") + "{\"transaction\": " + Num(tx) +
                     ", \"versions\": " + Num(n) + "}";
            j += "]}";
        } else {
            j += ", \"records\": null";
        }
        j += ", \"data\": {\"pointer_pages\": " + Num(t.PointerPages) +
             ", \"data_page_slots\": " + Num(t.Slots) + ", \"data_pages\": " + Num(t.DataPages) +
             ", \"used_bytes\": " + Num(t.Space) +
             ", \"average_fill\": " + Fixed(AverageFill(t, pageSize), 6) +
             ", \"primary_pages\": " + Num(t.PrimaryPages) +
             ", \"secondary_pages\": " + Num(t.DataPages - t.PrimaryPages) +
             ", \"swept_pages\": " + Num(t.SweptPages) + ", \"empty_pages\": " + Num(t.EmptyPages) +
             ", \"full_pages\": " + Num(t.FullPages) + ", \"big_record_pages\": " + Num(t.BigRecordPages) +
             ", \"fill_distribution\": " + Array(t.Fill) +
             ", \"blobs\": " + Num(t.BlobsByLevel[0] + t.BlobsByLevel[1] + t.BlobsByLevel[2]) +
             ", \"blobs_by_level\": " + Array(t.BlobsByLevel) + ", \"blob_bytes\": " + Num(t.BlobBytes) +
             ", \"blob_pages\": " + Num(t.BlobPages) +
             ", \"blob_pages_by_level\": " + Array(t.BlobPagesByLevel) +
             ", \"record_piece_pages\": " + Num(t.RecordPiecePages) +
             ", \"size_bytes\": " + Num(t.SizeBytes) + "}";
    } else {
        j += ", \"records\": null, \"data\": null";
    }
    j += ", \"unread_pages\": " + Num(t.UnreadPages) + ", \"encrypted_pages\": " + Num(t.EncryptedPages) +
         ", \"problems\": " + Strings(t.Problems) + ", \"indices\": [";
    for (size_t i = 0; i < t.Indices.size(); ++i)
        j += std::string(i ? ",\n    " : "\n    ") + IndexJson(t.Indices[i]);
    // An empty list closes as "[]}" on the same line. Otherwise the closing bracket goes on its
    // own indented line.
    return j + (t.Indices.empty() ? "]}" : "\n  ]}");
}

// The whole result as one JSON document ending in a newline, with each table on its own line.
std::string DatabaseJson(const TAnalyser& a, const TStatsOptions& o, const TDatabaseStatistics& d) {
    std::string j = "{\"file\": " + JsonString(o.File) + ", \"page_size\": " + Num(int(a.PageSize())) +
                    ", \"ods\": {\"word\": " + Num(int(a.ODSVersion())) +
                    ", \"name\": " + JsonString(a.Version().Name()) +
                    "}, \"oldest_transaction\": " + Optional(d.OldestTransaction) +
                    ", \"youngest_transaction\": " + Optional(d.YoungestTransaction) +
                    ", \"problems\": " + Strings(d.Problems) + ", \"tables\": [";
    for (size_t i = 0; i < d.Tables.size(); ++i)
        j += std::string(i ? ",\n  " : "\n  ") + TableJson(d.Tables[i], o.Figures, a.PageSize());
    return j + (d.Tables.empty() ? "]}\n" : "\n]}\n");
}

// Runs the stats command once options are parsed. It returns the exit status and throws EError
// when the file cannot be opened.
int Stats(const TStatsOptions& o, std::ostream& out, std::ostream& err) {
    TBaseFile file;
    file.ReadOnly = true;
    file.OpenOptions = o.Files;
    // Tables and indices are reached through the structure; no page needs classifying first.
    file.Lazy = true;
    bool asked = false;
    // As in the repair commands, this notes whether the page size was needed, so the --page-size
    // hint is added only then.
    const TPageSizeQuery query = [&]() -> std::optional<int> {
        asked = true;
        return o.PageSize;
    };
    TAnalyser* a = nullptr;
    try {
        a = file.Open(o.File, {}, query);
    } catch (const EError& e) {
        std::string message = e.what();
        if (asked && !o.PageSize)
            message += "\nThe header page is not recognised; give the page size with --page-size N.";
        throw EError(message);
    }
    if (!a) throw EError("'" + o.File + "' is not an existing file.");
    // Notices go to err so that out holds only the report or the JSON.
    for (const std::string& notice : a->Notices())
        err << notice << "\n";
    // With -h and --json, an empty statistics object is used, so the transactions are null and the
    // problems and tables are empty lists.
    if (o.HeaderOnly && o.Json) {
        TDatabaseStatistics none;
        out << DatabaseJson(*a, o, none);
        return 0;
    }
    std::string text;
    if (!o.Json) {
        // The heading lines mimic the engine's tool and name the file by its full path.
        text = "\nDatabase \"" + FullPath(o.File) + "\"\nGstat execution time " + Now() + "\n\n" +
               StatsHeaderBlock(*a);
        if (o.HeaderOnly) {
            out << text << "Gstat completion time " << Now() << "\n\n";
            return 0;
        }
        text += "\n\nDatabase file sequence:\n";
        const auto& pieces = a->Store().Pieces();
        // One piece or none means the database is held in a single file.
        if (pieces.size() <= 1) {
            text += "File " + FullPath(o.File) + " is the only file\n";
        } else {
            // Each piece is paired with the next one, using the stored name when no path was
            // found. Three pieces give two "continues as" lines, then the last piece's "is the
            // last file".
            for (size_t i = 0; i + 1 < pieces.size(); ++i)
                text += "File " + (pieces[i].Path.empty() ? pieces[i].StoredName : pieces[i].Path) +
                        " continues as file " +
                        (pieces[i + 1].Path.empty() ? pieces[i + 1].StoredName : pieces[i + 1].Path) + "\n";
            text += "File " + (pieces.back().Path.empty() ? pieces.back().StoredName : pieces.back().Path) +
                    " is the last file\n";
        }
        out << text;
        text.clear();
    }
    // Progress is shown only when err is the process's std::cerr and standard error is a terminal.
    // Other streams, or a redirected standard error, get no progress line.
    const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
    TStatisticsProgress progress;
    if (terminal)
        progress = [&err](const std::string& table, size_t i, size_t count) {
            // i is zero-based, so the first table shows "1 of count". The escape sequence erases
            // the rest of the line, so a shorter name leaves no trailing text.
            err << "\rAnalyzing " << table << " (" << i + 1 << " of " << count << ")\x1b[K" << std::flush;
        };
    const TDatabaseStatistics d = GatherStatistics(*a, o.Figures, progress);
    // Wipes the progress line before any report or error text follows.
    if (terminal) err << "\r\x1b[K" << std::flush;
    // A -t table that is not in the database fails the run with status 1. The text header is
    // already on out by then, so out is flushed before the names go to err.
    if (!d.MissingTables.empty()) {
        out.flush();
        for (const std::string& name : d.MissingTables)
            err << "table \"" << name << "\" not found\n";
        return 1;
    }
    // Figures counted from pages the disk would not give (read as zeros) are said to be so.
    const auto finished = [&] {
        // Status 1 even though the full report was written. Its figures include pages read as
        // zeros.
        const std::string unread = a->Store().UnreadableNote();
        if (unread.empty()) return 0;
        out.flush();
        err << unread << "\n";
        return 1;
    };
    // JSON goes out after the gathering, and the unreadable-pages check still decides the status.
    if (o.Json) {
        out << DatabaseJson(*a, o, d);
        return finished();
    }
    out << "\nAnalyzing database pages ...\n";
    if (d.OldestTransaction)
        out << "Extra: record versions in the file written by transactions " << *d.OldestTransaction << " to "
            << *d.YoungestTransaction << "\n";
    for (const std::string& p : d.Problems)
        out << "Extra: not read: " << p << "\n";
    // Tables print in the order GatherStatistics returned them.
    for (const TTableStatistics& t : d.Tables)
        out << TableText(t, o.Figures, a->PageSize());
    out << "Gstat completion time " << Now() << "\n\n";
    return finished();
}

} // namespace

std::optional<int> RunStats(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Returns nullopt when another command was named, so the caller can try its other handlers.
    if (CommandOf(args) != "stats") return std::nullopt;
    // --help anywhere in the line wins over parsing, so a command line with usage errors still
    // gets the help.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << CommandHelp("stats");
        return 0;
    }
    TStatsOptions o;
    try {
        o = Parse(args);
    } catch (const TUsageError& e) {
        return UsageError(args, e.Message, err);
    }
    try {
        const int status = Stats(o, out, err);
        // A stream left in a failed state after the flush counts as an error, giving status 1 and
        // not a silently truncated report.
        if (!out.flush()) throw EError("The output could not be written.");
        return status;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

} // namespace morvane::cli
