// Databases in the forms the engine leaves them, made by the engine itself: in three files, locked
// for backup with the newer pages in a difference file, a shadow, a stray copy of a page. Each is
// read as the engine reads it, row for row, or the program says exactly what it cannot read.
#include "check/Check.h"
#include "core/FilePages.h"
#include "core/uBaseTools.h"
#include "records/Extractor.h"
#include "records/Structure.h"
#include "support/CliRun.h"
#include "support/DbBuilder.h"
#include "support/Encrypted.h"
#include "support/Engine.h"
#include "support/EngineRows.h"
#include "support/PageViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

const char* const kRows = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(40), B BLOB SUB_TYPE TEXT);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < %ROWS%) DO BEGIN
    INSERT INTO T VALUES (:I, 'row ' || :I, IIF(MOD(:I, 997) = 0, 'blob of row ' || :I, NULL));
    I = I + 1;
  END END^
SET TERM ;^
COMMIT;
)";

std::string Rows(int n) {
    std::string s = kRows;
    s.replace(s.find("%ROWS%"), 6, std::to_string(n));
    return s;
}

std::vector<test::TEngineColumn> Columns() {
    return {{"ID"}, {"S"}, {"B"}};
}

void PatchU16(const std::string& path, int64_t offset, uint16_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    f.seekp(offset);
    f.write(b, 2);
}

uint16_t U16At(const std::string& path, int64_t offset) {
    std::ifstream f(path, std::ios::binary);
    unsigned char b[2] = {};
    f.seekg(offset);
    f.read(reinterpret_cast<char*>(b), 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Every database the tests read, made once: the engine's work takes most of the suite's time.
class DatabaseForms : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test::EngineAvailable()) return;
        Dir = new test::TTempDir();
        const std::string multi = Dir->File("multi.fdb");
        Log += test::RunIsql("CREATE DATABASE '" + multi + "' USER 'SYSDBA' PAGE_SIZE 4096 FILE '" +
                             Dir->File("multi.fdb2") + "' STARTING AT PAGE 400 FILE '" + Dir->File("multi.fdb3") +
                             "' STARTING AT PAGE 800;\n" + Rows(30000));
        MultiRows = test::EngineRows(multi, "T", Columns());

        // Locked, then changed: 3,000 rows added and 2,500 updated after the lock.
        const std::string locked = Dir->File("locked.fdb");
        Log += test::RunIsql("CREATE DATABASE '" + locked + "' USER 'SYSDBA' PAGE_SIZE 4096;\n" + Rows(5000));
        BeforeLock = test::EngineRows(locked, "T", Columns());
        Log += test::RunCommand("nbackup -L '" + locked + "' -U SYSDBA");
        Log += test::RunIsqlOn(locked, R"(
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 5000; BEGIN
  WHILE (I < 8000) DO BEGIN INSERT INTO T (ID, S) VALUES (:I, 'new ' || :I); I = I + 1; END END^
SET TERM ;^
UPDATE T SET S = 'upd ' || ID WHERE MOD(ID, 3) = 0 AND ID < 7500;
COMMIT;
)");
        AfterLock = test::EngineRows(locked, "T", Columns());

        const std::string shadowed = Dir->File("shadowed.fdb");
        Log += test::RunIsql("CREATE DATABASE '" + shadowed + "' USER 'SYSDBA' PAGE_SIZE 8192;\n" + Rows(2000) +
                             "CREATE SHADOW 1 '" + Dir->File("shadowed.shd") + "';\nCOMMIT;\n");
        ShadowRows = test::EngineRows(shadowed, "T", Columns());
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
        ASSERT_TRUE(fs::exists(Dir->File("multi.fdb3"))) << Log;
        ASSERT_TRUE(fs::exists(Dir->File("locked.fdb.delta"))) << Log;
        ASSERT_TRUE(fs::exists(Dir->File("shadowed.shd"))) << Log;
        ASSERT_EQ(AfterLock.size(), 8000u) << Log;
    }

    // Copies of the named files into a folder of the test's own, under the names given.
    std::string CopyAs(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [from, to] : files)
            fs::copy_file(Dir->File(from), Own.File(to), fs::copy_options::overwrite_existing);
        return Own.File(files.front().second);
    }
    static std::vector<std::vector<std::string>> Ours(const std::string& path,
                                                      std::vector<std::string>* problems = nullptr) {
        return test::ExtractedRows(path, "T", problems);
    }
    static void ExpectRows(const std::string& path, const std::vector<std::vector<std::string>>& engine,
                           const std::string& what) {
        std::vector<std::string> problems;
        test::ExpectSameRows(Ours(path, &problems), engine, Columns(), {}, what);
        EXPECT_TRUE(problems.empty()) << what << ": " << problems.front();
    }
    static TCheckResult Check(const std::string& path) {
        TBaseFile file;
        file.ReadOnly = true;
        return CheckDatabase(*file.Open(path));
    }
    static std::string Listed(const TCheckResult& r) {
        std::string s;
        for (const TFinding& f : r.Findings)
            s += std::to_string(f.Page) + " " + f.Text + "\n";
        return s;
    }

    static inline test::TTempDir* Dir = nullptr;
    static inline std::string Log;
    static inline std::vector<std::vector<std::string>> MultiRows, BeforeLock, AfterLock, ShadowRows;
    test::TTempDir Own;
};

