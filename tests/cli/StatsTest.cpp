// The statistics command held to the engine's own statistics tool (fbstat) on databases the engine
// makes: every figure line equal, table by table and index by index; and on files the tool cannot
// read (other versions, damaged copies) held to what the record reader counts, saying what it skips.
#include "core/uBaseTools.h"
#include "records/Extractor.h"
#include "records/RowScanner.h"
#include "records/Statistics.h"
#include "records/Structure.h"
#include "support/CliRun.h"
#include "support/Encrypted.h"
#include "support/EngineSuite.h"
#include "support/RealFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

using namespace morvane;
using nlohmann::json;

namespace {

// The statistics tool's report cut into blocks: the header page's lines, and per table (its
// name line's first word) the lines of the table and of its indices. Lines labelled "Extra:" are
// ours alone and left out; times and the file's name are the run's own.
struct TReport {
    std::vector<std::string> Header;
    std::map<std::string, std::vector<std::string>> Tables;
    std::vector<std::string> Order;
};

TReport ParseReport(const std::string& text) {
    TReport r;
    std::istringstream in(text);
    enum { Before, Header, Between, Tables } part = Before;
    std::string table;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Extra:") != std::string::npos) continue;
        if (line.rfind("Gstat completion time", 0) == 0) break;
        if (line == "Database header page information:") part = Header;
        if (line == "Analyzing database pages ...") {
            part = Tables;
            continue;
        }
        if (part == Header) {
            r.Header.push_back(line);
            if (line == "\t*END*") part = Between;
        } else if (part == Tables) {
            if (line.empty()) continue;
            if (line[0] != ' ' && line[0] != '\t') {
                table = line.substr(0, line.find(' '));
                r.Order.push_back(table);
            }
            r.Tables[table].push_back(line);
        }
    }
    return r;
}

void ExpectSameReport(const std::string& ours, const std::string& engine, const std::string& what) {
    const TReport a = ParseReport(ours), b = ParseReport(engine);
    ASSERT_FALSE(b.Header.empty()) << what << ": the engine's tool said\n" << engine;
    if (engine.find("Analyzing database pages") != std::string::npos) {
        ASSERT_FALSE(b.Order.empty()) << what << ": the engine's tool said\n" << engine;
    }
    EXPECT_EQ(a.Order, b.Order) << what;
    EXPECT_EQ(a.Header, b.Header) << what;
    for (const auto& [name, lines] : b.Tables) {
        const auto it = a.Tables.find(name);
        ASSERT_NE(it, a.Tables.end()) << what << ": no table " << name;
        EXPECT_EQ(it->second, lines) << what << ", table " << name;
    }
}

// Ours first: the engine's tool attaches, and so moves the header's counters on.
void ExpectAgreement(const std::string& path, const std::vector<std::string>& switches) {
    // The file first: the engine's tool takes one table name after -t until it has the file.
    std::vector<std::string> args{"stats", path};
    std::string line = "fbstat " + path;
    for (const std::string& s : switches) {
        args.push_back(s);
        line += " " + s;
    }
    const test::TResult ours = test::Cli(args);
    ASSERT_EQ(ours.Status, 0) << ours.Err;
    ExpectSameReport(ours.Out, test::RunCommand(line), line);
}

