/*
 * Runs the command-line front end end to end: each test builds or copies a small database file,
 * runs a command through Cli, and checks the exit status, standard output and standard error.
 * Status 0 is success, 1 is a failure reported on standard error, and 2 is a wrong command line.
 * The CliTest fixture writes a fresh seven-page database into its own temporary directory before
 * each test, and the report and page tests read that file. Other tests build their own files with
 * TDbBuilder or read the shipped sample and real databases. Output is matched as exact text or by
 * prefix and substring search, so any change in labels, tabs or line ends shows up here.
 */
#include "cli/Commands.h"
#include "core/uBaseTools.h"
#include "platform/BackgroundOutput.h"
#include "support/CliRun.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace morvane;
using test::TDbBuilder;
using test::TTempDir;

namespace {

using test::Cli;
using test::TResult;

// gtest constructs a new fixture for each test, so every test gets its own Dir and a newly written
// Path and never sees another test's files.
class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        // The word 0x800C is the ODS word that info prints as 32780 (Firebird ODS 12.0), with
        // 1024-byte pages.
        TDbBuilder b(1024, 0x800C);
        // Zero at offset 64 of page 0 is the minor version, which makes info print "12.0". The
        // versions test uses the same offset for Firebird words of 12 and above.
        b.Put16(0, 64, 0);
        // Pages 1 to 6 get the types and flags that the pages test expects row by row. For
        // example, Typed(5, 0x85, 4) becomes "Undefined types" with flag 4, and Typed(6, 3, 2)
        // becomes "Transaction inventory page" with flag 2.
        b.Typed(1, 2)
            .Data(2, 128, 0, {})
            .IndexRoot(3, 128)
            .Data(4, 20, 0, {test::TRecordSpec{test::Pack([] {
                      test::Bytes r(124, 0); // an ODS 12 generator record: name, id, system flag
                      // The name field is the 32 bytes from 4 to 35, padded with blanks. The
                      // generators report prints only "G1", so the padding does not reach the
                      // output.
                      std::fill(r.begin() + 4, r.begin() + 36, ' ');
                      r[4] = 'G';
                      r[5] = '1';
                      r[36] = 1;
                      r[38] = 1;
                      return r;
                  }())}})
            .Typed(5, 0x85, 4)
            .Typed(6, 3, 2);
        // Page 0 plus the six typed pages give the "Pages: 7" that info reports.
        Path = b.Write(Dir.File("db.fdb"), 10);
    }
    TTempDir Dir;
    std::string Path;
};

} // namespace

// The four lines come out in a fixed order, each ending in a newline, and nothing is written to
// standard error on success.
TEST_F(CliTest, InfoPrintsTheFourLines) {
    const TResult r = Cli({"info", Path});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "File: " + Path + "\nPage size: 1024\nODS version: 32780 (Firebird ODS 12.0)\nPages: 7\n");
}