TEST_F(DatabaseForms, ThreeFilesReadAsOneDatabase) {
    const std::string path = Dir->File("multi.fdb");
    ASSERT_EQ(MultiRows.size(), 30000u);
    ExpectRows(path, MultiRows, "three files");
    const TCheckResult check = Check(path);
    EXPECT_TRUE(check.Findings.empty()) << Listed(check);

    const test::TResult info = test::Cli({"info", path});
    EXPECT_NE(info.Out.find("File 1: " + path + ", pages 0 to 399"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("File 2: " + Dir->File("multi.fdb2") + ", pages 400 to 799"), std::string::npos)
        << info.Out;
    EXPECT_NE(info.Out.find("File 3: " + Dir->File("multi.fdb3") + ", pages 800 on"), std::string::npos)
        << info.Out;

    // The page list says where each page lies; a page of the second file notes it.
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(path);
    ASSERT_GT(a.PageCount(), 800u);
    EXPECT_EQ(a.PageTable().Entry(399).Source, 0);
    EXPECT_EQ(a.PageTable().Entry(400).Source, 1);
    EXPECT_EQ(a.PageTable().Entry(800).Source, 2);
    EXPECT_EQ(a.Store().SourceName(1), "multi.fdb2");
    const TPageView view = DescribeFilePage(a, 450, nullptr);
    ASSERT_FALSE(view.Notes.empty());
    EXPECT_NE(view.Notes.front().find("file 2 of the database"), std::string::npos) << view.Notes.front();
    EXPECT_NE(view.Notes.front().find("at its page 51"), std::string::npos) << view.Notes.front();
}

// A file of the chain missing, renamed, or opened on its own: never read silently as a whole.
TEST_F(DatabaseForms, AMissingOrRenamedFileIsSaidAndCanBeNamed) {
    // A chain of its own, whose second file is then moved away from where its header says it is.
    const std::string path = Own.File("m.fdb"), second = Own.File("m.fdb2");
    test::RunIsql("CREATE DATABASE '" + path + "' USER 'SYSDBA' PAGE_SIZE 4096 FILE '" + second +
                  "' STARTING AT PAGE 250 FILE '" + Own.File("m.fdb3") + "' STARTING AT PAGE 300;\n" + Rows(8000));
    const auto engine = test::EngineRows(path, "T", Columns());
    ASSERT_EQ(engine.size(), 8000u);
    fs::rename(second, Own.File("kept"));

    std::vector<std::string> problems;
    const auto rows = Ours(path, &problems);
    EXPECT_LT(rows.size(), 8000u);
    ASSERT_FALSE(problems.empty()) << "rows on pages of a missing file were lost without a word";
    EXPECT_NE(problems.front().find("in file 2 of the database, which is missing"), std::string::npos)
        << problems.front();
    const test::TResult info = test::Cli({"info", path});
    EXPECT_NE(info.Out.find("File 2: " + second + ", pages 250 on: not found"), std::string::npos) << info.Out;
    const test::TResult extract = test::Cli({"extract", path, "T"});
    EXPECT_NE(extract.Err.find("File 2 of the database (" + second + ", pages from 250 on): not found"),
              std::string::npos)
        << extract.Err;
    EXPECT_EQ(extract.Err.find(" 0 problems"), std::string::npos) << extract.Err;
    const TCheckResult check = Check(path);
    EXPECT_TRUE(std::any_of(check.Findings.begin(), check.Findings.end(), [](const TFinding& f) {
        return f.Page == 250 && f.Area == std::string("files");
    })) << Listed(check);

    // Named where it is kept, the database reads whole again.
    const test::TResult named = test::Cli({"extract", "--file", "2=" + Own.File("kept"), path, "T"});
    EXPECT_EQ(named.Status, 0) << named.Err;
    EXPECT_NE(named.Err.find("8000 rows written"), std::string::npos) << named.Err;
    const test::TResult bad = test::Cli({"extract", "--file", "two=x", path, "T"});
    EXPECT_EQ(bad.Status, 2);

    // A second file opened alone says what it is and where the database starts.
    const test::TResult alone = test::Cli({"info", Dir->File("multi.fdb2")});
    EXPECT_NE(alone.Out.find("is file 2 of a database kept in several files, holding its pages from 400 on; "
                             "the database starts with '" +
                             Dir->File("multi.fdb") + "'"),
              std::string::npos)
        << alone.Out;
}

// Saves write to the file that holds the page, at its place there.
TEST_F(DatabaseForms, AWriteGoesToTheFileThatHoldsThePage) {
    const std::string copy = CopyAs({{"multi.fdb", "m.fdb"}, {"multi.fdb2", "multi.fdb2"}, {"multi.fdb3", "multi.fdb3"}});
    const std::string second = Own.File("multi.fdb2");
    const auto before = fs::file_size(copy);
    {
        TBaseFile file;
        TAnalyser* a = file.Open(copy);
        ASSERT_NE(a, nullptr);
        std::unique_ptr<TPageFile> page(file.GetPageBuffer(450));
        page->Data().Memory()[1000] ^= 0xFF;
        page->WritePage();
    }
    std::ifstream f(second, std::ios::binary);
    std::vector<char> bytes(4096);
    f.seekg(51 * 4096);
    f.read(bytes.data(), 4096);
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser* a = file.Open(copy);
    std::vector<uint8_t> page(4096);
    a->ReadPage(450, page.data());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), reinterpret_cast<const uint8_t*>(bytes.data())));
    EXPECT_EQ(fs::file_size(copy), before) << "the first file was written";

    // A journal keeps bytes by their place in one file: it refuses, and nothing is written.
    const auto firstBytes = test::ReadFileBytes(copy), secondBytes = test::ReadFileBytes(second);
    const test::TResult journaled =
        test::Cli({"copy-page", "--journal", Own.File("j"), copy, "450", "451"});
    EXPECT_EQ(journaled.Status, 1);
    EXPECT_NE(journaled.Err.find("A journal keeps the pages of a database in one file only"), std::string::npos)
        << journaled.Err;
    EXPECT_EQ(test::ReadFileBytes(copy), firstBytes);
    EXPECT_EQ(test::ReadFileBytes(second), secondBytes);
    // Without one, the repair writes page 451 where the second file keeps it.
    const test::TResult copied = test::Cli({"copy-page", copy, "450", "451"});
    ASSERT_EQ(copied.Status, 0) << copied.Err;
    const auto after = test::ReadFileBytes(second);
    EXPECT_TRUE(std::equal(after.begin() + 51 * 4096, after.begin() + 52 * 4096, after.begin() + 52 * 4096));
    EXPECT_EQ(test::ReadFileBytes(copy), firstBytes);
}