std::string Script(const std::string& path) {
    return "CREATE DATABASE '" + path + R"(' PAGE_SIZE 4096 USER 'SYSDBA';
CREATE TABLE WIDE (ID INTEGER NOT NULL, S VARCHAR(9000), K INTEGER, CONSTRAINT PK_WIDE PRIMARY KEY (ID));
CREATE TABLE DOCS (ID INTEGER, B BLOB SUB_TYPE BINARY);
CREATE TABLE MANY (ID INTEGER, GRP INTEGER, NAME VARCHAR(20), C CHAR(300));
CREATE INDEX MANY_GRP ON MANY (GRP);
CREATE DESCENDING INDEX MANY_NAME_DESC ON MANY (NAME);
CREATE INDEX MANY_GRP_NAME ON MANY (GRP, NAME);
CREATE UNIQUE INDEX MANY_ID ON MANY (ID);
CREATE TABLE EMPTY_ONE (X INTEGER);
CREATE INDEX EMPTY_X ON EMPTY_ONE (X);
CREATE TABLE N (A INTEGER, B VARCHAR(10));
CREATE INDEX N_A ON N (A);
CREATE INDEX N_AB ON N (A, B);
CREATE DESCENDING INDEX N_AB_D ON N (A, B);
CREATE DESCENDING INDEX N_B_D ON N (B);
CREATE INDEX N_OFF ON N (B);
ALTER INDEX N_OFF INACTIVE;
COMMIT;
INSERT INTO N VALUES (NULL, NULL);
INSERT INTO N VALUES (NULL, NULL);
INSERT INTO N VALUES (1, NULL);
INSERT INTO N VALUES (NULL, 'x');
INSERT INTO N VALUES (2, 'y');
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0;
  DECLARE S VARCHAR(9000);
BEGIN
  WHILE (I < 40) DO BEGIN
    S = '';
    WHILE (CHAR_LENGTH(S) < 8900 - MOD(I, 7) * 1000) DO S = S || UUID_TO_CHAR(GEN_UUID());
    INSERT INTO WIDE VALUES (:I, :S, :I);
    I = I + 1;
  END
  I = 0;
  WHILE (I < 20000) DO BEGIN
    INSERT INTO MANY VALUES (:I, MOD(:I, 37), IIF(MOD(:I, 11) = 0, NULL, 'n' || MOD(:I, 500)),
                             IIF(MOD(:I, 3) = 0, UUID_TO_CHAR(GEN_UUID()), NULL));
    I = I + 1;
  END
  INSERT INTO DOCS VALUES (1, 'small');
  INSERT INTO DOCS SELECT 2, LIST(X, '') FROM (SELECT RPAD('', 32000, UUID_TO_CHAR(GEN_UUID())) X FROM MANY ROWS 1);
  INSERT INTO DOCS SELECT 3, LIST(X, '') FROM (SELECT RPAD('', 32000, UUID_TO_CHAR(GEN_UUID())) X FROM MANY ROWS 170);
  INSERT INTO DOCS VALUES (4, NULL);
END^
SET TERM ;^
COMMIT;
SET TRANSACTION SNAPSHOT;
SELECT COUNT(*) FROM MANY;
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 3) DO BEGIN
    IN AUTONOMOUS TRANSACTION DO UPDATE MANY SET GRP = GRP + 1, NAME = 'u' || :I WHERE ID < 300;
    IN AUTONOMOUS TRANSACTION DO UPDATE WIDE SET K = K + 1 WHERE ID < 10;
    IN AUTONOMOUS TRANSACTION DO DELETE FROM MANY WHERE ID BETWEEN 1000 + :I * 10 AND 1005 + :I * 10;
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
)";
}

