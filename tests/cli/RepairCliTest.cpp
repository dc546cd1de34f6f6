// The repair commands of the command line on small built files and on databases the engine made:
// what each writes, that a dry run writes nothing, that a journal is kept only when asked for and
// that undo puts every byte back, and that undo refuses a damaged journal or a database that
// changed since, touching nothing.
#include "cli/Commands.h"
#include "records/Extractor.h"
#include "repair/Journal.h"
#include "support/CliRun.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace morvane;
using test::Bytes;
using test::ReadFileBytes;
using test::TDbBuilder;
using test::TTempDir;

namespace {

using test::Cli;
using test::TResult;

// Truncates and rewrites the whole file, so a test can swap in a damaged journal or database
// before the command runs.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The set of file names in the directory, compared before and after to prove that no journal or
// stray file was created.
std::set<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Little-endian 32-bit read, the byte order the pointer vector and the page sequence fields are
// checked in.
uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The bytes of one page of a given size; the file must already hold that page.
Bytes PageOf(const Bytes& file, int page, int size = 1024) {
    return Bytes(file.begin() + page * size, file.begin() + (page + 1) * size);
}

constexpr uint16_t kOds10 = 10;
constexpr uint16_t kOds12 = 0x800C;

// 0 header, 1 page inventory (pages 0 to 9 allocated), 2 pointer page of relation 128 (sequence
// pointerSequence, listing page 4 alone), 3 index root, 4 to 6 data pages of relation 128 with
// the sequences given, 7 a data page of relation 129, 8 transaction inventory, 9 empty.
std::string BuildFile(const std::string& path, uint16_t ods, std::array<int32_t, 3> sequences = {0, 2, 1},
                      int32_t pointerSequence = 0) {
    TDbBuilder b(1024, ods);
    if (ods == kOds12) b.Put16(0, 64, 0);
    const int head = ods == kOds12 ? 28 : 20;
    b.Typed(1, 2);
    for (int i = head; i < 1024; ++i)
        b.Page(1)[static_cast<size_t>(i)] = 0xFF;
    b.Page(1)[static_cast<size_t>(head)] = 0x00;
    b.Page(1)[static_cast<size_t>(head + 1)] = 0xFC;
    // Pointer page layout as the tests read it back: sequence at offset 16, slot count at 24,
    // relation at 26, then 4-byte slots from 32; here one slot lists page 4.
    b.Typed(2, 4)
        .Put32(2, 16, static_cast<uint32_t>(pointerSequence))
        .Put16(2, 24, 1)
        .Put16(2, 26, 128)
        .Put32(2, 32, 4);
    b.IndexRoot(3, 128);
    for (int i = 0; i < 3; ++i)
        b.Data(4 + i, 128, sequences[static_cast<size_t>(i)], {});
    b.Data(7, 129, 0, {}).Typed(8, 3).Typed(9, 0);
    // A distinct byte on each page makes every page differ from every other, so a copied page can
    // be told from the page it replaced.
    for (int p = 0; p < 10; ++p)
        b.Page(p)[1000] = static_cast<uint8_t>(0xA0 + p);
    return b.Write(path);
}

class RepairCli : public testing::Test {
  protected:
    // Each test starts from a fresh ODS 10 file in its own temporary directory.
    void SetUp() override { Path = BuildFile(Dir.File("db.fdb"), kOds10); }
    // Runs a command that must succeed.
    std::string Run(std::vector<std::string> args) {
        const TResult r = Cli(args);
        EXPECT_EQ(r.Status, 0) << testing::PrintToString(args) << r.Err;
        return r.Out;
    }
    TTempDir Dir;
    std::string Path;
};

} // namespace

