/*
 * Parses and runs the repair commands. RunRepair uses CommandOf to decide whether the line is one
 * of its commands, and Parse turns the words into TRepairOptions, checking each command's count of
 * arguments and which options go together. Undo goes to RunUndo, which works from the journal
 * alone. Every other command goes to RunPlan, which opens the database, builds a plan, prints its
 * byte changes and then writes them unless it is a dry run. Usage errors end in UsageError. Any
 * other exception prints its message to err and gives status 1.
 */
#include "cli/RepairCommands.h"
#include "cli/Usage.h"

#include "core/OdsVersion.h"
#include "core/uBaseTools.h"
#include "pages/PageRange.h"
#include "platform/Errors.h"
#include "platform/IntConv.h"
#include "repair/Journal.h"
#include "repair/Repairs.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>

namespace morvane::cli {

const char* const kRepairUsage =
    "\n"
    "Repairs (they write FILE; with --dry-run they print the bytes they would change and write nothing):\n"
    "  copy-page             morvane-cli copy-page [OPTIONS] FILE SOURCE TARGET: page SOURCE over page\n"
    "                        TARGET, or over each page of a range A-B; pages past the end grow the file\n"
    "  set-allocated         morvane-cli set-allocated [OPTIONS] FILE PAGE yes|no: PAGE marked allocated\n"
    "                        or free in the page inventory page that covers it\n"
    "  rebuild-pointer-page  morvane-cli rebuild-pointer-page [OPTIONS] FILE PAGE: the pointer page's data\n"
    "                        page vector rebuilt from its relation's data pages of the page's share\n"
    "  undo                  morvane-cli undo [--dry-run] JOURNAL: the old bytes a journal kept put back\n"
    "\n"
    "Repair options:\n"
    "  --dry-run               print each changed page's bytes (offset: old -> new) and write nothing\n"
    "  --journal JOURNAL       keep each page's old bytes in the file JOURNAL before its first write\n"
    "  --force                 write although another process has the database open or locked\n"
    "  --renumber              rebuild-pointer-page: first number the relation's data pages 0, 1, 2 ...\n"
    "                          in the order of their sequences\n"
    "  --page-size N           page size to use when the header is not recognised\n";

namespace {

// The commands RunRepair claims. For any other command word it returns nullopt.
const char* const kCommands[] = {"copy-page", "set-allocated", "rebuild-pointer-page", "undo"};

// The parsed command line of one repair command. Which fields are filled depends on the command.
struct TRepairOptions {
    std::string Command;
    std::vector<std::string> Arguments; // after the command
    bool DryRun = false;
    bool Renumber = false;
    std::optional<std::string> Journal;
    std::optional<int> PageSize;
    int64_t Page = 0; // copy-page's source, or the page to mark or rebuild
    // copy-page's target pages, inclusive at both ends. A single target N gives First = Last = N.
    int64_t First = 0, Last = 0;
    bool Allocated = false;
    TOpenOptions Files;
    bool Force = false; // write although another process has the database open
};

// Options whose next word is their value, so that CommandOf does not take that value for the
// command word. For example, in "--journal j copy-page db 1 2" the command is copy-page, not j.
bool TakesValue(const std::string& option) {
    return option == "--journal" || option == "--page-size" || option == "--file" || option == "--delta";
}

// "-5" is a (wrong) page number, not an option.
bool IsOption(const std::string& a) {
    // A word counts as an option only if it has a second character and that character is not a
    // digit, so "-5" stays positional.
    return a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
}

// The command a command line names: its first word that is neither an option nor an option's value.
std::string CommandOf(const std::vector<std::string>& args) {
    // The index is bumped past a value-taking option's value. The loop's own increment then moves
    // to the word after it.
    for (size_t i = 0; i < args.size(); ++i) {
        if (TakesValue(args[i]))
            ++i;
        else if (!IsOption(args[i]))
            return args[i];
    }
    return {};
}

// Parses a page number, turning a conversion failure into a usage error that names the argument.
// For example, ParsePage("PAGE", "-3") converts to -3 and is rejected as negative.
int64_t ParsePage(const std::string& what, const std::string& text) {
    int64_t n = -1;
    try {
        n = StrToInt64(text);
    } catch (const EConvertError& e) {
        throw TUsageError{what + ": " + e.what()};
    }
    if (n < 0) throw TUsageError{what + " must not be negative"};
    return n;
}

TRepairOptions Parse(const std::vector<std::string>& args) {
    TRepairOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference, so the value is read relative to the option being handled at
        // that moment.
        auto value = [&]() -> const std::string& { return OptionValue(args, i); };
        // When ParseLocation takes the word as a location option, it fills o.Files and nothing
        // else is done with the word.
        if (ParseLocation(args, i, o.Files)) {
        } else if (a == "--dry-run") {
            o.DryRun = true;
        } else if (a == "--force") {
            o.Force = true;
        } else if (a == "--renumber") {
            o.Renumber = true;
        } else if (a == "--journal") {
            o.Journal = value();
        } else if (a == "--page-size") {
            o.PageSize = ParsePageSize(value());
        } else if (IsOption(a)) {
            throw TUsageError{"unknown option " + a};
        } else {
            positional.push_back(a);
        }
    }
    // The first positional word is the command. The rest are its arguments.
    o.Command = positional.front();
    o.Arguments.assign(positional.begin() + 1, positional.end());
    // kArity and kShapes are paired by index, so the message at k describes the arguments
    // kArity[k] counts.
    static const std::pair<const char*, size_t> kArity[] = {
        {"copy-page", 3}, {"set-allocated", 3}, {"rebuild-pointer-page", 2}, {"undo", 1}};
    static const char* const kShapes[] = {"a FILE, a SOURCE page and a TARGET page or range A-B",
                                          "a FILE, a PAGE and yes or no", "a FILE and a pointer PAGE",
                                          "one JOURNAL"};
    // For example, "set-allocated db 5" has 2 arguments where 3 are needed, so it fails with
    // "set-allocated takes a FILE, a PAGE and yes or no".
    for (size_t k = 0; k < std::size(kArity); ++k)
        if (o.Command == kArity[k].first && o.Arguments.size() != kArity[k].second)
            throw TUsageError{o.Command + " takes " + kShapes[k]};
    if (o.Renumber && o.Command != "rebuild-pointer-page")
        throw TUsageError{"--renumber belongs to rebuild-pointer-page"};
    if (o.Command == "undo" && (o.Journal || o.PageSize))
        throw TUsageError{"undo takes only --dry-run and the JOURNAL"};
    // Compares canonical names so that a different spelling of the database's path is still
    // caught. The arity check above guarantees that Arguments has a first element.
    if (o.Journal && repair::CanonicalName(*o.Journal) == repair::CanonicalName(o.Arguments.front()))
        throw TUsageError{"the journal must be a file of its own, not the database"};