// Each case adds its options between the command and the file, and the output must be the caption
// line followed by exactly the listed rows.
TEST_F(CliTest, PagesPrintsTheViewWithFiltersAndSort) {
    struct Case {
        std::vector<std::string> Options;
        std::string Rows;
    } cases[] = {
        {{},
         "0\tDatabase header page\t0\n1\tPage inventory page\t0\n2\tData page\t0\n3\tIndex root page\t0\n"
         "4\tData page\t0\n5\tUndefined types\t4\n6\tTransaction inventory page\t2\n"},
        {{"--types", "0,5"}, "2\tData page\t0\n4\tData page\t0\n5\tUndefined types\t4\n"},
        {{"--relation", "128"}, "2\tData page\t0\n"},
        {{"--types", "3,2", "--sort", "flags"},
         "1\tPage inventory page\t0\n6\tTransaction inventory page\t2\n"},
        {{"--types", ""}, ""},
    };
    for (const Case& c : cases) {
        // Options go before the file path, which is how every command line in these tests is
        // ordered.
        std::vector<std::string> args{"pages"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(Path);
        const TResult r = Cli(args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        // The caption line is printed even when the filter leaves no rows, as the empty --types
        // case shows.
        EXPECT_EQ(r.Out, "Page\tTypes\tFlag\n" + c.Rows) << testing::PrintToString(c.Options);
    }
    // Sorting by type still puts page 0 first. The 40 characters are the 16 of the caption line
    // plus the 24 of page 0's row.
    const TResult sorted = Cli({"pages", "--sort", "type", Path});
    EXPECT_EQ(sorted.Out.substr(0, 40), "Page\tTypes\tFlag\n0\tDatabase header page\t0");
}

TEST_F(CliTest, RelationsAndGenerators) {
    // Relation 20 comes from the generator-holding data page and 128 from pages 2 and 3. Ids are
    // printed in ascending order, each followed by a tab and an empty name.
    EXPECT_EQ(Cli({"relations", Path}).Out, "20\t\n128\t\n"); // ids; no system relation names them here
    const TResult g = Cli({"generators", Path});
    EXPECT_EQ(g.Status, 0) << g.Err;
    EXPECT_EQ(g.Out, "1\tG1\t1\t\n"); // id, name, system flag; no generator page holds a value
}

// Wrong command lines exit 2 and a missing file exits 1. In every case standard output stays empty
// and the reason appears somewhere in standard error.
TEST_F(CliTest, ErrorsAndUsage) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string ErrPart;
    } cases[] = {
        {{}, 2, "no command"},
        {{"info"}, 2, "exactly one FILE"},
        {{"frobnicate", "x"}, 2, "unknown command"},
        {{"info", "--bogus", "x"}, 2, "unknown option"},
        {{"info", "--page-size", "3000", "x"}, 2, "--page-size must be"},
        {{"pages", "--relation", "x12", "x"}, 2, "'x12' is not a valid integer value"},
        {{"pages", "--sort", "size", "x"}, 2, "--sort must be"},
        {{"info", "/no/such/file.fdb"}, 1, "is not an existing file"},
    };
    for (const Case& c : cases) {
        const TResult r = Cli(c.Args);
        EXPECT_EQ(r.Status, c.Status) << testing::PrintToString(c.Args);
        EXPECT_NE(r.Err.find(c.ErrPart), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // --help and --version succeed without a file. --version prints the program name followed by a
    // space.
    EXPECT_EQ(Cli({"--help"}).Status, 0);
    EXPECT_NE(Cli({"--version"}).Out.find("morvane-cli "), std::string::npos);
}

// Each command has its own help, with its usage line, options and an example; a wrong command
// line names the command and shows that help, not the whole program's.
TEST_F(CliTest, EachCommandHasItsOwnHelp) {
    // Wrong holds a command line that the command must reject with status 2: a missing file, a
    // missing argument or a bad option value.
    struct Case {
        const char* Command;
        const char* Option; // one of its own options the help must list
        std::vector<std::string> Wrong;
    } cases[] = {
        {"info", "--file N=PATH", {"info"}},
        {"pages", "--types LIST", {"pages", "--sort", "size", "x"}},
        {"relations", "--delta PATH", {"relations"}},
        {"generators", "--page-size N", {"generators"}},
        {"page", "--main", {"page", "x"}},
        {"extract", "--provenance", {"extract", "x"}},
        {"check", "--json", {"check"}},
        {"salvage", "--formats-from OTHER", {"salvage", "x"}},
        {"rebuild", "--left-out DIR", {"rebuild", "x"}},
        {"copy-page", "--journal JOURNAL", {"copy-page", "x", "1"}},
        {"set-allocated", "--dry-run", {"set-allocated", "x", "1", "maybe"}},
        {"rebuild-pointer-page", "--renumber", {"rebuild-pointer-page", "x"}},
        {"undo", "--dry-run", {"undo"}},
    };
    const std::string whole = Cli({"--help"}).Out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        // rfind with position 0 is used as a starts-with test: the help must open with the usage
        // line for exactly this command.
        const TResult help = Cli({c.Command, "--help"});
        EXPECT_EQ(help.Status, 0);
        EXPECT_EQ(help.Out.rfind(std::string("Usage: morvane-cli ") + c.Command + " ", 0), 0u) << help.Out;
        EXPECT_NE(help.Out.find(c.Option), std::string::npos) << help.Out;
        EXPECT_NE(help.Out.find(std::string("Example:\n  morvane-cli ") + c.Command + " "), std::string::npos)
            << help.Out;
        // The help must differ from the whole program's help, so printing the general text for
        // every command fails the test.
        EXPECT_NE(help.Out, whole);
        const TResult wrong = Cli(c.Wrong);
        EXPECT_EQ(wrong.Status, 2);
        // The error names the command it came from and then embeds that command's full help text.
        EXPECT_EQ(wrong.Err.rfind(std::string("morvane-cli ") + c.Command + ": ", 0), 0u) << wrong.Err;
        EXPECT_NE(wrong.Err.find(help.Out), std::string::npos) << wrong.Err;
    }
}

// Writing zero at offset 16 of page 0 leaves a header the program does not recognise. Without
// --page-size, info refuses the file and names the option as the way out.
TEST_F(CliTest, UnrecognisedHeaderNeedsPageSize) {
    TDbBuilder b(2048, 0x800C);
    b.Put16(0, 16, 0).Typed(3, 5);
    const std::string path = b.Write(Dir.File("bad.fdb"));
    const TResult refused = Cli({"info", path});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err.rfind("It seems that file is not valid database!\n", 0), 0u) << refused.Err;
    EXPECT_NE(refused.Err.find("--page-size"), std::string::npos);
    // With the size given, the four pages 0 to 3 are counted.
    const TResult given = Cli({"info", "--page-size", "2048", path});
    EXPECT_EQ(given.Status, 0) << given.Err;
    EXPECT_NE(given.Out.find("Pages: 4\n"), std::string::npos);
    // A valid header wins over --page-size: the fixture file still reports 1024 even though 2048
    // was passed.
    const TResult valid = Cli({"info", "--page-size", "2048", Path}); // ignored when the header is fine
    EXPECT_NE(valid.Out.find("Page size: 1024\n"), std::string::npos);
}