TEST_F(DatabaseForms, ALockedDatabaseIsReadWithItsDifferenceFile) {
    const std::string path = Dir->File("locked.fdb");
    ASSERT_EQ(U16At(path, 42) & 0x0C00, 0x0400);
    ExpectRows(path, AfterLock, "locked, with its delta");
    const TCheckResult check = Check(path);
    EXPECT_TRUE(check.Findings.empty()) << Listed(check);
    const test::TResult info = test::Cli({"info", path});
    EXPECT_NE(info.Out.find("Backup state: locked (stalled)"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("Difference file: " + path + ".delta, "), std::string::npos) << info.Out;

    // A page the delta holds reads newer than the main file's image, which --main shows.
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(path);
    int64_t inDelta = -1;
    for (size_t p = 1; p < a.PageTable().EntryCount() && inDelta < 0; ++p)
        if (a.PageTable().Entry(p).Source == TPageStore::kDeltaSource && a.PageTable().EntryType(p) == ptData)
            inDelta = static_cast<int64_t>(p);
    ASSERT_GE(inDelta, 0);
    const test::TResult now = test::Cli({"page", path, std::to_string(inDelta)});
    const test::TResult main = test::Cli({"page", "--main", path, std::to_string(inDelta)});
    EXPECT_EQ(now.Status, 0) << now.Err;
    EXPECT_EQ(main.Status, 0) << main.Err;
    EXPECT_NE(now.Out.find("Read from the difference file"), std::string::npos) << now.Out;
    EXPECT_NE(main.Out.find("The main file's image of the page"), std::string::npos) << main.Out;
    EXPECT_NE(now.Out, main.Out);
    const test::TResult pages = test::Cli({"pages", "--types", "5", path});
    EXPECT_NE(pages.Out.find(std::to_string(inDelta) + "\tData page\t"), std::string::npos);
    EXPECT_NE(pages.Out.find("\tdelta\n"), std::string::npos) << pages.Out.substr(0, 400);
}

// The start of a page alone, as the structure's walk reads data pages, is the start of the page
// read whole: from the file of the chain that holds it, from the delta over it, zeros past an end.
TEST_F(DatabaseForms, APagesStartReadsAsThePageDoesInEveryForm) {
    for (const char* name : {"multi.fdb", "locked.fdb"}) {
        TBaseFile file;
        file.ReadOnly = true;
        file.Lazy = true;
        TAnalyser& a = *file.Open(Dir->File(name));
        const TPageStore& store = a.Store();
        std::vector<uint8_t> whole(static_cast<size_t>(store.PageSize()));
        uint8_t start[24];
        int64_t fromDelta = 0;
        for (int64_t p = 0; p < store.PageCount() + 2; ++p) {
            store.ReadPage(p, whole.data());
            store.ReadPageStart(p, sizeof start, start);
            ASSERT_TRUE(std::equal(start, start + sizeof start, whole.begin())) << name << ", page " << p;
            fromDelta += store.Locate(p).Kind == TPageLocation::InDelta;
        }
        if (std::string(name) == "locked.fdb") {
            EXPECT_GT(fromDelta, 0);
        }
    }
}

// Without its delta the main file is the database as it was at the lock, and said to be; in merge
// state the delta is read over it; writes go where the engine would put them, or nowhere.
TEST_F(DatabaseForms, LockStatesWithoutTheDeltaAndInMerge) {
    const std::string alone = CopyAs({{"locked.fdb", "alone.fdb"}});
    const test::TResult extract = test::Cli({"extract", alone, "T"});
    EXPECT_NE(extract.Err.find("locked for backup (nbackup), but its difference file"), std::string::npos)
        << extract.Err;
    EXPECT_NE(extract.Err.find("as it was when the lock was taken"), std::string::npos) << extract.Err;
    ExpectRows(alone, BeforeLock, "locked, without its delta");

    const std::string merging = CopyAs({{"locked.fdb", "merging.fdb"}, {"locked.fdb.delta", "merging.fdb.delta"}});
    PatchU16(merging, 42, static_cast<uint16_t>((U16At(merging, 42) & ~0x0C00) | 0x0800));
    ExpectRows(merging, AfterLock, "merge state");
    TBaseFile file;
    TAnalyser& a = *file.Open(merging);
    std::unique_ptr<TPageFile> page(file.GetPageBuffer(5));
    try {
        page->WritePage();
        ADD_FAILURE() << "a write in merge state was let through";
    } catch (const EError& e) {
        EXPECT_NE(std::string(e.what()).find("being merged"), std::string::npos) << e.what();
    }
    (void)a;

    // Locked: a page the delta holds is written there; one it does not hold is refused.
    const std::string locked = CopyAs({{"locked.fdb", "w.fdb"}, {"locked.fdb.delta", "w.fdb.delta"}});
    const auto mainBefore = test::ReadFileBytes(locked);
    TBaseFile w;
    TAnalyser& la = *w.Open(locked);
    int64_t inDelta = -1, inMain = -1;
    for (size_t p = 1; p < la.PageTable().EntryCount(); ++p) {
        const bool delta = la.PageTable().Entry(p).Source == TPageStore::kDeltaSource;
        if (delta && inDelta < 0) inDelta = static_cast<int64_t>(p);
        if (!delta && inMain < 0 && la.PageTable().EntryType(p) == ptData) inMain = static_cast<int64_t>(p);
    }
    ASSERT_GE(inDelta, 0);
    ASSERT_GE(inMain, 0);
    std::unique_ptr<TPageFile> d(w.GetPageBuffer(inDelta));
    d->WritePage();
    std::unique_ptr<TPageFile> m(w.GetPageBuffer(inMain));
    EXPECT_THROW(m->WritePage(), EError);
    EXPECT_EQ(test::ReadFileBytes(locked), mainBefore) << "the locked main file was written";
}

TEST_F(DatabaseForms, AShadowIsNamedAndReadsLikeItsDatabase) {
    const std::string shadow = Dir->File("shadowed.shd");
    const test::TResult info = test::Cli({"info", shadow});
    EXPECT_NE(info.Out.find("is a shadow of the database '" + Dir->File("shadowed.fdb") + "'"), std::string::npos)
        << info.Out;
    ExpectRows(shadow, ShadowRows, "shadow");
}

// A copy of RDB$PAGES's data page on a free page is no part of the database: nothing reads it as
// RDB$PAGES's rows, and the check names that page alone.
TEST_F(DatabaseForms, AStrayCopyOfADataPageIsNotTheDatabases) {
    const std::string copy = CopyAs({{"shadowed.fdb", "stray.fdb"}});
    TBaseFile file;
    TAnalyser* a = file.Open(copy);
    ASSERT_NE(a, nullptr);
    int64_t pagesPage = -1;
    for (size_t p = 0; p < a->PageTable().EntryCount() && pagesPage < 0; ++p)
        if (a->PageTable().EntryType(p) == ptData && a->PageTable().Entry(p).Relation == 0)
            pagesPage = static_cast<int64_t>(p);
    ASSERT_GE(pagesPage, 0);
    const int64_t stray = static_cast<int64_t>(a->PageCount()) + 2;
    file.CopyPage(stray, pagesPage);
    file.Close(false);

    const TCheckResult check = Check(copy);
    ASSERT_EQ(check.Findings.size(), 1u) << Listed(check);
    EXPECT_EQ(check.Findings[0].Page, stray);
    EXPECT_NE(check.Findings[0].Text.find("stray copy"), std::string::npos) << check.Findings[0].Text;
    ExpectRows(copy, ShadowRows, "stray copy");
}

// ------------------------------------------------------------------------------------------------
// Databases the engine encrypted with the tests' own plugin, wholly and half-way.
class EncryptedDatabases : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test::EngineAvailable() || !test::CryptUnavailable().empty()) return;
        Dir = new test::TTempDir();
        const std::string plain = Dir->File("plain.fdb");
        Log += test::RunIsql("CREATE DATABASE '" + plain + "' USER 'SYSDBA' PAGE_SIZE 8192;\n" + Rows(6000));
        for (const char* name : {"full.fdb", "half.fdb"})
            fs::copy_file(plain, Dir->File(name));
        Log += test::EncryptDatabase(Dir->File("full.fdb"), false);
        Log += test::EncryptDatabase(Dir->File("half.fdb"), true);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
        if (const std::string why = test::CryptUnavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(U16At(Dir->File("full.fdb"), 42) & 0x44, 0x40) << Log;
        ASSERT_EQ(U16At(Dir->File("half.fdb"), 42) & 0x04, 0x04) << Log;
    }
    static inline test::TTempDir* Dir = nullptr;
    static inline std::string Log;
};