    const std::vector<std::string>& a = o.Arguments;
    if (o.Command == "copy-page") {
        o.Page = ParsePage("SOURCE", a[1]);
        const TPageRange range = ParsePageRange(a[2]);
        // A TARGET of "7" is taken as a single page. "3-5" is a range from 3 to 5, and "5-3" is
        // rejected because its end comes before its start.
        const bool single = range.Result == 2 && range.First >= 0;
        const bool span = range.Result == 1 && range.First >= 0 && range.Last >= range.First;
        if (!single && !span) throw TUsageError{"TARGET must be a page N or a range A-B with A <= B"};
        o.First = range.First;
        o.Last = single ? range.First : range.Last;
    } else if (o.Command == "set-allocated") {
        o.Page = ParsePage("PAGE", a[1]);
        if (a[2] != "yes" && a[2] != "no") throw TUsageError{"set-allocated takes yes or no after the PAGE"};
        o.Allocated = a[2] == "yes";
    } else if (o.Command == "rebuild-pointer-page") {
        o.Page = ParsePage("PAGE", a[1]);
    }
    return o;
}

// The plan a command line asks for, on the open file.
repair::TRepairPlan Plan(TBaseFile& file, const TRepairOptions& o) {
    // Undo never reaches this function, because RunRepair sends it to RunUndo. So any command
    // other than the first two is rebuild-pointer-page.
    if (o.Command == "copy-page") return repair::PlanCopyPage(file, o.Page, o.First, o.Last);
    if (o.Command == "set-allocated") return repair::PlanSetAllocated(file, o.Page, o.Allocated);
    return repair::PlanRebuildPointerPage(file, o.Page, o.Renumber);
}

// Picks the singular text only for exactly 1. Count(3, "page", "pages") gives "3 pages".
std::string Count(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int RunPlan(const TRepairOptions& o, std::ostream& out) {
    TBaseFile file;
    // A dry run cannot write: the file is not even open for writing.
    file.ReadOnly = o.DryRun;
    file.OpenOptions = o.Files;
    bool asked = false;
    // asked records whether Open needed a page size. The --page-size hint is added to an open
    // error only when it did and the user gave none.
    const TPageSizeQuery query = [&]() -> std::optional<int> {
        asked = true;
        return o.PageSize;
    };
    const std::string& name = o.Arguments.front();
    TAnalyser* analyser = nullptr;
    try {
        analyser = file.Open(name, {}, query);
    } catch (const EError& e) {
        std::string message = e.what();
        if (asked && !o.PageSize)
            message += "\nThe header page is not recognised; give the page size with --page-size N.";
        throw EError(message);
    }
    // Open returning null means there is no file by that name.
    if (!analyser) throw EError("'" + name + "' is not an existing file.");

    // Only a real write is refused while another process uses the database. A dry run and --force
    // both skip this check.
    if (!o.DryRun && !o.Force)
        if (const std::string inUse = analyser->InUseText(); !inUse.empty())
            throw EError(inUse + " A write now may be lost or damage what that process holds, so nothing was "
                                 "written: stop it first, or give --force to write all the same.");
    const repair::TRepairPlan plan = Plan(file, o);
    repair::TChangeReport report(out);
    // The report prints each changed page's bytes before anything is decided, so a dry run and a
    // real run show the same lines.
    repair::DescribePlan(file, plan, report);
    if (plan.ChangesNothing()) {
        out << "Nothing to change; nothing was written.\n";
        return 0;
    }
    // The text "byte changes" is used for one byte: 1 gives "1 byte changes" and 3 gives "3 bytes
    // change".
    if (!plan.Writes.empty())
        out << Count(report.BytesChanged(), "byte changes", "bytes change") << " on "
            << Count(report.PagesChanged(), "page", "pages");
    if (!plan.Writes.empty() && plan.PagesAdded()) out << "; ";
    if (plan.PagesAdded()) out << Count(plan.PagesAdded(), "page is", "pages are") << " added";
    out << ".\n";
    if (o.DryRun) {
        out << "Dry run: nothing was written.\n";
        return 0;
    }
    // The journal object lives until the function returns. file.Journal points to it only while
    // ApplyPlan runs and is reset to null before the file is closed.
    std::unique_ptr<repair::TJournal> journal;
    if (o.Journal) {
        journal = std::make_unique<repair::TJournal>(*o.Journal);
        file.Journal = journal.get();
    }
    repair::ApplyPlan(file, plan);
    file.Journal = nullptr;
    file.Close(false);
    out << "Written.";
    if (journal)
        out << " The old bytes are kept in " << journal->Path() << "; morvane-cli undo puts them back.";
    out << "\n";
    return 0;
}

int RunUndo(const TRepairOptions& o, std::ostream& out) {
    const repair::TUndoPlan plan = repair::PlanUndo(o.Arguments.front());
    repair::TChangeReport report(out);
    repair::DescribeUndo(plan, report);
    // The file is now longer than when the journal began, for example after copy-page grew it. So
    // undo also has to bring it back to its old length.
    const bool cut = plan.SizeNow > plan.Journal.SizeBefore();
    // Undo is a no-op only when there are no pages to restore and no length to cut.
    if (plan.Restore.empty() && !cut) {
        out << "Nothing to undo.\n";
        return 0;
    }
    if (o.DryRun) {
        out << "Dry run: nothing was changed.\n";
        return 0;
    }
    repair::ApplyUndo(plan);
    out << "Undone: " << Count(static_cast<int64_t>(plan.Restore.size()), "page", "pages") << " of "
        << plan.Journal.Database() << (plan.Restore.size() == 1 ? " holds its" : " hold their")
        << " old bytes again";
    if (cut)
        out << Format(", and the file is %lld bytes long again",
                      static_cast<long long>(plan.Journal.SizeBefore()));
    out << ".\n";
    return 0;
}

} // namespace

// Returns nullopt for a command that is not a repair command, so the caller can try its other
// commands.
std::optional<int> RunRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string command = CommandOf(args);
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
        return std::nullopt;
    try {
        const TRepairOptions o = Parse(args);
        try {
            return o.Command == "undo" ? RunUndo(o, out) : RunPlan(o, out);
        } catch (const TUsageError&) {
            throw;
        } catch (const std::exception& e) {
            // Flushes the report already written to out before the error goes to err, so the two
            // keep their order on a shared terminal.
            out.flush();
            err << e.what() << "\n";
            return 1;
        }
    } catch (const TUsageError& e) {
        return UsageError(args, e.Message, err);
    }
}

} // namespace morvane::cli
