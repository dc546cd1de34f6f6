// What the structure reaches costs what it reaches: on a database followed by gigabytes of pages
// never written (a sparse tail, made here), a page, the relations, the generators and a table's
// rows read a few hundred pages, not the file, and say the same as on the database alone. Where
// the structure cannot be followed, every page is read, and that is said.
#include "core/uBaseTools.h"
#include "core/uRelationID.h"
#include "records/Extractor.h"
#include "records/Structure.h"
#include "support/CliRun.h"
#include "support/EngineSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

class ReachThroughStructure : public test::TEngineSuite<ReachThroughStructure> {
  public:
    static constexpr const char* kFile = "reach.fdb";
    static std::string Script(const std::string& path) {
        std::ostringstream s;
        s << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE SEQUENCE SEQ_A; CREATE SEQUENCE SEQ_B;\n"
          << "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(40), B BLOB SUB_TYPE TEXT);\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 3000) DO BEGIN INSERT INTO T VALUES (GEN_ID(SEQ_A, 1), 'row ' || :I,\n"
          << "    IIF(MOD(:I, 100) = 0, 'text of ' || :I, NULL)); I = I + 1; END END^\n"
          << "SET TERM ;^\nCOMMIT;\n"
          // A table of a thousand pages beside it, whose pages reading T need not look at.
          << "CREATE TABLE BIG (ID INTEGER, S VARCHAR(400));\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 12000) DO BEGIN INSERT INTO BIG VALUES (:I, UUID_TO_CHAR(GEN_UUID()) ||\n"
          << "    LPAD(:I, 300, UUID_TO_CHAR(GEN_UUID()))); I = I + 1; END END^\n"
          << "SET TERM ;^\nCOMMIT;\n";
        return s.str();
    }

  protected:
    // A copy of the database followed by a gigabyte of pages never written.
    std::string SparseCopy() {
        const std::string copy = Own.File("sparse.fdb");
        fs::copy_file(Path, copy, fs::copy_options::overwrite_existing);
        fs::resize_file(copy, fs::file_size(copy) + (int64_t(1) << 30));
        return copy;
    }
    test::TTempDir Own;
};

} // namespace

TEST_F(ReachThroughStructure, CommandsReadWhatTheyNeedAndSayTheSame) {
    const std::string sparse = SparseCopy();
    const int64_t databasePages = static_cast<int64_t>(fs::file_size(Path) / 4096);
    const std::vector<std::vector<std::string>> commands = {
        {"page", "3"}, {"page", "1"}, {"relations"}, {"generators"}, {"extract", "T"}};
    for (const auto& command : commands) {
        std::vector<std::string> alone = {command[0], Path}, tailed = {command[0], sparse};
        for (size_t i = 1; i < command.size(); ++i) {
            alone.push_back(command[i]);
            tailed.push_back(command[i]);
        }
        const test::TResult a = test::Cli(alone), b = test::Cli(tailed);
        EXPECT_EQ(b.Status, 0) << command[0] << ": " << b.Err;
        // The page inventory page names every page it covers: on the tailed file, more of them.
        if (command == std::vector<std::string>{"page", "1"}) continue;
        EXPECT_EQ(a.Out, b.Out) << command[0];
    }

    // The reads, counted where every read goes.
    TBaseFile file;
    file.ReadOnly = true;
    file.Lazy = true;
    TAnalyser& analyser = *file.Open(sparse);
    ASSERT_GT(analyser.PageCount(), 262144u);
    TDatabaseRecords db(analyser);
    const auto relation = db.FindRelation("T");
    ASSERT_TRUE(relation);
    TRelationExtractor x(db, *relation);
    int64_t rows = 0;
    x.Run([&](const TRowVersion&, const TExtractedRow&) { ++rows; });
    EXPECT_EQ(rows, 3000);
    const TRelationID20 generators(file);
    EXPECT_TRUE(generators.NameOf(1).has_value());
    EXPECT_FALSE(analyser.PageTableBuilt());
    EXPECT_LE(analyser.Store().PagesRead(), 2 * databasePages) << "of " << databasePages << " pages";
}