// Files too short for a page, and a page size word too small for any page: refused with the
// system's words (and the hint to give the size), never opened as a database of nothing.
TEST_F(CliTest, ShortFilesAndTinyPageSizesAreRefused) {
    // The fixture file is cut to its first 60 bytes, which is shorter than any page.
    test::Bytes head = test::ReadFileBytes(Path);
    head.resize(60);
    const std::string shortFile = Dir.File("short.fdb");
    std::ofstream(shortFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Giving a matching --page-size does not help: a file shorter than one page is refused either
    // way, with nothing on standard output.
    for (const auto& args : {std::vector<std::string>{"info", shortFile},
                             std::vector<std::string>{"info", "--page-size", "1024", shortFile}}) {
        const TResult r = Cli(args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err.rfind("It seems that file is not valid database!\n", 0), 0u) << r.Err;
        EXPECT_EQ(r.Out, "");
    }

    // With the ODS word 10 and the header written by Header(1, 10), the header is refused without
    // --page-size. Page(15) makes the file 16 pages of 4096 bytes once the size is given.
    TDbBuilder b(4096, 10);
    b.Header(1, 10).Page(15);
    const std::string tiny = b.Write(Dir.File("tiny.fdb"));
    const TResult refused = Cli({"info", tiny});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("--page-size"), std::string::npos) << refused.Err;
    const TResult given = Cli({"info", "--page-size", "4096", tiny});
    EXPECT_EQ(given.Status, 0) << given.Err;
    EXPECT_NE(given.Out.find("Pages: 16\n"), std::string::npos) << given.Out;
}

// Runs every read-only report against the fixture file and compares its bytes before and after.
// Any command that opens the file for writing or touches it would show up as a difference.
TEST_F(CliTest, ReportsNeverWriteTheFile) {
    const auto before = test::ReadFileBytes(Path);
    for (const char* cmd : {"info", "pages", "relations", "generators"})
        Cli({cmd, Path});
    EXPECT_EQ(test::ReadFileBytes(Path), before);
}