TEST(Crc64, IsTheXzChecksum) {
    const std::string check = "123456789";
    EXPECT_EQ(repair::Crc64(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0x995DC9BBDF1939FAULL);
    // Continued over two pieces it is the checksum of the whole.
    const auto* p = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(repair::Crc64(p + 4, 5, repair::Crc64(p, 4)), 0x995DC9BBDF1939FAULL);
}

// Every repair: the dry run prints the changes and writes nothing (no journal either); the repair
// prints the same changes and writes them; undo puts the file back byte for byte.
TEST_F(RepairCli, EachRepairDryRunWriteAndUndo) {
    // Args go between the command name and FILE, After goes after FILE; Changed lists which of
    // pages 0 to 9 must differ after the write, and SizeAfter is the file length then.
    struct Case {
        std::vector<std::string> Args; // between the command and FILE, then after FILE
        std::vector<std::string> After;
        std::string Report; // the lines before the totals
        std::vector<int> Changed;
        size_t SizeAfter;
    } cases[] = {
        {{"copy-page"},
         {"9", "5"},
         "", // checked below
         {5},
         10 * 1024},
        {{"copy-page"}, {"9", "12"}, "", {}, 13 * 1024},
        {{"set-allocated"},
         {"9", "no"},
         "page 1: 1 byte changes\n  offset 21: FC -> FE\n"
         "Page 9 is marked allocated on page inventory page 1 (byte 21, bit 1) and becomes free.\n",
         {1},
         10 * 1024},
        {{"set-allocated"},
         {"12", "yes"},
         "page 1: 1 byte changes\n  offset 21: FC -> EC\n"
         "Page 12 is marked free on page inventory page 1 (byte 21, bit 4) and becomes allocated.\n",
         {1},
         10 * 1024},
        {{"rebuild-pointer-page"},
         {"2"},
         "page 2: 3 bytes change\n  offset 24: 01 -> 03\n  offset 36: 00 -> 06\n  offset 40: 00 -> 05\n"
         "Pointer page 2 (relation 128, sequence 0) lists the data pages of sequences 0 to 232: 3 found, 3 "
         "slots.\n",
         {2},
         10 * 1024},
    };
    // Each case starts from the original bytes, because the previous case's undo restored them.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args) + testing::PrintToString(c.After));
        const Bytes original = ReadFileBytes(Path);
        const std::set<std::string> files = Names(Dir.Path());
        // Builds the command line with the given options placed ahead of FILE.
        auto args = [&](std::vector<std::string> options) {
            std::vector<std::string> a = c.Args;
            a.insert(a.end(), options.begin(), options.end());
            a.push_back(Path);
            a.insert(a.end(), c.After.begin(), c.After.end());
            return a;
        };
        const std::string journal = Dir.File("repair.journal");

        // The dry run is given a journal too, to prove that a dry run never creates one.
        const std::string dry = Run(args({"--dry-run", "--journal", journal}));
        EXPECT_EQ(ReadFileBytes(Path), original);
        EXPECT_EQ(Names(Dir.Path()), files) << "a dry run writes no journal";
        EXPECT_NE(dry.find("Dry run: nothing was written.\n"), std::string::npos) << dry;
        if (!c.Report.empty()) {
            EXPECT_EQ(dry.substr(0, c.Report.size()), c.Report);
        }

        const std::string done = Run(args({"--journal", journal}));
        // The same changes as the dry run listed.
        EXPECT_EQ(done.substr(0, done.find("Written.")), dry.substr(0, dry.find("Dry run")));
        const Bytes after = ReadFileBytes(Path);
        ASSERT_EQ(after.size(), c.SizeAfter);
        // Only pages 0 to 9 are compared, so pages added past the end never count as changed.
        for (int p = 0; p < 10; ++p) {
            const bool changed = std::count(c.Changed.begin(), c.Changed.end(), p) != 0;
            EXPECT_EQ(PageOf(after, p) != PageOf(original, p), changed) << "page " << p;
        }

        const Bytes repaired = ReadFileBytes(Path);
        const std::string undoDry = Run({"undo", "--dry-run", journal});
        EXPECT_EQ(ReadFileBytes(Path), repaired);
        EXPECT_NE(undoDry.find("Dry run: nothing was changed."), std::string::npos) << undoDry;
        Run({"undo", journal});
        EXPECT_EQ(ReadFileBytes(Path), original) << "undo puts back every byte and the file's size";
        // Once the journal has been undone, running undo on it again reports that there is nothing
        // left to undo.
        EXPECT_NE(Run({"undo", journal}).find("Nothing to undo."), std::string::npos);
        // Removed so that the next case starts a new journal instead of appending to this one.
        std::filesystem::remove(journal);
    }
}