// Reading one relation, the relations' list or the generators reads no page another relation's
// pointer pages list: those are looked at when that relation is read.
TEST_F(ReachThroughStructure, ReadingOneRelationLooksAtNoPageOfAnother) {
    TBaseFile file;
    file.ReadOnly = true;
    file.Lazy = true;
    TAnalyser& analyser = *file.Open(Path);
    TDatabaseRecords db(analyser);
    const auto t = db.FindRelation("T"), big = db.FindRelation("BIG");
    ASSERT_TRUE(t && big);
    const std::vector<int32_t> owning = RelationsWithDataPages(analyser);
    EXPECT_NE(std::find(owning.begin(), owning.end(), *big), owning.end());
    TRelationExtractor x(db, *t);
    int64_t rows = 0;
    x.Run([&](const TRowVersion&, const TExtractedRow&) { ++rows; });
    EXPECT_EQ(rows, 3000);
    const TRelationID20 generators(file);
    EXPECT_TRUE(generators.NameOf(1).has_value());
    const int64_t read = analyser.Store().PagesRead();
    const size_t bigPages = RelationDataPages(analyser, *big).size();
    EXPECT_GT(bigPages, 800u);
    EXPECT_LT(read, int64_t(bigPages) / 2) << "reading T read " << read << " pages; BIG has " << bigPages;
    EXPECT_FALSE(analyser.PageTableBuilt());
}

TEST_F(ReachThroughStructure, AStructureThatCannotBeFollowedFallsBackToTheScanAndSaysSo) {
    const std::string sparse = SparseCopy();
    {
        // The header's first pointer page of RDB$PAGES gone.
        std::fstream f(sparse, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);
        const char zero[4] = {};
        f.write(zero, 4);
    }
    const test::TResult extract = test::Cli({"extract", sparse, "T"});
    EXPECT_EQ(extract.Status, 0) << extract.Err;
    EXPECT_NE(extract.Err.find("3000 rows written"), std::string::npos) << extract.Err;
    EXPECT_NE(extract.Err.find("the database's structure cannot be followed (the header names no first pointer "
                               "page of RDB$PAGES)"),
              std::string::npos)
        << extract.Err;
}

// Rows are decoded by whichever of the two threads is less busy: a slow consumer leaves the
// scanning thread to decode, a fast one decodes itself. The rows and the report come out alike.
TEST_F(ReachThroughStructure, RowsComeOutAlikeWhicheverThreadDecodesThem) {
    const auto extract = [&](int slowEvery) {
        TBaseFile file;
        file.ReadOnly = true;
        TDatabaseRecords db(*file.Open(Path));
        TExtractOptions options;
        options.BlobContent = false; // blob ids only: rows may be decoded on either thread
        TRelationExtractor x(db, *db.FindRelation("T"), options);
        std::string rows;
        int64_t n = 0;
        x.Run([&](const TRowVersion& v, const TExtractedRow& row) {
            // Slow at first (the scanning thread gets ahead and decodes), then fast.
            if (slowEvery > 0 && n < 1500 && n % slowEvery == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++n;
            rows += std::to_string(v.Page) + "/" + std::to_string(v.Line) + ":";
            for (size_t i = 0; i < row.Cells.size(); ++i)
                rows += std::to_string(static_cast<int>(row.Cells[i].Kind)) + "=" +
                        std::string(row.Value(i)) + ";";
            rows += row.Flag + "\n";
        });
        return rows + x.ReportText(n);
    };
    const std::string fast = extract(0);
    EXPECT_NE(fast.find("3000 rows written"), std::string::npos) << fast.substr(fast.size() - 300);
    EXPECT_EQ(extract(10), fast);
    EXPECT_EQ(extract(1), fast);
}