struct StatsEngine : test::TEngineSuite<StatsEngine> {
    static constexpr const char* kFile = "stats.fdb";
    static std::string Script(const std::string& path) { return ::Script(path); }
    // A copy of the suite's database, for tests that change it.
    static std::string Copy(const std::string& name) {
        const std::string copy = Dir->File(name);
        std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    static json Json(const std::string& path, const std::vector<std::string>& switches = {"-a", "-r"}) {
        std::vector<std::string> args{"stats", "--json"};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(path);
        const test::TResult r = test::Cli(args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        return json::parse(r.Out);
    }
    static const json& Table(const json& doc, const std::string& name) {
        for (const json& t : doc["tables"])
            if (t["name"] == name) return t;
        throw std::runtime_error("no table " + name);
    }
    static const json& Index(const json& table, const std::string& name) {
        for (const json& x : table["indices"])
            if (x["name"] == name) return x;
        throw std::runtime_error("no index " + name);
    }
};

// Back versions left behind an open snapshot (three deep), rows in pieces on pages of their own,
// blobs of the three levels, indices with duplicates, descending, compound, inactive and empty.
TEST_F(StatsEngine, EveryFigureLineIsTheEnginesOwn) {
    const std::vector<std::vector<std::string>> cases = {
        {"-a", "-r"}, {"-a", "-r", "-s"}, {"-d"}, {"-i"}, {"-r", "-t", "MANY", "WIDE"}, {"-h"},
    };
    for (const auto& switches : cases)
        ExpectAgreement(Path, switches);
    // What the engine's tool leaves out of its own figures is there too.
    const json doc = Json(Path);
    const json& many = Table(doc, "MANY");
    EXPECT_EQ(many["records"]["max_versions"], 3);
    const json& wide = Table(doc, "WIDE");
    EXPECT_GT(wide["records"]["fragments"].get<int>(), 0);
    EXPECT_GT(wide["data"]["big_record_pages"].get<int>(), 0);
    const json& docs = Table(doc, "DOCS");
    EXPECT_EQ(docs["data"]["blobs_by_level"], json::array({1, 1, 1}));
}

TEST_F(StatsEngine, AfterASweepTheBackVersionsAreGone) {
    const std::string swept = Copy("swept.fdb");
    test::RunCommand("gfix -sweep -user SYSDBA " + swept);
    ExpectAgreement(swept, {"-a", "-r"});
    EXPECT_EQ(Table(Json(swept), "MANY")["records"]["versions"], 0);
}

// The figures of the document are those of the text, and the figures beyond the engine's add up.
TEST_F(StatsEngine, TheDocumentGivesEveryFigureOfTheText) {
    const json doc = Json(Path);
    const std::string text = test::Cli({"stats", "-a", "-r", Path}).Out;
    const TReport report = ParseReport(text);
    uint64_t oldest = UINT64_MAX, youngest = 0;
    for (const json& t : doc["tables"]) {
        const std::vector<std::string>& lines = report.Tables.at(t["name"].get<std::string>());
        const auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        const json& r = t["records"];
        const json& d = t["data"];
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "    Average record length: %.2f, total records: %llu",
                      r["average_record_length"].get<double>(), r["records"].get<unsigned long long>());
        EXPECT_TRUE(has(buffer)) << buffer;
        std::snprintf(buffer, sizeof buffer,
                      "    Average version length: %.2f, total versions: %d, max versions: %d",
                      r["average_version_length"].get<double>(), r["versions"].get<int>(),
                      r["max_versions"].get<int>());
        EXPECT_TRUE(has(buffer)) << buffer;
        std::snprintf(buffer, sizeof buffer, "    Data pages: %d, average fill: %.0f%%",
                      d["data_pages"].get<int>(), d["average_fill"].get<double>());
        EXPECT_TRUE(has(buffer)) << buffer;
        std::snprintf(buffer, sizeof buffer, "    Pointer pages: %d, data page slots: %d",
                      d["pointer_pages"].get<int>(), d["data_page_slots"].get<int>());
        EXPECT_TRUE(has(buffer)) << buffer;
        const json& levels = d["blob_pages_by_level"];
        EXPECT_EQ(levels[0].get<int>() + levels[1].get<int>() + levels[2].get<int>(),
                  d["blob_pages"].get<int>());
        int byTransaction = 0;
        for (const json& v : r["versions_by_transaction"])
            byTransaction += v["versions"].get<int>();
        EXPECT_EQ(byTransaction, r["versions"].get<int>()) << t["name"];
        if (!r["oldest_transaction"].is_null()) {
            oldest = std::min(oldest, r["oldest_transaction"].get<uint64_t>());
            youngest = std::max(youngest, r["youngest_transaction"].get<uint64_t>());
        }
        for (const json& x : t["indices"]) {
            std::snprintf(buffer, sizeof buffer, "\tRoot page: %d, depth: %d, leaf buckets: %d, nodes: %d",
                          x["root_page"].get<int>(), x["depth"].get<int>(), x["leaf_buckets"].get<int>(),
                          x["nodes"].get<int>());
            EXPECT_TRUE(has(buffer)) << buffer;
            std::snprintf(buffer, sizeof buffer, "\tClustering factor: %d, ratio: %.2f",
                          x["clustering_factor"].get<int>(), x["clustering_ratio"].get<double>());
            EXPECT_TRUE(has(buffer)) << buffer;
        }
    }
    EXPECT_EQ(doc["oldest_transaction"].get<uint64_t>(), oldest);
    EXPECT_EQ(doc["youngest_transaction"].get<uint64_t>(), youngest);
    // Three transactions wrote MANY's back versions: the one that inserted and two of the updates.
    EXPECT_EQ(Table(doc, "MANY")["records"]["versions_by_transaction"].size(), 3u);
}

TEST_F(StatsEngine, NullKeysAreThoseOfRowsWhoseEverySegmentIsNull) {
    const json n = Table(Json(Path), "N");
    const std::vector<std::pair<std::string, int>> cases = {
        {"N_A", 3},    // ascending: NULL is the empty key
        {"N_AB", 2},   // compound: only rows with both NULL
        {"N_AB_D", 2}, // descending compound: the complement of NULL's chunks
        {"N_B_D", 3},  // descending: a single 0xFF
    };
    for (const auto& [index, nulls] : cases)
        EXPECT_EQ(Index(n, index)["null_keys"], nulls) << index;
    // An inactive index is not read, as the engine's tool leaves it out.
    for (const json& x : n["indices"])
        EXPECT_NE(x["name"], "N_OFF");
}

// The map of the file colours blob pages by the table whose blobs list them: every page the pass
// names is a blob page, each is named once, and they are the pages the figures count. A pass told
// to stop ends at its next page with nothing half counted handed back.
TEST_F(StatsEngine, BlobPagesAreNamedWithTheirTableAndAPassCanBeStopped) {
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(Path);
    std::map<int64_t, int32_t> named;
    int64_t repeats = 0;
    TStatisticsOptions o;
    o.Records = true; // blobs are found from the records
    o.BlobPage = [&](int64_t page, int32_t table) { repeats += !named.emplace(page, table).second; };
    const TDatabaseStatistics d = GatherStatistics(a, o);
    uint64_t counted = 0;
    int32_t docs = -1;
    for (const TTableStatistics& t : d.Tables) {
        counted += t.BlobPages;
        if (t.Name == "DOCS") docs = t.Id;
    }
    EXPECT_EQ(repeats, 0);
    EXPECT_EQ(named.size(), counted);
    ASSERT_FALSE(named.empty());
    for (const auto& [page, table] : named) {
        EXPECT_EQ(a.PageTable().Entry(size_t(page)).Type, ptBlob) << page;
        EXPECT_EQ(table, docs) << page;
    }

    std::atomic<bool> stop{true};
    o.Stop = &stop;
    EXPECT_THROW(GatherStatistics(a, o), EStatisticsStopped);
    int tablesBegun = 0;
    stop = false;
    o.BlobPage = {};
    EXPECT_THROW(GatherStatistics(a, o,
                                  [&](const std::string&, size_t, size_t) {
                                      if (++tablesBegun == 2) stop = true;
                                  }),
                 EStatisticsStopped);
    EXPECT_EQ(tablesBegun, 2);
}

// A damaged copy: the figures of what can be read, each table saying what it could not.
// A page of a copy, read and written back whole.
struct TPageEdit {
    std::string Path;
    int Size;
    std::vector<uint8_t> Read(int64_t page) const {
        std::vector<uint8_t> bytes(Size);
        std::ifstream f(Path, std::ios::binary);
        f.seekg(page * Size);
        f.read(reinterpret_cast<char*>(bytes.data()), Size);
        return bytes;
    }
    void Write(int64_t page, const std::vector<uint8_t>& bytes) const {
        std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(page * Size);
        f.write(reinterpret_cast<const char*>(bytes.data()), Size);
    }
    static uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
    static void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    // The first record on the relation's data pages whose header says `flags`: page and slot.
    std::pair<int64_t, int> FindRecord(int32_t relation, uint16_t flags) const {
        TBaseFile f;
        f.ReadOnly = true;
        TAnalyser* a = f.Open(Path);
        for (int64_t page : RelationDataPages(*a, relation)) {
            const std::vector<uint8_t> b = Read(page);
            for (int line = 0; line < U16(b, 22); ++line) {
                const uint16_t offset = U16(b, 24 + 4 * line);
                if (offset && (U16(b, offset + 10) & flags) == flags) return {page, line};
            }
        }
        return {0, 0};
    }
};

TEST_F(StatsEngine, ADamagedCopyIsReadOnAndSaysWhatItSkipped) {
    const json whole = Json(Path);
    const auto id = [&](const char* table) { return Table(whole, table)["id"].get<int32_t>(); };
    struct TCase {
        const char* Name;
        std::function<void(const TPageEdit&)> Damage;
        const char* Table;
        const char* Said;
    };
    const auto zero = [](const TPageEdit& e, int64_t page) {
        e.Write(page, std::vector<uint8_t>(e.Size, 0));
    };
    const std::vector<TCase> cases = {
        {"data page zeroed",
         [&](const TPageEdit& e) {
             TBaseFile f;
             f.ReadOnly = true;
             zero(e, RelationDataPages(*f.Open(e.Path), id("MANY")).front());
         },
         "MANY", "is listed as a data page of the table but is a page of type 0"},
        {"pointer page zeroed",
         [&](const TPageEdit& e) { zero(e, Table(whole, "MANY")["primary_pointer_page"].get<int64_t>()); },
         "MANY", "should be pointer page 0 of the table"},
        {"index top page zeroed",
         [&](const TPageEdit& e) {
             zero(e, Index(Table(whole, "MANY"), "MANY_ID")["root_page"].get<int64_t>());
         },
         "MANY", "is not a B-tree page"},
        // An older version naming itself as the version before it: the chain must end.
        {"older versions in a loop",
         [&](const TPageEdit& e) {
             const auto [page, line] = e.FindRecord(id("MANY"), 0x0002);
             std::vector<uint8_t> b = e.Read(page);
             const uint16_t offset = TPageEdit::U16(b, 24 + 4 * line);
             TPageEdit::Put32(b, offset + 4, uint32_t(page));
             TPageEdit::Put16(b, offset + 8, uint16_t(line));
             e.Write(page, b);
         },
         "MANY", "the older versions of a record come back to page"},
        // A long record's head naming itself as its next piece.
        {"pieces in a loop",
         [&](const TPageEdit& e) {
             const auto [page, line] = e.FindRecord(id("WIDE"), 0x0008);
             std::vector<uint8_t> b = e.Read(page);
             const uint16_t offset = TPageEdit::U16(b, 24 + 4 * line);
             TPageEdit::Put32(b, offset + 16, uint32_t(page));
             TPageEdit::Put16(b, offset + 20, uint16_t(line));
             e.Write(page, b);
         },
         "WIDE", "a record's next piece at page"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPageEdit edit{Copy("damaged.fdb"), 4096};
        c.Damage(edit);
        const test::TResult r = test::Cli({"stats", "-a", "-r", edit.Path});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Out.find(c.Said), std::string::npos) << r.Out;
        // The other tables are read as before.
        const json damaged = Json(edit.Path);
        for (const char* other : {"WIDE", "MANY", "DOCS", "N"})
            if (std::string(other) != c.Table) {
                EXPECT_EQ(Table(damaged, other)["data"], Table(whole, other)["data"]) << other;
            }
        const json& table = Table(damaged, c.Table);
        // A chain that comes back is counted once round, never again and again.
        for (const char* figure : {"versions", "max_versions", "fragments", "max_fragments"})
            EXPECT_LE(table["records"][figure].get<int>(),
                      Table(whole, c.Table)["records"][figure].get<int>())
                << figure;
        size_t said = table["problems"].size();
        for (const json& x : table["indices"])
            said += x["problems"].size();
        EXPECT_GT(said, 0u);
    }
}

// Bytes of many pages overwritten at random: every run ends with its figures or a reason, and the
// document stays one a parser reads.
TEST_F(StatsEngine, RandomlyDamagedCopiesNeverCrash) {
    std::mt19937 rng(20261213);
    const int size = 4096;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const TPageEdit edit{Copy("random.fdb"), size};
        const int64_t pages = int64_t(std::filesystem::file_size(edit.Path) / size);
        for (int k = 0; k < 40; ++k) {
            const int64_t page = 1 + int64_t(rng() % uint32_t(pages - 1));
            std::vector<uint8_t> b = edit.Read(page);
            const size_t at = 16 + rng() % (size - 16);
            const size_t length = std::min<size_t>(1 + rng() % 64, size - at);
            for (size_t i = 0; i < length; ++i)
                b[at + i] = uint8_t(rng());
            edit.Write(page, b);
        }
        const test::TResult text = test::Cli({"stats", "-a", "-r", "-s", edit.Path});
        EXPECT_TRUE(text.Status == 0 || (text.Status == 1 && !text.Err.empty())) << text.Err;
        const test::TResult doc = test::Cli({"stats", "--json", "-a", "-r", edit.Path});
        if (doc.Status == 0) {
            EXPECT_TRUE(json::accept(doc.Out)) << doc.Out.substr(0, 300);
        }
    }
}