TEST_F(RepairCli, CopyPageOverPagesAndPastTheEnd) {
    const Bytes original = ReadFileBytes(Path);
    // Pages 10 and 11 fall between the old end of the file and page 12, so they are reported as
    // zeros and the file grows by three pages.
    EXPECT_EQ(Run({"copy-page", "--dry-run", Path, "9", "12"}),
              "Pages 10 to 11, between the end of the file and the first page added, read as zeros.\n"
              "Page 12 is added past the end of the file as a copy of page 9 (1024 bytes).\n"
              "The file grows from 10240 to 13312 bytes.\n"
              "1 page is added.\n"
              "Dry run: nothing was written.\n");
    // Page 9 over 8 to 10: page 9 itself is left alone, page 10 is added.
    const std::string out = Run({"copy-page", Path, "9", "8-10"});
    EXPECT_NE(out.find("Page 9 already holds the bytes of page 9 and is not written."), std::string::npos)
        << out;
    const Bytes after = ReadFileBytes(Path);
    // The range 8-10 leaves page 9 alone and adds page 10, so the file ends at 11 pages.
    ASSERT_EQ(after.size(), 11u * 1024);
    EXPECT_EQ(PageOf(after, 8), PageOf(original, 9));
    EXPECT_EQ(PageOf(after, 10), PageOf(original, 9));
    // Pages 0 to 7 lie outside the target range and must come through byte for byte.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 8 * 1024),
              Bytes(original.begin(), original.begin() + 8 * 1024));
    // Nothing left to change: nothing is written.
    EXPECT_EQ(Run({"copy-page", Path, "9", "10"}), "Page 10 already holds the bytes of page 9 and is not "
                                                   "written.\nNothing to change; nothing was written.\n");
}

