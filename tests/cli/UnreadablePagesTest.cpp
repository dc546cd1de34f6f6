// A database on a disk with a bad sector: one page of it cannot be read (EIO), ever. Every
// command reads the rest of the file, says which page it could not read and why, and ends with a
// failing status; nothing read from the rest is lost, and nothing of the lost page passes as read.
#include "core/uBaseTools.h"
#include "records/Structure.h"
#include "records/SystemTables.h"
#include "support/CliRun.h"
#include "support/DbBuilder.h"
#include "support/RealFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace morvane;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command line as a program, every read of `file` covering byte `bad` failing when bad >= 0.
test::TResult RunOnDisk(const std::string& file, int64_t bad, const std::string& args, const test::TTempDir& dir) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    std::string env = "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
    if (bad >= 0)
        env += "LD_PRELOAD='" MORVANE_FAILING_READS "' MORVANE_FAIL_INODE=" + std::to_string(st.st_ino) +
               " MORVANE_FAIL_AT=" + std::to_string(bad) + " ";
    const std::string out = dir.File("out"), err = dir.File("err");
    const int status = std::system((env + "'" MORVANE_CLI "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// The relation's data pages in the real file copied to `db`.
std::vector<int64_t> DataPagesOf(const std::string& db, const std::string& relation, int64_t& pageSize) {
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(db);
    TDatabaseRecords records(a);
    pageSize = a.PageSize();
    const auto id = records.FindRelation(relation);
    return id ? RelationDataPages(a, *id) : std::vector<int64_t>();
}

} // namespace

TEST(UnreadablePages, EveryCommandReadsTheRestAndSaysWhichPageTheDiskWouldNotGive) {
    MORVANE_NEEDS_REAL_FILES();
    test::TTempDir dir;
    const std::string db = dir.File("db.fdb");
    std::filesystem::copy_file(test::RealFile(test::EngineReadableRealFile()), db);
    int64_t pageSize = 0;
    const std::vector<int64_t> pages = DataPagesOf(db, "AR", pageSize);
    ASSERT_FALSE(pages.empty());
    const int64_t page = pages.front();
    const int64_t bad = page * pageSize + 100;
    const std::string said = "page " + std::to_string(page) + " (System Error.  Code: 5. Input/output error)";

    const test::TResult info = RunOnDisk(db, bad, "info '" + db + "'", dir);
    EXPECT_EQ(info.Status, 1) << info.Err;
    EXPECT_NE(info.Out.find("Note: 1 page could not be read from the disk; each is taken as zeros, what it holds "
                            "not known: " +
                            said),
              std::string::npos)
        << info.Out;

    // The run around the bad sector is read page by page: the findings are of that page alone.
    const test::TResult check = RunOnDisk(db, bad, "check '" + db + "'", dir);
    EXPECT_EQ(check.Status, 1) << check.Err;
    EXPECT_NE(check.Out.find(std::to_string(page) + "\terror\tfiles\tthe page could not be read from the disk"),
              std::string::npos)
        << check.Out;
    for (const std::string& line : Lines(check.Out))
        EXPECT_EQ(line.substr(0, line.find('\t')), std::to_string(page)) << line;

    const test::TResult stats = RunOnDisk(db, bad, "stats -a -r '" + db + "'", dir);
    EXPECT_EQ(stats.Status, 1);
    EXPECT_NE(stats.Err.find(said), std::string::npos) << stats.Err;

    // Extraction reads the relation's own pages alone: another relation's rows come whole, and
    // nothing is said of a page they did not need; the relation of the page is told of it.
    const test::TResult country = RunOnDisk(db, -1, "extract '" + db + "' COUNTRY", dir);
    ASSERT_EQ(country.Status, 0) << country.Err;
    const test::TResult countryBad = RunOnDisk(db, bad, "extract '" + db + "' COUNTRY", dir);
    EXPECT_EQ(countryBad.Status, 0) << countryBad.Err;
    EXPECT_EQ(countryBad.Out, country.Out);
    EXPECT_EQ(countryBad.Err.find("could not be read"), std::string::npos) << countryBad.Err;
    // The start of the page is read (to know what it is) apart from the rest, which fails.
    const test::TResult ar = RunOnDisk(db, bad, "extract '" + db + "' AR", dir);
    EXPECT_EQ(ar.Status, 1);
    EXPECT_NE(ar.Err.find(said), std::string::npos) << ar.Err;
    EXPECT_NE(ar.Err.find("page " + std::to_string(page) +
                          " could not be read from the disk: the rows it holds are not read"),
              std::string::npos)
        << ar.Err;

    // Salvage writes every row it wrote before, but those of the lost page; none of them is a row
    // that was not there.
    const std::string good = dir.File("good"), lost = dir.File("lost");
    ASSERT_EQ(RunOnDisk(db, -1, "salvage '" + db + "' '" + good + "'", dir).Status, 0);
    const test::TResult salvaged = RunOnDisk(db, bad, "salvage '" + db + "' '" + lost + "'", dir);
    EXPECT_EQ(salvaged.Status, 1);
    EXPECT_NE(salvaged.Err.find(said), std::string::npos) << salvaged.Err;
    EXPECT_NE(Read(lost + "/report.txt").find(said), std::string::npos);
    const nlohmann::json before = nlohmann::json::parse(Read(good + "/report.json"));
    const nlohmann::json after = nlohmann::json::parse(Read(lost + "/report.json"));
    ASSERT_EQ(after["unreadable_pages"].size(), 1u);
    EXPECT_EQ(after["unreadable_pages"][0]["page"], page);
    ASSERT_EQ(after["relations"].size(), before["relations"].size());
    for (size_t i = 0; i < before["relations"].size(); ++i) {
        const nlohmann::json& b = before["relations"][i];
        const nlohmann::json& a = after["relations"][i];
        const std::string name = b["name"];
        SCOPED_TRACE(name);
        if (name != "AR") {
            EXPECT_EQ(a["written"], b["written"]);
            EXPECT_EQ(Read(lost + "/" + name + ".csv"), Read(good + "/" + name + ".csv"));
            continue;
        }
        EXPECT_LT(a["written"].get<int64_t>(), b["written"].get<int64_t>());
        const std::set<std::string> original = Lines(Read(good + "/AR.csv"));
        for (const std::string& line : Lines(Read(lost + "/AR.csv")))
            EXPECT_TRUE(original.count(line)) << "not a row of the original: " << line;
    }
}

// A relation whose only data page the disk will not give is still in the rescue's report, with
// why none of its rows is there.
TEST(UnreadablePages, ARelationWhoseEveryPageIsLostIsReportedNotLeftOut) {
    MORVANE_NEEDS_REAL_FILES();
    test::TTempDir dir;
    const std::string db = dir.File("db.fdb");
    std::filesystem::copy_file(test::RealFile(test::EngineReadableRealFile()), db);
    int64_t pageSize = 0;
    const std::vector<int64_t> pages = DataPagesOf(db, "EMPLOYEE", pageSize);
    ASSERT_EQ(pages.size(), 1u);
    const int64_t page = pages.front();
    const std::string out = dir.File("salvaged");
    const test::TResult salvaged = RunOnDisk(db, page * pageSize, "salvage '" + db + "' '" + out + "'", dir);
    EXPECT_EQ(salvaged.Status, 1);
    const nlohmann::json report = nlohmann::json::parse(Read(out + "/report.json"));
    bool found = false;
    for (const nlohmann::json& r : report["relations"]) {
        if (r["name"] != "EMPLOYEE") continue;
        found = true;
        EXPECT_EQ(r["written"], 0);
        ASSERT_EQ(r["problems"].size(), 1u);
        EXPECT_EQ(r["problems"][0], "pointer page 0 lists page " + std::to_string(page) + " as data page 0, but it is "
                                    "a page the disk would not give: its rows are not read");
    }
    EXPECT_TRUE(found) << "EMPLOYEE is not in the report";
}