TEST_F(CliTest, PageShowsTheCommonHeaderThenTheDecodedPage) {
    TDbBuilder b(1024, 10);
    // The words at offsets 44 and 48 make the creation date and time that the header grid prints
    // as 2000-01-01 12:00:00. All ones at 36 shows that the next transaction id is printed
    // unsigned, as 4294967295.
    b.Put32(0, 44, 51544).Put32(0, 48, 432000000).Put32(0, 36, 4294967295u);
    // The same all-ones word at offset 4 of page 1 is printed signed, as the "Page Gene.." value
    // -1 checked below.
    b.Typed(1, 9, 3).Put32(1, 4, 0xFFFFFFFF);
    const test::Bytes raw = {0, 0, 0, 0, 42, 0, 0, 0};
    // Three slots on data page 2: a packed record with flags 0x0201 and transaction 77, an empty
    // slot, and two raw bytes with flags 0x0010. Flags 0x0201 print as 513 and 0x0010 as 16,
    // "Record blob".
    b.Data(2, 128, 6,
           {test::TRecordSpec{test::Pack(raw), 0x0201, 77}, test::TRecordSpec{{}, 0, 0, true},
            test::TRecordSpec{{0xAB, 0xCD}, 0x0010, 5, false, 30}});
    const std::string path = b.Write(Dir.File("page.fdb"));

    const TResult header = Cli({"page", path, "0"});
    ASSERT_EQ(header.Status, 0) << header.Err;
    std::vector<std::string> lines;
    std::istringstream in(header.Out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The common header, the 28 rows, then the variable header data's grid (no items here).
    ASSERT_EQ(lines.size(), 6u + 28u + 2u);
    EXPECT_EQ(lines[0], "Page Type\t1");
    EXPECT_EQ(lines[3], "Page Gene..\t0");
    EXPECT_EQ(lines[6], "Implementation\tWindows 9x");
    EXPECT_EQ(lines[6 + 21], "Next transaction id\t4294967295");
    EXPECT_EQ(lines[6 + 24], "Date and Time of creation\t2000-01-01 12:00:00");
    EXPECT_EQ(lines[34], "## Variable header data");
    EXPECT_EQ(lines[35], "Type\tItem\tLength\tValue");

    const TResult other = Cli({"page", path, "1"});
    // A generator page with no generators still prints its grid, with a single "Generators Count"
    // row of 0.
    EXPECT_EQ(other.Out.rfind(
                  "Page Type\t9\nPage Flags\t3\nChecksum\t0\nPage Gene..\t-1\nWAL seqno\t0\nWAL offset\t0\n"
                  "Sequence\t0\n## Generators\nGen ID\tName\tValue\tIs System\n0\tGenerators Count\t0\tN/A\n",
                  0),
              0u)
        << other.Out.substr(0, 300);

    const TResult data = Cli({"page", path, "2"});
    ASSERT_EQ(data.Status, 0) << data.Err;
    const std::string expectedTail =
        "Relation ID\t128\n# in relation\t6\n# of record segments\t3\n## Slots\n"
        "Slot\tOffset  -  length\tRecord\tFlags\tTransaction ID\tPacked\tUnPacked\n";
    EXPECT_NE(data.Out.find(expectedTail), std::string::npos) << data.Out;
    EXPECT_NE(data.Out.find("\tRecord\t513\t77\t" +
                            [&] {
                                std::string hex;
                                for (uint8_t v : test::Pack(raw))
                                    hex += "0123456789abcdef"[v >> 4], hex += "0123456789abcdef"[v & 15];
                                return hex;
                            }() +
                            "\t000000002a000000\n"),
              std::string::npos)
        << data.Out;
    // The empty slot prints offset and length as "0 0" with all other cells blank.
    EXPECT_NE(data.Out.find("\n1\t0 0\t\t\t\t\t\n"), std::string::npos);
    // The blob row's bytes were stored as given, so the packed and unpacked columns both read
    // abcd.
    EXPECT_NE(data.Out.find("\tRecord blob\t16\t0\tabcd\tabcd\n"), std::string::npos) << data.Out;
}

// With --spans each field and row names its bytes: a number printed with a span of 1, 2 or 4
// bytes is the number stored there (read signed or unsigned), on a page of each type of the sample.
TEST(CliSpans, EveryNumberPrintedWithItsSpanIsTheNumberStoredThere) {
    // Every page of the shipped sample is read with a 4096-byte page size, and only the first page
    // of each type byte is printed.
    const std::string path = MORVANE_SOURCE_DIR "/samples/sample.fdb";
    const test::Bytes file = test::ReadFileBytes(path);
    const size_t pageSize = 4096;
    int checked = 0;
    std::set<uint8_t> types; // the first page of each type
    for (size_t page = 0; page < file.size() / pageSize; ++page) {
        // set::insert returns false in .second when the type byte was already seen, which skips
        // later pages of the same type.
        if (!types.insert(file[page * pageSize]).second) continue;
        const TResult plain = Cli({"page", path, std::to_string(page)});
        const TResult r = Cli({"page", "--spans", path, std::to_string(page)});
        ASSERT_EQ(r.Status, 0) << r.Err;
        std::istringstream a(plain.Out), b(r.Out);
        bool grids = false; // fields come first, then the grids
        for (std::string without, with; std::getline(a, without) && std::getline(b, with);) {
            // Grid titles and Note lines carry no spans, so they must match the plain output
            // exactly. The first "##" marks the start of the grids.
            if (without.rfind("## ", 0) == 0 || without.rfind("Note\t", 0) == 0) {
                grids = grids || without.rfind("## ", 0) == 0;
                EXPECT_EQ(with, without);
                continue;
            }
            // The same line, with an offset and a length (or two) after it.
            ASSERT_EQ(with.rfind(without + "\t", 0), 0u) << "page " << page << ": " << with;
            std::vector<std::string> cells;
            std::istringstream in(with);
            for (std::string cell; std::getline(in, cell, '\t');)
                cells.push_back(cell);
            // Extra cells are the span cells added after the plain line's cells: 2 for one offset
            // and length, 4 when a value is read from two runs of bytes.
            const size_t extra = cells.size() - std::count(without.begin(), without.end(), '\t') - 1;
            ASSERT_TRUE(extra == 2 || extra == 4) << with;
            // A "-" offset marks a value worked out rather than read from one place, so there are
            // no bytes to compare.
            if (grids || cells[2] == "-") continue; // grid rows; values worked out
            const int64_t offset = std::stoll(cells[2]), length = std::stoll(cells[3]);
            // Each span must lie inside the page, so offset + length is at most 4096.
            ASSERT_LE(static_cast<size_t>(offset + length), pageSize) << with;
            int64_t value = 0;
            try {
                size_t used = 0;
                // Values that are not whole integers, such as names, dates or hex, are skipped:
                // either stoll throws or it stops before the end of the cell.
                value = std::stoll(cells[1], &used);
                if (used != cells[1].size()) continue;
            } catch (const std::exception&) {
                continue;
            }
            // Only single runs of 1, 2 or 4 bytes are compared with the file; two-run values are
            // checked in PageSpansNameEachFieldsAndRowsBytes.
            if (extra == 4 || (length != 1 && length != 2 && length != 4)) continue;
            uint64_t stored = 0;
            // Bytes are assembled little-endian. For example, FF FF at a 2-byte span gives stored
            // 65535 and asSigned -1, and either printed value passes.
            for (int64_t i = 0; i < length; ++i)
                stored |= uint64_t(file[page * pageSize + size_t(offset + i)]) << (8 * i);
            const int64_t asSigned = length == 4   ? int64_t(int32_t(stored))
                                     : length == 2 ? int64_t(int16_t(stored))
                                                   : int64_t(int8_t(stored));
            EXPECT_TRUE(value == int64_t(stored) || value == asSigned) << "page " << page << ": " << with;
            ++checked;
        }
    }
    // The count guards against a loop that skips every line and so passes without checking
    // anything.
    EXPECT_GT(checked, 60);
}

TEST_F(CliTest, PageSpansNameEachFieldsAndRowsBytes) {
    TDbBuilder b(1024, 0x800C);
    // The low word 70000 at 36 and the high word 2 at 124 print as 2 << 32 | 70000 = 8589934592 +
    // 70000 = 8590004592. The line lists both runs, 36 4 and 124 2.
    b.Put32(0, 36, 70000).Put16(0, 124, 2); // next transaction: 2 << 32 | 70000, in two runs
    b.Data(1, 128, 6, {test::TRecordSpec{{1, 2, 3}, 0, 77}, test::TRecordSpec{{}, 0, 0, true}});
    b.Typed(2, 2);
    const std::string path = b.Write(Dir.File("spans.fdb"));
    const std::string header = Cli({"page", "--spans", path, "0"}).Out;
    EXPECT_NE(header.find("\nNext transaction id\t8590004592\t36\t4\t124\t2\n"), std::string::npos) << header;
    // Each header field is followed by its offset and length: the page type byte at 0 and the
    // flags byte at 1.
    EXPECT_EQ(header.rfind("Page Type\t1\t0\t1\nPage Flags\t0\t1\t1\n", 0), 0u) << header.substr(0, 200);
    const std::string data = Cli({"page", "--spans", path, "1"}).Out;
    // On a data page, the relation id sits at 20 over 2 bytes, the sequence in the relation at 16
    // over 4, and the record segment count at 22 over 2. The two slots built give the count 2.
    EXPECT_NE(
        data.find("\nRelation ID\t128\t20\t2\n# in relation\t6\t16\t4\n# of record segments\t2\t22\t2\n"),
        std::string::npos)
        << data;
    EXPECT_NE(data.find("UnPacked\tSpan offset\tSpan length\n"), std::string::npos);
    // The grid gains two span columns. Even an empty slot names its 4-byte entry, here slot 1 at
    // offset 28.
    EXPECT_NE(data.find("\n1\t0 0\t\t\t\t\t\t28\t4\n"), std::string::npos)
        << data; // an empty slot: its entry
    const std::string inventory = Cli({"page", "--spans", path, "2"}).Out;
    EXPECT_NE(inventory.find("\nLast allocated page\t"), std::string::npos);
    // "Last allocated page" has no single stored place, so at least one row shows "-" for both
    // span cells.
    EXPECT_NE(inventory.find("\t-\t-\n"), std::string::npos) << inventory.substr(0, 400); // worked out
    // --spans still needs a page number, and without one the command line is wrong (status 2).
    EXPECT_EQ(Cli({"page", "--spans", path}).Status, 2);
}

TEST_F(CliTest, PageHexDumpAndPageErrors) {
    const TResult hex = Cli({"page", "--hex", Path, "3"});
    ASSERT_EQ(hex.Status, 0) << hex.Err;
    std::istringstream in(hex.Out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0x", 0) == 0) rows.push_back(line);
    // One hex dump row per 16 bytes: 1024 / 16 = 64 rows, with offsets from 0x000 to 0x3F0 in
    // upper-case hex.
    ASSERT_EQ(rows.size(), 64u); // 1024 bytes, 16 a row
    // Each row is the offset, sixteen two-digit bytes and a 16-character column where bytes like
    // zero print as dots. Page 3 is the index root page, whose first byte dumps as 06.
    EXPECT_EQ(rows[0], "0x000: 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................");
    EXPECT_EQ(rows[1].substr(0, 10), "0x010: 80 ");
    EXPECT_EQ(rows.back().substr(0, 7), "0x3F0: ");

    // Page numbers outside 0 to 6 are runtime failures (status 1), while a missing or non-numeric
    // page number is a usage error (status 2).
    EXPECT_EQ(Cli({"page", Path, "7"}).Status, 1); // past the last page
    EXPECT_EQ(Cli({"page", Path, "-1"}).Status, 1);
    EXPECT_EQ(Cli({"page", Path}).Status, 2);
    EXPECT_EQ(Cli({"page", Path, "x"}).Status, 2);
}

#include <random>

// Damaged files are the normal input: whatever the bytes, every command ends with a message
// or a result, never outside a buffer (the tests run under the address sanitizer).
TEST(CliDamagedFiles, RandomPagesNeverCrashAnyCommand) {
    TTempDir dir;
    // A fixed seed makes every run build the same six files, so a failure can be reproduced.
    std::mt19937 rng(20261210);
    for (int round = 0; round < 6; ++round) {
        const int pageSize = 1024;
        // Rounds alternate between the ODS words 10 and 0x800C, so both layouts are decoded from
        // junk.
        TDbBuilder b(pageSize, round % 2 ? 10 : 0x800C);
        for (int p = 1; p < 24; ++p) {
            test::Bytes& page = b.Page(p);
            for (auto& v : page)
                v = static_cast<uint8_t>(rng());
            // The type byte is forced into 1 to 10, and half the pages become type 5, the data
            // page type, so the decoders for known page types see most of the junk.
            page[0] = static_cast<uint8_t>(1 + rng() % 10);
            if (rng() % 2) page[0] = 5;
            // Offsets 20 to 21 and 22 to 23 are where the spans test places a data page's relation
            // id and record segment count. Setting them gives relation 20 and small slot counts
            // that the decoders follow further.
            if (page[0] == 5 && rng() % 2) page[20] = 20, page[21] = 0; // some relation-20 pages
            if (rng() % 3 == 0) page[22] = static_cast<uint8_t>(rng() % 8), page[23] = 0; // few slots
        }
        const std::string path = b.Write(dir.File("junk" + std::to_string(round)), rng() % pageSize);
        for (const char* cmd : {"info", "pages", "relations", "generators", "stats"}) {
            const TResult r = Cli({cmd, path});
            // A report may fail only with a message on standard error; any other status, or a
            // silent failure, counts as a crash-like outcome.
            EXPECT_TRUE(r.Status == 0 || (r.Status == 1 && !r.Err.empty())) << cmd << r.Err;
        }
        for (int p = 0; p < 24; ++p) {
            // The hex dump only prints bytes, so it must succeed on every page whatever they hold.
            const TResult r = Cli({"page", "--hex", path, std::to_string(p)});
            EXPECT_EQ(r.Status, 0) << p << " " << r.Err;
        }
    }
}

// The sample's tables by name or id, in each output format, with the report on standard error.
// Output the system cannot write is a failure with its reason, not a short success.
TEST(CliExtract, OutputThatCannotBeWrittenFails) {
    // Every write to /dev/full fails with "No space left on device", and the test is skipped on
    // systems without it.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    // cli::Run is called directly with a stream over the descriptor, so the extracted rows really
    // go to /dev/full instead of a string.
    TBackgroundOutput buffer(full);
    std::ostream out(&buffer);
    std::ostringstream err;
    // Status 1 and the system's message must both come out; the failed write must not end as a
    // quietly truncated success.
    EXPECT_EQ(cli::Run({"extract", MORVANE_SOURCE_DIR "/samples/sample.fdb", "ORDERS"}, out, err), 1);
    EXPECT_NE(err.str().find("The output could not be written: No space left on device."), std::string::npos)
        << err.str();
    ::close(full);
}

TEST(CliExtract, TheSampleInEachFormat) {
    const std::string sample = MORVANE_SOURCE_DIR "/samples/sample.fdb";
    const TResult csv = Cli({"extract", sample, "ORDERS"});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    // CSV starts with the column names and ends each row with CRLF; timestamps carry four
    // fractional digits.
    EXPECT_EQ(csv.Out.rfind("ID,CUSTOMER_ID,PLACED_AT,AMOUNT,QUANTITY,NOTE\r\n"
                            "1,1,2024-03-01 09:00:00.0000,3.1415,2,order note 1\r\n",
                            0),
              0u)
        << csv.Out.substr(0, 200);
    EXPECT_NE(csv.Out.find("\r\n3,3,2024-03-01 11:00:00.0000,9.4245,4,\r\n"), std::string::npos); // NULL note
    // The counts add up: 300 records seen = 288 rows written + 12 deleted. The report goes to
    // standard error so it never mixes with the rows.
    EXPECT_EQ(csv.Err,
              "relation 129 ORDERS: 300 records seen, 288 rows written, 12 deleted, 0 never committed, "
              "0 problems\n");
    // Naming the relation by id 129 must give byte-for-byte the same output as by name.
    EXPECT_EQ(Cli({"extract", sample, "129"}).Out, csv.Out);

    const TResult text = Cli({"extract", "--format", "text", sample, "ORDERS"});
    // The text format separates fields with semicolons, ends every field with one, and keeps CRLF.
    EXPECT_EQ(text.Out.rfind("1;1;2024-03-01 09:00:00.0000;3.1415;2;order note 1;\r\n", 0), 0u);

    // A blob's text in a quoted field; every version, with where each came from.
    const TResult docs = Cli({"extract", sample, "DOCUMENTS"});
    // The blob's text contains a comma, so the field is quoted.
    EXPECT_NE(docs.Out.find("\r\n2,Short,\"A second, shorter text.\"\r\n"), std::string::npos) << docs.Out;
    // With --blobs id, the cell holds the blob's id instead of its text; only its leading "82:" is
    // checked.
    EXPECT_NE(Cli({"extract", "--blobs", "id", sample, "DOCUMENTS"}).Out.find("\r\n2,Short,82:"),
              std::string::npos);
    const TResult all = Cli({"extract", "--versions", "all", "--provenance", sample, "ORDERS"});
    EXPECT_EQ(all.Out.rfind(
                  "ID,CUSTOMER_ID,PLACED_AT,AMOUNT,QUANTITY,NOTE,PAGE,SLOT,TRANSACTION,STATE,KIND\r\n", 0),
              0u);
    // The header, 300 rows, and the version each of the 12 deletions left behind it.
    EXPECT_EQ(std::count(all.Out.begin(), all.Out.end(), '\n'), 1 + 300 + 12);
    EXPECT_NE(all.Out.find(",,,,,,"), std::string::npos); // a deleted row's values are NULL
    EXPECT_NE(all.Out.find(",committed,deleted\r\n"), std::string::npos);

    const TResult sql = Cli({"extract", "--format", "sql", sample, "CUSTOMERS"});
    EXPECT_NE(sql.Out.find("CREATE TABLE \"CUSTOMERS\" (\n  \"ID\" INTEGER NOT NULL,"), std::string::npos)
        << sql.Out;
    // SQL output marks string literals _UTF8 and keeps CHAR values padded to their column width.
    EXPECT_NE(
        sql.Out.find(
            "VALUES (1, _UTF8 'Customer 1', _UTF8 'Tartu               ', 12.50, 0.1, '2020-01-02', 1);"),
        std::string::npos)
        << sql.Out.substr(0, 600);

    const TResult none = Cli({"extract", sample, "NO_SUCH_TABLE"});
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.Err, "No relation is named NO_SUCH_TABLE.\n");
    // An id with no relation formats gets this message instead of the "No relation is named" one.
    EXPECT_EQ(Cli({"extract", sample, "999"}).Err, "Some troubles with extracting - no formats found.\n");
    EXPECT_EQ(Cli({"extract", sample}).Status, 2);
    EXPECT_EQ(Cli({"extract", "--format", "xml", sample, "ORDERS"}).Status, 2);
    // From "128\t" on, the relations list names exactly the sample's three user tables.
    EXPECT_EQ(Cli({"relations", sample}).Out.substr(Cli({"relations", sample}).Out.find("128\t")),
              "128\tCUSTOMERS\n129\tORDERS\n130\tDOCUMENTS\n");
}

// info names each version; a version whose layouts are not known shows its pages undecoded and
// says so; Firebird 4 and 5 files may have 32 KiB pages.
TEST(CliVersions, InfoNamesTheVersionAndUnknownLayoutsSaySo) {
    struct Case {
        uint16_t Word, Minor;
        int PageSize;
        const char* Line;
    } cases[] = {
        {10, 1, 1024, "ODS version: 10 (ODS 10.1)"},
        {0x800B, 2, 4096, "ODS version: 32779 (Firebird ODS 11.2)"},
        {0x800D, 1, 32768, "ODS version: 32781 (Firebird ODS 13.1)"},
        {20, 0, 4096, "ODS version: 20 (InterBase ODS 20.0)"},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        TDbBuilder b(c.PageSize, c.Word);
        // The minor version goes to offset 64 for Firebird words of 12 and above, otherwise to 62.
        // For example, 0x800D has the low part 13 and uses 64, 0x800B uses 62, and 20 lacks the
        // 0x8000 bit and uses 62.
        b.Put16(0, c.Word & 0x8000 && (c.Word & 0x7FFF) >= 12 ? 64 : 62, c.Minor);
        b.Data(1, 128, 0, {test::TRecordSpec{test::Pack({1, 2, 3})}});
        const std::string path = b.Write(dir.File("v.fdb"));
        const TResult info = Cli({"info", path});
        ASSERT_EQ(info.Status, 0) << info.Err;
        EXPECT_NE(info.Out.find(std::string(c.Line) + "\nPages: 2\n"), std::string::npos) << info.Out;
        EXPECT_NE(info.Out.find("Page size: " + std::to_string(c.PageSize) + "\n"), std::string::npos);
        const TResult data = Cli({"page", path, "1"});
        ASSERT_EQ(data.Status, 0) << data.Err;
        // Only InterBase ODS 20.0 has layouts this program does not know: its data page gets the
        // Note line and no Slots grid, while every other case is decoded.
        const bool unknown = c.Word == 20;
        EXPECT_EQ(data.Out.find(
                      "Note\tThe page layouts of InterBase ODS 20.0 are not known to this program: the page "
                      "is shown undecoded.\n") != std::string::npos,
                  unknown)
            << data.Out;
        EXPECT_EQ(data.Out.find("## Slots") != std::string::npos, !unknown);
    }
    // Firebird 3 has no 32 KiB pages: such a header is not trusted without --page-size.
    TTempDir dir;
    // A 32 KiB page size with the Firebird ODS 12 word is refused without --page-size, even though
    // the same size passes for ODS 13.1 above.
    TDbBuilder b(32768, 0x800C);
    b.Page(1);
    const std::string written = b.Write(dir.File("fb3.fdb"));
    EXPECT_EQ(Cli({"info", written}).Status, 1);
    EXPECT_EQ(Cli({"info", "--page-size", "32768", written}).Status, 0);
}

#include "support/RealFiles.h"

// Every page of the oldest and the newest real database, in the page command's format: fields as
// "Label<TAB>Value", each grid as its "## name" line, its captions and rows of as many cells.
TEST(CliRealFiles, EveryPagePrintsFieldsAndWholeGrids) {
    MORVANE_NEEDS_REAL_FILES();
    for (const char* name : {"ods10_activity_8k.fdb", "ods131_fbtest50_8k.fdb"}) {
        const test::TRealFile* file = nullptr;
        // The catalogue entry gives the file's page count, so every page is printed.
        for (const test::TRealFile& f : test::RealFiles())
            if (std::string(f.Name) == name) file = &f;
        ASSERT_NE(file, nullptr);
        const std::string path = test::RealFile(name);
        int grids = 0;
        for (int page = 0; page < file->Pages; ++page) {
            const TResult r = Cli({"page", path, std::to_string(page)});
            ASSERT_EQ(r.Status, 0) << name << " page " << page << ": " << r.Err;
            std::istringstream in(r.Out);
            std::string line;
            size_t columns = 0;
            bool captions = false;
            // Before any grid, every line must be a two-cell field. After a "##" line, the next
            // line is the captions and sets the cell count that each following row must have,
            // until the next title.
            while (std::getline(in, line)) {
                const size_t cells = static_cast<size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
                if (line.rfind("## ", 0) == 0) {
                    ++grids;
                    captions = true;
                } else if (captions) {
                    columns = cells;
                    captions = false;
                } else if (columns) {
                    ASSERT_EQ(cells, columns) << name << " page " << page << ": " << line;
                } else {
                    ASSERT_EQ(cells, 2u) << name << " page " << page << ": " << line;
                }
            }
        }
        // More grids than half the pages shows that most pages print at least one grid and are not
        // reduced to plain fields.
        EXPECT_GT(grids, file->Pages / 2) << name;
    }
}

// check: nothing found exits 0; findings are printed, one line or one JSON object each, and exit 1;
// a wrong command line exits 2.
TEST(CliCheck, ExitStatusTellsWhetherSomethingWasFound) {
    const std::string sample = MORVANE_SOURCE_DIR "/samples/sample.fdb";
    // A sound file exits 0 with nothing on standard output, and only the "nothing found" note goes
    // to standard error.
    const TResult clean = Cli({"check", sample});
    EXPECT_EQ(clean.Status, 0) << clean.Err;
    EXPECT_EQ(clean.Out, "");
    EXPECT_NE(clean.Err.find("nothing found"), std::string::npos) << clean.Err;

    TTempDir dir;
    const std::string copy = dir.File("damaged.fdb");
    std::filesystem::copy_file(sample, copy);
    // The copy has its first data page marked free in the page inventory, and the helper returns
    // that page's number for the expected finding.
    const int64_t dataPage = test::MarkFirstDataPageFree(copy);
    const TResult damaged = Cli({"check", copy});
    EXPECT_EQ(damaged.Status, 1);
    // Each finding is one tab-separated line: page, severity, area and message.
    EXPECT_EQ(damaged.Out,
              std::to_string(dataPage) +
                  "\terror\tinventory\tit is in use as a data page, but the page inventory marks it free\n");
    // --json prints the same finding as an object with the page, severity and area keys in this
    // order.
    const TResult json = Cli({"check", "--json", copy});
    EXPECT_EQ(json.Status, 1);
    EXPECT_NE(json.Out.find("{\"page\": " + std::to_string(dataPage) +
                            ", \"severity\": \"error\", \"area\": \"inventory\""),
              std::string::npos)
        << json.Out;
    // check takes exactly one file; giving two is a wrong command line.
    EXPECT_EQ(Cli({"check", copy, copy}).Status, 2);
}