TEST_F(RepairCli, SetAllocatedFindsTheBitByTheVersionsInventoryHead) {
    struct Case {
        uint16_t Ods;
        int Head;
    } cases[] = {{kOds10, 20}, {kOds12, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ods);
        // Rebuilds the file at Path in this case's version, overwriting the fixture's file.
        BuildFile(Path, c.Ods);
        const Bytes original = ReadFileBytes(Path);
        Run({"set-allocated", Path, "9", "no"});
        Bytes expected = original;
        // Setting page 9 free sets bit 1 of the byte after the version's inventory head.
        expected[1024 + c.Head + 1] |= 0x02;
        EXPECT_EQ(ReadFileBytes(Path), expected);
        Run({"set-allocated", Path, "9", "yes"});
        EXPECT_EQ(ReadFileBytes(Path), original);
        // Asking for a state that is already in place writes nothing and says so.
        const std::string again = Run({"set-allocated", Path, "9", "yes"});
        EXPECT_NE(again.find("already marked allocated"), std::string::npos) << again;
        // One inventory page covers 8 x (1024 - head) pages; the next one has no page to say it.
        const std::string past = std::to_string(8 * (1024 - c.Head));
        // Cli rather than Run, because exit status 1 is expected here.
        const TResult r = Cli({"set-allocated", Path, past, "yes"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find("No page inventory page covers page " + past), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFileBytes(Path), original);
    }
}

TEST_F(RepairCli, RebuildPointerPageListsItsShareAndRenumbers) {
    struct Case {
        const char* Name;
        uint16_t Ods;
        std::array<int32_t, 3> Sequences; // of pages 4, 5, 6
        int32_t PointerSequence;
        bool Renumber;
        std::vector<uint32_t> Vector; // slots as {slot, page}, all others 0
        size_t Slots;
        std::array<int32_t, 3> SequencesAfter;
    } cases[] = {
        {"in order", kOds10, {0, 2, 1}, 0, false, {0, 4, 1, 6, 2, 5}, 3, {0, 2, 1}},
        {"gaps stay as zeros", kOds10, {7, 3, 9}, 0, false, {3, 5, 7, 4, 9, 6}, 10, {7, 3, 9}},
        {"renumbered by sequence", kOds10, {7, 3, 9}, 0, true, {0, 5, 1, 4, 2, 6}, 3, {1, 0, 2}},
        {"two pages of one sequence, renumbered",
         kOds10,
         {0, 1, 1},
         0,
         true,
         {0, 4, 1, 5, 2, 6},
         3,
         {0, 1, 2}},
        // A pointer page holds 233 slots of 1 KiB pages up to ODS 11, 192 from ODS 12 on.
        {"second share, ODS 10", kOds10, {0, 193, 234}, 1, false, {1, 6}, 2, {0, 193, 234}},
        {"second share, ODS 12", kOds12, {0, 193, 234}, 1, false, {1, 5, 42, 6}, 43, {0, 193, 234}},
        {"no page in the share", kOds10, {0, 1, 2}, 1, false, {}, 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BuildFile(Path, c.Ods, c.Sequences, c.PointerSequence);
        const Bytes original = ReadFileBytes(Path);
        std::vector<std::string> args{"rebuild-pointer-page", Path, "2"};
        if (c.Renumber) args.push_back("--renumber");
        Run(args);
        const Bytes after = ReadFileBytes(Path);
        const Bytes pointer = PageOf(after, 2);
        // The slot count is the little-endian 16-bit value at offset 24 and must equal the
        // vector's length.
        EXPECT_EQ(pointer[24] | pointer[25] << 8, int(c.Slots)) << "the count follows the vector";
        std::vector<uint32_t> expected(c.Slots, 0);
        for (size_t i = 0; i < c.Vector.size(); i += 2)
            expected[c.Vector[i]] = c.Vector[i + 1];
        for (size_t i = 0; i < c.Slots; ++i)
            EXPECT_EQ(U32(pointer, 32 + 4 * i), expected[i]) << "slot " << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(int32_t(U32(PageOf(after, 4 + i), 16)), c.SequencesAfter[size_t(i)])
                << "page " << 4 + i;
        // Nothing else: the header fields, the other pages.
        const Bytes before = PageOf(original, 2);
        // Bytes 0 to 23, which include the sequence at 16, must stay as they were.
        EXPECT_EQ(Bytes(pointer.begin(), pointer.begin() + 24), Bytes(before.begin(), before.begin() + 24));
        // Pages 4 to 6 are left out because renumbering rewrites their sequences.
        for (int p : {0, 1, 3, 7, 8, 9})
            EXPECT_EQ(PageOf(after, p), PageOf(original, p)) << "page " << p;
    }
}

TEST_F(RepairCli, RebuildRefusesWhatItCannotDoAndWritesNothing) {
    struct Case {
        std::array<int32_t, 3> Sequences;
        int32_t PointerSequence;
        std::string Page;
        std::string Error;
    } cases[] = {
        {{0, 1, 1}, 0, "2", "Data pages 5 and 6 both carry sequence 1"}, // --renumber mends it: below
        {{0, 1, 2}, -1, "2", "sequence -1 is negative"},
        {{0, 1, 2}, 0, "4", "Page 4 is a Data page, not a pointer page"},
        {{0, 1, 2}, 0, "10", "Page 10 is not in the file"},
    };
    for (const Case& c : cases) {
        BuildFile(Path, kOds10, c.Sequences, c.PointerSequence);
        const Bytes original = ReadFileBytes(Path);
        // Each case is tried both with and without --renumber.
        for (const char* renumber : {"", "--renumber"}) {
            // The duplicate-sequence case is skipped with --renumber, which mends that duplicate.
            if (*renumber && c.Sequences[1] == c.Sequences[2]) continue;
            std::vector<std::string> args{"rebuild-pointer-page", Path, c.Page};
            if (*renumber) args.push_back(renumber);
            const TResult r = Cli(args);
            EXPECT_EQ(r.Status, 1) << c.Error;
            EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
            EXPECT_EQ(ReadFileBytes(Path), original) << c.Error << " " << renumber;
        }
    }
}

TEST_F(RepairCli, WithoutAJournalNothingIsWrittenBesideTheDatabase) {
    const std::set<std::string> files = Names(Dir.Path());
    Run({"copy-page", Path, "9", "5-6"});
    Run({"set-allocated", Path, "9", "no"});
    Run({"rebuild-pointer-page", Path, "2"});
    // Even growing the file past its end leaves nothing beside the database when no journal is
    // named.
    Run({"copy-page", Path, "9", "14"});
    EXPECT_EQ(Names(Dir.Path()), files);
}

TEST_F(RepairCli, OneJournalOverSeveralRepairsUndoesThemAll) {
    const Bytes original = ReadFileBytes(Path);
    const std::string journal = Dir.File("j");
    Run({"set-allocated", "--journal", journal, Path, "9", "no"});
    Run({"copy-page", "--journal", journal, Path, "9", "1"}); // the same page again: its first old bytes stay
    // Page 11 lies past the end, so the file grows by two pages; undo must also shrink it back to
    // its first size.
    Run({"copy-page", "--journal", journal, Path, "3", "11"});
    Run({"rebuild-pointer-page", "--journal", journal, Path, "2"});
    ASSERT_NE(ReadFileBytes(Path), original);
    Run({"undo", journal});
    EXPECT_EQ(ReadFileBytes(Path), original);
}

TEST_F(RepairCli, AJournalThatCannotBeKeptStopsTheWrite) {
    const Bytes original = ReadFileBytes(Path);
    struct Case {
        std::string Journal;
        std::string Error;
    } cases[] = {
        {Dir.File("no/such/dir/j"), "could not be kept in the journal"},
        {Dir.File("notes.txt"), "is not a journal of page writes"}, // an existing file of another kind
    };
    // The notes file must exist before the loop, so that the second case meets a file that is not
    // a journal.
    std::ofstream(Dir.File("notes.txt")) << "my notes\n";
    for (const Case& c : cases) {
        const TResult r = Cli({"copy-page", "--journal", c.Journal, Path, "9", "5"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("the page was not written"), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFileBytes(Path), original);
    }
    // A file that is refused as a journal is never overwritten.
    EXPECT_EQ(ReadFileBytes(Dir.File("notes.txt")), Bytes({'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'}));
}

// A journal whose database changed since: appending to it would leave a journal that can no longer
// undo, so the repair is refused before it writes.
TEST_F(RepairCli, AJournalOfADatabaseChangedSinceIsNotAppendedTo) {
    const std::string journal = Dir.File("j");
    Run({"copy-page", "--journal", journal, Path, "9", "5"});
    Bytes changed = ReadFileBytes(Path);
    // One bit of page 5 changes after the journal recorded that page.
    changed[5 * 1024 + 100] ^= 1;
    WriteBytes(Path, changed);
    const Bytes journalBytes = ReadFileBytes(journal);
    // This repair writes only page 1, yet it is refused on page 5: before appending, every page
    // the journal holds is compared with the database.
    const TResult r = Cli({"set-allocated", "--journal", journal, Path, "9", "no"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Page 5 of the database"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFileBytes(Path), changed);
    EXPECT_EQ(ReadFileBytes(journal), journalBytes);
}

TEST_F(RepairCli, UndoRefusesADamagedJournalOrAChangedDatabaseAndTouchesNothing) {
    // Of the same size, but its page inventory page is not this one's.
    const std::string otherDb = BuildFile(Dir.File("other.fdb"), kOds12);
    const Bytes original = ReadFileBytes(Path);
    const std::string journal = Dir.File("j");
    // The journal holds page 1 and then page 11, with page 10 as the zero gap between them.
    Run({"set-allocated", "--journal", journal, Path, "9", "no"});
    Run({"copy-page", "--journal", journal, Path, "9", "11"});
    const Bytes repaired = ReadFileBytes(Path);
    const Bytes good = ReadFileBytes(journal);
    const std::string name = repair::CanonicalName(Path);
    // The header's length depends on the canonical name, and the first record starts right after
    // it.
    const size_t headerSize = 28 + name.size() + 8;
    const size_t firstRecord = headerSize;

    struct Case {
        const char* What;
        std::function<void(Bytes& journal, Bytes& db)> Damage;
        std::string Error;
    } cases[] = {
        {"cut inside the header", [](Bytes& j, Bytes&) { j.resize(20); },
         "cut short: it ends inside its header"},
        {"cut inside a record", [&](Bytes& j, Bytes&) { j.resize(firstRecord + 10); },
         "ends inside a record"},
        {"the last byte gone", [](Bytes& j, Bytes&) { j.pop_back(); }, "ends inside a record"},
        {"an old byte flipped", [&](Bytes& j, Bytes&) { j[firstRecord + 28 + 500] ^= 0x10; },
         "fails its checksum"},
        {"the header flipped", [&](Bytes& j, Bytes&) { j[30] ^= 0x01; }, "header fails its checksum"},
        {"no journal",
         [](Bytes& j, Bytes&) {
             j.assign({'h', 'e', 'l', 'l', 'o'});
         },
         "is not a journal"},
        {"a record's page number past any file", [&](Bytes& j, Bytes&) { j[firstRecord + 15] = 0x7F; },
         "a page number no file can hold"},
        {"a page changed since", [](Bytes&, Bytes& db) { db[1024 + 500] ^= 1; }, "Page 1 of the database"},
        {"the gap written since", [](Bytes&, Bytes& db) { db[10 * 1024 + 7] = 1; },
         "Page 10 of the database"},
        {"grown since", [](Bytes&, Bytes& db) { db.resize(db.size() + 1024); }, "has grown to 13312 bytes"},
        {"cut since", [](Bytes&, Bytes& db) { db.resize(9 * 1024); }, "less than the 10240 bytes"},
        {"replaced by another database", [&](Bytes&, Bytes& db) { db = ReadFileBytes(otherDb); },
         "Page 1 of the database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case damages fresh copies of the good journal and of the repaired file.
        Bytes j = good, db = repaired;
        c.Damage(j, db);
        WriteBytes(journal, j);
        WriteBytes(Path, db);
        // Both the dry run and the real undo must refuse with the same reason, leaving both files
        // exactly as written.
        for (const char* dry : {"--dry-run", ""}) {
            std::vector<std::string> args{"undo", journal};
            if (*dry) args.push_back(dry);
            const TResult r = Cli(args);
            EXPECT_EQ(r.Status, 1);
            EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
            EXPECT_EQ(ReadFileBytes(Path), db);
            EXPECT_EQ(ReadFileBytes(journal), j);
        }
    }

    // A journal that names another database: that database's pages are not the ones it kept.
    Bytes other = repair::TJournalFile::Header(repair::CanonicalName(otherDb), 1024, 10 * 1024);
    // The records follow the header, so only the header is swapped.
    other.insert(other.end(), good.begin() + static_cast<long>(headerSize), good.end());
    WriteBytes(journal, other);
    WriteBytes(Path, repaired);
    const Bytes otherBytes = ReadFileBytes(otherDb);
    TResult r = Cli({"undo", journal});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Page 1 of the database " + repair::CanonicalName(otherDb)), std::string::npos)
        << r.Err;
    // The database the journal names is not touched, and neither is this one.
    EXPECT_EQ(ReadFileBytes(otherDb), otherBytes);
    EXPECT_EQ(ReadFileBytes(Path), repaired);

    // The good journal still undoes.
    WriteBytes(journal, good);
    Run({"undo", journal});
    EXPECT_EQ(ReadFileBytes(Path), original);
}

// Usage errors exit with status 2, apart from failures of a repair itself, which exit with 1.
TEST_F(RepairCli, UsageErrors) {
    struct Case {
        std::vector<std::string> Args;
        std::string ErrPart;
    } cases[] = {
        {{"copy-page", Path, "9"}, "copy-page takes a FILE, a SOURCE page and a TARGET"},
        {{"copy-page", Path, "9", "7-5"}, "TARGET must be a page N or a range A-B with A <= B"},
        {{"copy-page", Path, "9", "-5"}, "TARGET must be"},
        {{"copy-page", Path, "9", "5-"}, "TARGET must be"},
        {{"copy-page", Path, "x", "5"}, "SOURCE: 'x' is not a valid integer value"},
        {{"set-allocated", Path, "9", "maybe"}, "yes or no"},
        {{"set-allocated", Path, "-9", "no"}, "PAGE must not be negative"},
        {{"rebuild-pointer-page", Path}, "takes a FILE and a pointer PAGE"},
        {{"copy-page", "--renumber", Path, "9", "5"}, "--renumber belongs to rebuild-pointer-page"},
        {{"undo", "--journal", "x", "j"}, "undo takes only --dry-run"},
        {{"undo", "a", "b"}, "undo takes one JOURNAL"},
        {{"copy-page", "--journal", Path, Path, "9", "5"}, "the journal must be a file of its own"},
        {{"copy-page", "--frob", Path, "9", "5"}, "unknown option --frob"},
        {{"copy-page", Path, "9", "5", "--journal"}, "--journal needs a value"},
    };
    const Bytes original = ReadFileBytes(Path);
    for (const Case& c : cases) {
        const TResult r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2) << testing::PrintToString(c.Args);
        EXPECT_NE(r.Err.find(c.ErrPart), std::string::npos) << r.Err;
    }
    // None of the malformed command lines wrote to the database.
    EXPECT_EQ(ReadFileBytes(Path), original);
    EXPECT_NE(Cli({"--help"}).Out.find("rebuild-pointer-page"), std::string::npos);
}

// ------------------------------------------------------------------------ databases the engine made
namespace {

// Repairs on a database the engine wrote, to show that each result is a file the engine reads
// back.
class EngineRepair : public testing::Test {
  protected:
    // The engine builds the database once for the suite; when its tools are missing nothing is
    // made, and every test skips in SetUp.
    static void SetUpTestSuite() {
        if (!test::EngineAvailable()) return;
        Dir = new TTempDir();
        Made = Dir->File("made.fdb");
        std::ostringstream s;
        s << "CREATE DATABASE '" << Made << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(200));\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 3000) DO BEGIN INSERT INTO T VALUES (:I, LPAD('', 150, 'x') || :I); I = I + 1; "
             "END\n"
          << "END^\nSET TERM ;^\nCOMMIT;\n";
        // isql's output is kept to explain a failure if the database was not made.
        Isql = test::RunIsql(s.str());
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    // Each test works on its own copy of the suite's database in its own directory and keeps the
    // copy's first bytes.
    void SetUp() override {
        if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
        ASSERT_TRUE(std::filesystem::exists(Made)) << Isql;
        Path = Local.File("db.fdb");
        std::filesystem::copy_file(Made, Path);
        Original = ReadFileBytes(Path);
    }
    // The first pointer page of T and the relation's id, read from the file (the engine would
    // write to it as it reads).
    std::pair<int64_t, int> PointerPageOfT() {
        // Stays -1 when the relation is not found, and is then returned with a page of -1.
        int relation = -1;
        {
            TBaseFile file;
            file.ReadOnly = true;
            TDatabaseRecords db(*file.Open(Path));
            relation = db.FindRelation("T").value_or(-1);
        }
        const Bytes file = ReadFileBytes(Path);
        // Looks for a page of type 4 whose relation at offset 26 is T and whose sequence at offset
        // 16 is 0, which is T's first pointer page.
        for (size_t p = 0; p < file.size() / 4096; ++p) {
            const uint8_t* page = file.data() + p * 4096;
            if (page[0] == 4 && (page[26] | page[27] << 8) == relation && U32(file, p * 4096 + 16) == 0)
                return {int64_t(p), relation};
        }
        return {-1, relation};
    }
    // T's rows as the engine counts them, in a copy: the engine writes to what it reads.
    std::vector<std::string> Count() {
        const std::string copy = Local.File("count.fdb");
        // Overwrites the previous count copy, so Count can be called more than once.
        std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
        return test::Tagged(test::RunIsqlOn(copy, "SELECT 'N=' || COUNT(*) FROM T;"), "N=");
    }

    // Shared by the whole suite and deleted in TearDownTestSuite.
    static TTempDir* Dir;
    static std::string Made, Isql;
    TTempDir Local;
    std::string Path;
    Bytes Original;
};
TTempDir* EngineRepair::Dir = nullptr;
std::string EngineRepair::Made, EngineRepair::Isql;

} // namespace

// Marking a data page free is damage the engine's own validation names; marking it allocated again
// gives back the very file the engine wrote.
TEST_F(EngineRepair, SetAllocatedMendsAFreedDataPage) {
    // Returns the number of the data page whose inventory bit was set to free.
    const int64_t page = test::MarkFirstDataPageFree(Path);
    const Bytes damaged = ReadFileBytes(Path);
    ASSERT_NE(damaged, Original);
    const std::string journal = Local.File("j");
    EXPECT_EQ(Cli({"set-allocated", "--journal", journal, Path, std::to_string(page), "yes"}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Path), Original);
    EXPECT_EQ(Cli({"undo", journal}).Status, 0);
    // Undo brings back the damaged file, showing that the journal kept the exact bytes from before
    // the repair.
    EXPECT_EQ(ReadFileBytes(Path), damaged);
}

// A pointer page that lost slots (a zeroed slot and a count cut short) is rebuilt to the bytes the
// engine wrote, and the engine reads every row through it again.
TEST_F(EngineRepair, RebuildPointerPageGivesBackTheEnginesVector) {
    const auto [pointer, relation] = PointerPageOfT();
    ASSERT_GE(pointer, 0) << "relation " << relation;
    const size_t at = size_t(pointer) * 4096;
    // The little-endian slot count at offset 24 of T's pointer page; at least three slots are
    // needed so that slot 1 and a cut count make real damage.
    const uint16_t count = uint16_t(Original[at + 24] | Original[at + 25] << 8);
    ASSERT_GE(count, 3) << "T should fill several data pages";
    Bytes damaged = Original;
    for (int i = 0; i < 4; ++i)
        damaged[at + 32 + 4 + size_t(i)] = 0; // slot 1
    // The count is cut from its true value to 2.
    damaged[at + 24] = 2;
    damaged[at + 25] = 0;
    WriteBytes(Path, damaged);

    const TResult dry = Cli({"rebuild-pointer-page", "--dry-run", Path, std::to_string(pointer)});
    EXPECT_EQ(dry.Status, 0) << dry.Err;
    // The dry run left the damaged bytes in place.
    EXPECT_EQ(ReadFileBytes(Path), damaged);
    const std::string journal = Local.File("j");
    const TResult r = Cli({"rebuild-pointer-page", "--journal", journal, Path, std::to_string(pointer)});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFileBytes(Path), Original) << r.Out;
    EXPECT_EQ(Count(), std::vector<std::string>{"3000"});
    // Renumbering the engine's pages changes nothing: they are numbered 0, 1, 2 ... already.
    const TResult renumber = Cli({"rebuild-pointer-page", "--renumber", Path, std::to_string(pointer)});
    EXPECT_NE(renumber.Out.find("0 of them change"), std::string::npos) << renumber.Out;
    EXPECT_EQ(ReadFileBytes(Path), Original);

    EXPECT_EQ(Cli({"undo", journal}).Status, 0);
    EXPECT_EQ(ReadFileBytes(Path), damaged);
}

// A page copied over another and past the end, then undone: the engine's file comes back whole,
// and the engine reads it.
TEST_F(EngineRepair, CopyPageUndoneGivesBackTheEnginesFile) {
    const int64_t pages = int64_t(Original.size() / 4096);
    const std::string journal = Local.File("j");
    // Copies page 0 over the last two pages and four pages past the end: pages - 2 to pages + 3 is
    // six pages, four of them new.
    EXPECT_EQ(Cli({"copy-page", "--journal", journal, Path, "0",
                   std::to_string(pages - 2) + "-" + std::to_string(pages + 3)})
                  .Status,
              0);
    EXPECT_EQ(ReadFileBytes(Path).size(), Original.size() + 4 * 4096);
    EXPECT_EQ(Cli({"undo", journal}).Status, 0);
    // Undo also shrinks the file back by those four pages.
    EXPECT_EQ(ReadFileBytes(Path), Original);
    EXPECT_EQ(Count(), std::vector<std::string>{"3000"});
}
