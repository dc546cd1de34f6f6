/*
 * Builds the help text for each command of the command-line tool from a table keyed by the command
 * name as typed. Each entry holds a usage line, a description, the command's own options, two
 * flags saying whether the shared opening and repair option blocks apply, and one example.
 * CommandHelp finds the entry and joins these parts in a fixed order: usage, description, an
 * options section (the command's own, then the repair block, then the opening block), then the
 * example. A name not in the table gives an empty string.
 */
#include "cli/Help.h"

#include <map>

namespace morvane::cli {

namespace {

// Options every command that opens a database takes.
const char* const kOpening =
    "  --page-size N        page size to use when the header is not recognised\n"
    "                       (1024, 2048, 4096, 8192, 16384 or 32768)\n"
    "  --file N=PATH        file N of a database kept in several files (2 is the first after\n"
    "                       FILE), where it is not beside FILE\n"
    "  --delta PATH         the difference file of a database locked for backup\n";

// Options of the commands that write pages. They are appended only to entries whose Repairs flag
// is set, and they come before kOpening in the joined text, so a repairing command lists its write
// controls above the file-locating options.
const char* const kRepairing =
    "  --dry-run            print each changed page's bytes (offset: old -> new), write nothing\n"
    "  --journal JOURNAL    keep each page's old bytes in JOURNAL before its first write\n"
    "  --force              write although another process has the database open or locked\n";

// One command's help, with its fields in the order CommandHelp joins them. Every What string in
// the table ends with a newline, and CommandHelp relies on that: its "\nOptions:\n" and
// "\nExample:" then start after a blank line.
struct THelp {
    // The synopsis line; CommandHelp puts "Usage: " before it and a blank line after it.
    const char* Usage;
    const char* What;
    // Left as an empty string, not null, when the command has no options of its own. CommandHelp
    // tests its first character and appends it directly.
    const char* Options; // the command's own, before the common ones
    // When set, the kOpening block is appended after this command's own options and after any
    // repair block.
    bool Opens;          // takes the options of an opening
    // When set, the kRepairing block is appended right after this command's own options. Every
    // entry in the table that sets this flag also sets Opens.
    bool Repairs;        // takes the options of a repair
    // A single command line. CommandHelp indents it by two spaces so it lines up with the option
    // lines.
    const char* Example;
};

// The table is a function-local static, so it is built on the first call and every later call
// returns the same map. Its keys are the command words exactly as given on the command line.
// "undo" sets neither flag because it is given a journal rather than a database FILE.
const std::map<std::string, THelp>& Helps() {
    static const std::map<std::string, THelp> kHelps = {
        {"info",
         {"morvane-cli info [OPTIONS] FILE",
          "Page size, on-disk version and page count of FILE; the files of a database kept in several\n"
          "files, the state of a backup lock, encryption, and what else the opening found (Note: lines).\n",
          "  --json               the same as one JSON document\n", true, false, "morvane-cli info employee.fdb"}},
        {"pages",
         {"morvane-cli pages [OPTIONS] FILE",
          "The page list: page number, type and flags of every listed page, tab-separated, and where a\n"
          "page lies when the database has other files, a difference file or encrypted pages.\n",
          "  --types LIST         list only these page type codes, e.g. 0,5\n"
          "  --relation ID        list only the data pages of relation ID\n"
          "  --sort page|type|flags  the sort column (ascending)\n"
          "  --json               the same as one JSON document\n",
          true, false, "morvane-cli pages --types 4,5 --sort type employee.fdb"}},
        {"relations",
         {"morvane-cli relations [OPTIONS] FILE",
          "id<TAB>name of every relation whose pointer pages list data pages.\n",
          "  --json               the same as one JSON document\n", true, false,
          "morvane-cli relations employee.fdb"}},
        {"generators",
         {"morvane-cli generators [OPTIONS] FILE",
          "Every generator: id, name, system flag and the value its generator page holds, by id.\n",
          "  --json               the same as one JSON document\n", true, false, "morvane-cli generators employee.fdb"}},
        {"page",
         {"morvane-cli page [OPTIONS] FILE N",
          "Page N decoded as its editor shows it: Label<TAB>Value lines, then each grid (\"## name\", its\n"
          "captions, its rows), then notes on what could not be decoded.\n",
          "  --hex                also the page's bytes as the hex view shows them\n"
          "  --spans              each value's offset and length in the page beside it\n"
          "  --main               the main file's image of the page, under a backup lock's difference file\n"
          "  --json               the page as one JSON document: fields, grids and notes, each value's span\n",
          true, false, "morvane-cli page --spans employee.fdb 3"}},
        {"extract",
         {"morvane-cli extract [OPTIONS] FILE RELATION",
          "A relation's rows (RELATION is a name or an id) as the engine's SELECT shows them, and a\n"
          "report on standard error; exit status 1 when its pages cannot be read (encrypted).\n",
          "  --format csv|sql|text  CSV with a header (default), an SQL script, or value; lines\n"
          "  --versions current|all  the committed current rows (default), or every stored version\n"
          "  --provenance         add page, slot, transaction, its state and the version's kind\n"
          "  --blobs content|id   blobs and arrays as their content (default) or their id\n",
          true, false, "morvane-cli extract --format sql employee.fdb EMPLOYEE > employee.sql"}},
        {"metadata",
         {"morvane-cli metadata [OPTIONS] FILE",
          "The database's metadata read from its system relations, as one SQL script that isql loads into\n"
          "a new database: domains, generators, exceptions, roles, tables, keys, indices, views,\n"
          "procedures, functions, packages, triggers, grants, comments and the generators' values.\n"
          "What could not be read is said on standard error (exit status 1), never left out silently.\n",
          "", true, false, "morvane-cli metadata employee.fdb > schema.sql"}},
        {"rebuild",
         {"morvane-cli rebuild [OPTIONS] FILE NEWDB",
          "A new database made through the engine's client library (NEWDB a path for the embedded engine,\n"
          "or host:path on a server; user and password from ISC_USER and ISC_PASSWORD): FILE's metadata,\n"
          "every row salvage vouches for (inserted with parameters, blobs as blobs), then keys, indices,\n"
          "routines, triggers, grants and generator values. A line per table on standard output; what the\n"
          "new database refused, and why, on standard error (exit status 1). Every row the new database\n"
          "does not get goes to a CSV a table, with why in report.txt, in the left-out directory. FILE is\n"
          "only read; an existing NEWDB is refused.\n",
          "  --left-out DIR       where the rows left out go (default NEWDB.left-out, made only when one is)\n",
          true, false, "morvane-cli rebuild damaged.fdb /srv/db/rescued.fdb"}},
        {"check",
         {"morvane-cli check [OPTIONS] FILE",
          "Every page held to what the others say of it, without writing: one line a finding (page,\n"
          "severity, area, text) and a count on standard error; exit status 1 when something is found.\n",
          "  --json               the findings as JSON\n", true, false, "morvane-cli check --json employee.fdb"}},
        {"stats",
         {"morvane-cli stats [OPTIONS] FILE",
          "The header page, then per table and index the figures of the engine's statistics tool, in\n"
          "its layout and labels, computed from the pages themselves, for every version and on damaged\n"
          "files: what could not be read is said per table (\"Extra: not read:\"). Lines beginning\n"
          "\"Extra:\" give what the engine's tool does not: a table's size, blob pages by level, back\n"
          "versions by the transaction that wrote them, an index's NULL keys. Progress on standard\n"
          "error, per table, when it is a terminal.\n",
          "  -h                   the header page only\n"
          "  -d                   tables' data pages          -i   indices\n"
          "  -a                   both (the default when neither -d nor -i is given)\n"
          "  -r                   records, back versions, fragments and formats too\n"
          "  -s                   system tables too\n"
          "  -t NAME...           only these tables, in this order\n"
          "  --json               every figure, per table and index, as one JSON document\n",
          true, false, "morvane-cli stats -a -r employee.fdb"}},
        {"salvage",
         {"morvane-cli salvage [OPTIONS] FILE DIR",
          "Every user relation's rows into DIR: NAME.csv, NAME.flagged.csv (rows not vouched for, with\n"
          "why), schema.sql, rows.sql and schema-after.sql (the database whole, to load in turn),\n"
          "salvage.sql (bare tables and their rows; it reads rows.sql), report.txt and report.json;\n"
          "exit status 1 when some pages are encrypted.\n",
          "  --formats-from OTHER  formats and names from another copy of the database\n", true, false,
          "morvane-cli salvage --formats-from backup.fdb damaged.fdb rescued"}},
        {"copy-page",
         {"morvane-cli copy-page [OPTIONS] FILE SOURCE TARGET",
          "Page SOURCE over page TARGET, or over each page of a range A-B; pages past the end grow the\n"
          "file. The changed bytes are listed before they are written.\n",
          "", true, true, "morvane-cli copy-page --dry-run employee.fdb 212 300-302"}},
        {"set-allocated",
         {"morvane-cli set-allocated [OPTIONS] FILE PAGE yes|no",
          "PAGE marked allocated (yes) or free (no) in the page inventory page that covers it.\n", "", true, true,
          "morvane-cli set-allocated --journal employee.journal employee.fdb 9 no"}},
        {"rebuild-pointer-page",
         {"morvane-cli rebuild-pointer-page [OPTIONS] FILE PAGE",
          "The pointer page's data page vector rebuilt from its relation's data pages of the page's share.\n",
          "  --renumber           first number the relation's data pages 0, 1, 2 ... in the order of\n"
          "                       their sequences\n",
          true, true, "morvane-cli rebuild-pointer-page --dry-run employee.fdb 3"}},
        {"undo",
         {"morvane-cli undo [--dry-run] JOURNAL",
          "The old bytes a journal kept put back, and the file cut to its old size: the database is\n"
          "again what it was before the journal's first write.\n",
          "  --dry-run            list the bytes it would put back and write nothing\n", false, false,
          "morvane-cli undo employee.journal"}},
    };
    // The reference stays valid for the rest of the program, because the map is static.
    return kHelps;
}

} // namespace

// An empty result means the command is not in the table. Every known command yields at least a
// usage line and an example, so its text is never empty.
std::string CommandHelp(const std::string& command) {
    const auto it = Helps().find(command);
    // Nothing partial is built for an unknown name; the lookup miss alone decides the result.
    if (it == Helps().end()) return {};
    const THelp& h = it->second;
    // No blank line is added after What, because each description already ends with "\n". The "\n"
    // that opens the next section supplies the separating blank line.
    std::string text = std::string("Usage: ") + h.Usage + "\n\n" + h.What;
    // The Options header appears when the command has options of its own or takes either shared
    // block. For example, "metadata" has an empty Options field but sets Opens, so it still gets
    // the header, followed by kOpening alone. An entry with empty Options and both flags false
    // would skip the whole section.
    if (*h.Options || h.Opens || h.Repairs) {
        text += "\nOptions:\n";
        text += h.Options;
        // The repair block goes before the opening block. For "copy-page", whose own Options field
        // is empty and which sets both flags, the result is the header, then the three --dry-run,
        // --journal and --force lines, then the --page-size, --file and --delta lines.
        if (h.Repairs) text += kRepairing;
        if (h.Opens) text += kOpening;
    }
    // The example is always added, whether or not there is an options section. The trailing "\n"
    // makes the whole text end at the end of a line.
    text += std::string("\nExample:\n  ") + h.Example + "\n";
    return text;
}

} // namespace morvane::cli