TEST_F(EncryptedDatabases, WhatCannotBeReadIsSaidAndTheClearPagesStillMapTheRelations) {
    const std::string full = Dir->File("full.fdb");
    const test::TResult info = test::Cli({"info", full});
    EXPECT_NE(info.Out.find("The database is encrypted with the plugin 'MorvaneTestCrypt'"), std::string::npos)
        << info.Out;
    EXPECT_NE(info.Out.find("Encrypted pages: "), std::string::npos) << info.Out;

    // Pointer pages stay clear: the relation's data pages are known, and each is said to be encrypted.
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(full);
    const auto [encrypted, pages] = EncryptedDataPages(a, 128);
    EXPECT_GT(pages, 10);
    EXPECT_EQ(encrypted, pages);
    const test::TResult relations = test::Cli({"relations", full});
    EXPECT_NE(relations.Out.find("128\t"), std::string::npos) << relations.Out;
    const int64_t data = RelationDataPages(a, 128).front();
    const test::TResult page = test::Cli({"page", full, std::to_string(data)});
    EXPECT_NE(page.Out.find("Note\tThe page is encrypted (page flag 0x80)"), std::string::npos) << page.Out;
    EXPECT_EQ(page.Out.find("## Slots"), std::string::npos) << "an encrypted page was decoded";
    const test::TResult list = test::Cli({"pages", "--types", "5", full});
    const size_t row = list.Out.find("\n" + std::to_string(data) + "\tData page\t");
    ASSERT_NE(row, std::string::npos) << list.Out.substr(0, 300);
    EXPECT_EQ(list.Out.substr(list.Out.find('\n', row + 1) - 10, 10), "\tencrypted") << list.Out.substr(row, 60);

    for (const char* target : {"T", "128"}) {
        const test::TResult extract = test::Cli({"extract", full, target});
        EXPECT_EQ(extract.Status, 1) << target;
        EXPECT_NE(extract.Err.find("encrypted"), std::string::npos) << extract.Err;
    }
    test::TTempDir out;
    const test::TResult salvage = test::Cli({"salvage", full, out.File("s")});
    EXPECT_EQ(salvage.Status, 1) << salvage.Err;
    EXPECT_NE(salvage.Err.find("data pages are encrypted"), std::string::npos) << salvage.Err;
}