// Encrypted by the engine: the data pages cannot be read without the key, the pointer pages can.
// The engine's tool refuses all but the header of such a file; ours counts what the pointer pages
// say, as of the copy before encryption, and says per table what it could not read.
TEST_F(StatsEngine, AnEncryptedCopyIsCountedAsFarAsItsClearPagesGo) {
    if (const std::string why = test::CryptUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string copy = Copy("encrypted.fdb");
    const std::string log = test::EncryptDatabase(copy, false);
    const test::TResult ours = test::Cli({"stats", "-d", copy});
    ASSERT_EQ(ours.Status, 0) << ours.Err;
    // By table id: the names live in encrypted pages.
    const auto pointerLines = [](const std::string& text) {
        std::map<std::string, std::string> lines;
        std::istringstream in(text);
        std::string id;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex(R"(\S+ \((\d+)\))"))) id = m[1];
            if (line.rfind("    Pointer pages:", 0) == 0) lines[id] += line;
            if (line.rfind("    Data pages:", 0) == 0) lines[id] += line.substr(0, line.find(','));
        }
        return lines;
    };
    const auto before = pointerLines(test::Cli({"stats", "-d", Path}).Out);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(pointerLines(ours.Out), before) << log;
    EXPECT_NE(ours.Out.find("data pages are encrypted"), std::string::npos) << ours.Out;
    ExpectAgreement(copy, {"-h"});
}

TEST(StatsCommandLine, TheEngineToolsSwitchesAndWrongLines) {
    const std::string sample = MORVANE_SOURCE_DIR "/samples/sample.fdb";
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Said;
    } cases[] = {
        {{"stats", "-h", "-a", sample}, 2, "-h is incompatible"},
        {{"stats", "-t", sample}, 2, "-t needs a table name"},
        {{"stats", "-x", sample}, 2, "unknown option -x"},
        {{"stats", "-t", "NO_SUCH_TABLE", sample}, 1, "table \"NO_SUCH_TABLE\" not found"},
        {{"stats", "--help"}, 0, "Usage: morvane-cli stats"},
        {{"stats", "-h", sample}, 0, "Database header page information:"},
    };
    for (const auto& c : cases) {
        const test::TResult r = test::Cli(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Said << "\n" << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Said), std::string::npos) << r.Out << r.Err;
    }
}

// The real ODS 12 file the engine on this machine reads: every figure its tool gives.
TEST(StatsRealFiles, TheOds12FileAgreesWithTheEngine) {
    MORVANE_NEEDS_REAL_FILES();
    if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
    test::TTempDir dir;
    const std::string copy = dir.File("real12.fdb");
    std::filesystem::copy_file(test::RealFile(test::EngineReadableRealFile()), copy);
    ExpectAgreement(copy, {"-a", "-r"});
    ExpectAgreement(copy, {"-a", "-r", "-s"});
}