// The check looks into no encrypted page and finds nothing in the pages around them, whether the
// engine finished encrypting or stopped half-way; it says how many it could not look into.
TEST_F(EncryptedDatabases, TheCheckHoldsNothingInsideAnEncryptedPage) {
    for (const char* name : {"full.fdb", "half.fdb"}) {
        SCOPED_TRACE(name);
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(Dir->File(name));
        const TCheckResult r = CheckDatabase(a);
        std::string listed;
        for (const TFinding& f : r.Findings)
            listed += std::to_string(f.Page) + " " + f.Text + "\n";
        EXPECT_TRUE(r.Findings.empty()) << listed;
        EXPECT_EQ(r.EncryptedPages, a.EncryptedPages());
        EXPECT_GT(r.EncryptedPages, 0);
        EXPECT_NE(CheckSummary(r).find("encrypted pages could not be looked into"), std::string::npos);
    }
    TBaseFile half;
    half.ReadOnly = true;
    TAnalyser& a = *half.Open(Dir->File("half.fdb"));
    int64_t encrypted = 0, clear = 0;
    for (size_t p = 0; p < a.PageTable().EntryCount(); ++p) {
        const TRecordEntry& e = a.PageTable().Entry(p);
        if (e.Type != ptData) continue;
        (a.Version().PageEncrypted(e.Type, e.Flags) ? encrypted : clear) += 1;
    }
    EXPECT_GT(encrypted, 0);
    EXPECT_GT(clear, 0);
    bool said = false;
    for (const std::string& n : a.Notices())
        said = said || n.find("The database is being encrypted with the plugin 'MorvaneTestCrypt'") == 0;
    EXPECT_TRUE(said);
}

} // namespace