// Files of the other versions, which the engine's tool cannot read: the records, versions and
// blobs counted are those the record reader finds, and the data pages those the structure lists.
TEST(StatsRealFiles, OtherVersionsAgreeWithTheRecordReader) {
    MORVANE_NEEDS_REAL_FILES();
    for (const test::TRealFile& real : test::RealFiles()) {
        SCOPED_TRACE(real.Name);
        TBaseFile file;
        file.ReadOnly = true;
        file.Lazy = true;
        TAnalyser* a = file.Open(test::RealFile(real.Name));
        ASSERT_NE(a, nullptr);
        TStatisticsOptions options;
        options.Records = true;
        options.System = true;
        const TDatabaseStatistics stats = GatherStatistics(*a, options);
        if (!a->Version().LayoutsKnown()) {
            // Nothing can be read as the engine reads it, and that is said, not guessed.
            EXPECT_FALSE(stats.Problems.empty());
            continue;
        }
        ASSERT_FALSE(stats.Tables.empty());
        TDatabaseRecords db(*a);
        for (const TTableStatistics& t : stats.Tables) {
            SCOPED_TRACE(t.Name);
            TScanReport report;
            uint64_t versions = 0;
            TRowScanner(db.Pages(), db.States(), t.Id, true)
                .Run(
                    [&](const TRowVersion& v) {
                        if (v.Kind == TRowKind::OldVersion) ++versions;
                    },
                    report);
            EXPECT_EQ(t.Records, uint64_t(report.Records));
            EXPECT_EQ(t.BlobsByLevel[0] + t.BlobsByLevel[1] + t.BlobsByLevel[2], uint64_t(report.Blobs));
            if (report.Problems.empty()) {
                EXPECT_EQ(t.Versions, versions);
            }
            EXPECT_EQ(t.DataPages, int64_t(RelationDataPages(*a, t.Id).size()));
            EXPECT_TRUE(t.Problems.empty()) << t.Problems.front();
            for (const TIndexStatistics& x : t.Indices) {
                EXPECT_TRUE(x.Problems.empty()) << x.Name << ": " << x.Problems.front();
                EXPECT_GT(x.Depth, 0) << x.Name;
            }
        }
    }
}

} // namespace