namespace {

void PatchU32(const std::string& path, int64_t offset, uint32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(value >> (8 * i));
    f.seekp(offset);
    f.write(b, 4);
}

} // namespace

// A damaged chain or difference file is said, and the database still opens as far as it can be
// read: a page number no database can have never makes it unopenable.
TEST_F(DatabaseForms, DamagedChainsAndDeltasStillOpen) {
    // The first file's last page item (type 3 after the next file's name at 132).
    const std::string chain = CopyAs({{"multi.fdb", "chain.fdb"}, {"multi.fdb2", "multi.fdb2"}});
    const uint8_t nameLength = static_cast<uint8_t>(test::ReadFileBytes(chain)[133]);
    ASSERT_EQ(test::ReadFileBytes(chain)[134 + nameLength], 3);
    PatchU32(chain, 136 + nameLength, 0xFFFFFFF0u);
    const test::TResult info = test::Cli({"info", chain});
    EXPECT_EQ(info.Status, 0) << info.Err;
    EXPECT_NE(info.Out.find("past any page a database can have"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("Pages: 400\n"), std::string::npos) << info.Out;

    // A delta entry naming a page past the main file and the delta together.
    const std::string locked = CopyAs({{"locked.fdb", "d.fdb"}, {"locked.fdb.delta", "d.fdb.delta"}});
    PatchU32(Own.File("d.fdb.delta"), 8, 0xFFFFFFF0u);
    const test::TResult delta = test::Cli({"info", locked});
    EXPECT_EQ(delta.Status, 0) << delta.Err;
    EXPECT_NE(delta.Out.find("maps page 4294967280, past any page the database can have"), std::string::npos)
        << delta.Out;
}
