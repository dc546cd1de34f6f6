// Rows extracted from databases the engine made, cell by cell against what the engine's own SELECT
// returns: every type and character set it has, NULLs, awkward text, dates before 1858, a table
// altered several times, rows longer than a page, blobs of every level, and old versions and
// deleted rows left unswept. The engine reads a copy made after our extraction of the original,
// since its reading cleans old versions away.
#include "records/Extractor.h"
#include "records/RowWriters.h"
#include "records/SystemTables.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/EngineRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace morvane;

namespace {

using test::TEngineColumn;

// Builds one database per suite with an isql script, keeping the file for extraction and a copy
// for the engine's own SELECTs, so every test compares our reading against the engine's.
class EngineExtract : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Without the engine nothing is built, and SetUp then skips every test.
        if (!test::EngineAvailable()) return;
        // Dir lives on the heap so the temporary directory outlasts each test; it is deleted only
        // in TearDownTestSuite.
        Dir = new test::TTempDir();
        Path = Dir->File("types.fdb");
        Copy = Dir->File("copy.fdb");
        // The script makes TYPES with one row per extreme (minima, maxima, empty strings, all
        // NULLs, zeros with control characters and trailing blanks, dates before 1858), then
        // ALTERED, changed between inserts, then LONGS and LEVELTWO with rows and blobs past a
        // page, and VERSIONS, updated and deleted across commits.
        std::ostringstream s;
        s << "SET NAMES UTF8;\n"
          << "CREATE DATABASE '" << Path << "' PAGE_SIZE 4096 USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n"
          << "CREATE TABLE TYPES (ID INTEGER NOT NULL, SM SMALLINT, IT INTEGER, BI BIGINT, N52 "
             "NUMERIC(5,2),\n"
          << "  N93 NUMERIC(9,3), N184 NUMERIC(18,4), D152 DECIMAL(15,2), FL FLOAT, DP DOUBLE PRECISION,\n"
          << "  DT DATE, TM TIME, TS TIMESTAMP, BO BOOLEAN, CN CHAR(10) CHARACTER SET NONE,\n"
          << "  VU VARCHAR(50) CHARACTER SET UTF8, CU CHAR(6) CHARACTER SET UTF8,\n"
          << "  VW VARCHAR(20) CHARACTER SET WIN1251, VI VARCHAR(20) CHARACTER SET ISO8859_1,\n"
          << "  VD VARCHAR(20) CHARACTER SET DOS866, VK VARCHAR(20) CHARACTER SET KOI8R,\n"
          << "  CO CHAR(4) CHARACTER SET OCTETS, VO VARCHAR(8) CHARACTER SET OCTETS,\n"
          << "  BT BLOB SUB_TYPE TEXT CHARACTER SET UTF8, BW BLOB SUB_TYPE TEXT CHARACTER SET WIN1251,\n"
          << "  BB BLOB SUB_TYPE BINARY);\n"
          << "INSERT INTO TYPES VALUES (1, -32768, -2147483648, -9223372036854775808, -999.99, 123456.789,\n"
          << "  -92233720368547.7580, 1234567890123.45, 3.14159, 0.1, '0001-01-01', '00:00:00',\n"
          << "  '0001-01-01 00:00:00', TRUE, 'abc', 'naïve; \"quoted\", comma', 'añ', 'Привет', 'Ærø',\n"
          << "  'Дос', 'Кои', x'00410042', x'FF00', 'текст blob ünïcode', 'Блоб', x'DEADBEEF');\n"
          << "INSERT INTO TYPES VALUES (2, 32767, 2147483647, 9223372036854775807, 999.99, -0.001, 0.0001,\n"
          << "  -0.01, -1e30, 1e300, '9999-12-31', '23:59:59.9999', '9999-12-31 23:59:59.9999', FALSE,\n"
          << "  '', '', '', '', '', '', '', x'00000000', x'', '', '', x'');\n"
          << "INSERT INTO TYPES VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
             "NULL,\n"
          << "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\n"
          << "INSERT INTO TYPES VALUES (4, 0, 0, 0, 0, 0, 0, 0, 0, 0, '1858-11-16', '12:00:00.0001',\n"
          << "  '1858-11-17 00:00:00', NULL, 'trail  ', 'trailing blanks   ', 'x', 'line' || ASCII_CHAR(10) "
             "||\n"
          << "  'break', 'tab' || ASCII_CHAR(9), NULL, NULL, NULL, NULL,\n"
          << "  'multi' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line; blob', NULL, NULL);\n"
          << "INSERT INTO TYPES (ID, DT, TS, VU) VALUES (5, '0400-02-29', '1582-10-04 10:00:00', 'Ω≈ç√ 😀');\n"
          << "COMMIT;\n"
          // A table altered several times, with rows of each format.
          << "CREATE TABLE ALTERED (ID INTEGER NOT NULL, A VARCHAR(5), GONE INTEGER);\n"
          << "INSERT INTO ALTERED VALUES (1, 'one', 11);\nCOMMIT;\n"
          << "ALTER TABLE ALTERED ADD PLAIN INTEGER;\nALTER TABLE ALTERED ADD DEFAULTED INTEGER DEFAULT 5;\n"
          << "ALTER TABLE ALTERED ADD REQUIRED VARCHAR(8) DEFAULT 'req' NOT NULL;\nCOMMIT;\n"
          << "INSERT INTO ALTERED (ID, A, GONE, PLAIN) VALUES (2, 'two', 22, 2);\nCOMMIT;\n"
          << "ALTER TABLE ALTERED DROP GONE;\nALTER TABLE ALTERED ALTER A TYPE VARCHAR(30);\nCOMMIT;\n"
          << "INSERT INTO ALTERED (ID, A, PLAIN, DEFAULTED) VALUES (3, 'three, widened', 3, 33);\nCOMMIT;\n"
          // Rows longer than a page, and blobs of every level.
          << "CREATE TABLE LONGS (ID INTEGER NOT NULL, V VARCHAR(9000) CHARACTER SET ASCII,\n"
          << "  B BLOB SUB_TYPE TEXT CHARACTER SET ASCII);\n"
          << "CREATE TABLE LEVELTWO (ID INTEGER NOT NULL, B BLOB SUB_TYPE TEXT CHARACTER SET ASCII);\n"
          << "CREATE TABLE S (V VARCHAR(32000) CHARACTER SET ASCII);\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE T VARCHAR(9000) CHARACTER SET "
             "ASCII;\n"
          << "  DECLARE B BLOB SUB_TYPE TEXT CHARACTER SET ASCII; BEGIN\n"
          << "  WHILE (I < 12) DO BEGIN\n"
          << "    T = ''; WHILE (CHAR_LENGTH(T) < 4200 + I * 100) DO T = T || UUID_TO_CHAR(GEN_UUID());\n"
          << "    B = CAST(T AS BLOB SUB_TYPE TEXT CHARACTER SET ASCII) || SUBSTRING(T FROM 1 FOR 2500);\n"
          << "    IF (MOD(I, 2) = 1) THEN B = SUBSTRING(T FROM 1 FOR 100);\n"
          << "    INSERT INTO LONGS VALUES (:I, :T, :B);\n"
          << "    I = I + 1; END\n"
          << "  I = 0; WHILE (I < 140) DO BEGIN\n"
          << "    INSERT INTO S VALUES (LPAD(_ASCII '', 32000, ASCII_CHAR(65 + MOD(:I, 26)))); I = I + 1; "
             "END END^\n"
          << "SET TERM ;^\n"
          << "INSERT INTO LEVELTWO SELECT 1, LIST(V, '') FROM S;\nDELETE FROM S;\nCOMMIT;\n"
          // Old versions and deleted rows, left where they are: nothing reads the table afterwards.
          << "CREATE TABLE VERSIONS (ID INTEGER NOT NULL, V VARCHAR(40), N INTEGER);\n"
          << "INSERT INTO VERSIONS VALUES (1, 'first', 1);\nINSERT INTO VERSIONS VALUES (2, 'second', 2);\n"
          << "INSERT INTO VERSIONS VALUES (3, 'third', 3);\nINSERT INTO VERSIONS VALUES (4, 'fourth', 4);\n"
          << "COMMIT;\nUPDATE VERSIONS SET N = 10 WHERE ID = 1;\nUPDATE VERSIONS SET V = 'rewritten' WHERE "
             "ID = 2;\n"
          << "COMMIT;\nDELETE FROM VERSIONS WHERE ID = 3;\nUPDATE VERSIONS SET N = 11 WHERE ID = "
             "1;\nCOMMIT;\n";
        // The isql output is kept so that SetUp can show it when the database was not made.
        Isql = test::RunIsql(s.str());
        // The copy is taken only when the script made the file; the engine reads only Copy, so
        // Path keeps the versions the script left.
        if (std::filesystem::exists(Path)) std::filesystem::copy_file(Path, Copy);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
        ASSERT_TRUE(std::filesystem::exists(Path)) << Isql;
    }
    // Every row of the table, extracted from the original, equals the engine's on the copy.
    static void Compare(const std::string& table, const std::vector<TEngineColumn>& columns) {
        std::vector<std::string> problems;
        // Problems collects what the extraction could not read; any entry fails the table.
        const auto ours = test::ExtractedRows(Path, table, &problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        // No columns are skipped here, and the table's name labels any mismatch.
        test::ExpectSameRows(ours, test::EngineRows(Copy, table, columns), columns, {}, table);
    }

    // Shared by every test of the suite and set once in SetUpTestSuite.
    static test::TTempDir* Dir;
    static std::string Path, Copy, Isql;
};

test::TTempDir* EngineExtract::Dir = nullptr;
std::string EngineExtract::Path, EngineExtract::Copy, EngineExtract::Isql;

} // namespace

TEST_F(EngineExtract, EveryTypeAndCharacterSetAsTheEngineShowsIt) {
    // The floating and octet columns are given this type and further members of TEngineColumn; the
    // rest take its defaults.
    const char* kText = "VARCHAR(8000)";
    Compare("TYPES", {{"ID"},
                      {"SM"},
                      {"IT"},
                      {"BI"},
                      {"N52"},
                      {"N93"},
                      {"N184"},
                      {"D152"},
                      {"FL", kText, true},
                      {"DP", kText, true},
                      {"DT"},
                      {"TM"},
                      {"TS"},
                      {"BO"},
                      {"CN"},
                      {"VU"},
                      {"CU"},
                      {"VW"},
                      {"VI"},
                      {"VD"},
                      {"VK"},
                      {"CO", kText, false, 4},
                      {"VO", kText, false, 8},
                      {"BT"},
                      {"BW"},
                      {"BB", kText, false, 8}});
}

// Every type the engine has, laid out by hand from the null flags, lies where its format says.
// The system relations keep no formats: they are read by the ones their own metadata makes, their
// names (31 bytes of a three-byte character set) padded as the engine pads them.
TEST_F(EngineExtract, SystemRelationsReadByTheFormatsTheirMetadataMakes) {
    for (const char* table : {"RDB$DATABASE", "RDB$RELATIONS", "RDB$RELATION_FIELDS", "RDB$FIELDS", "RDB$INDICES",
                              "RDB$INDEX_SEGMENTS", "RDB$CHARACTER_SETS", "RDB$COLLATIONS", "RDB$GENERATORS",
                              "RDB$TYPES"}) {
        std::vector<size_t> skipped;
        // The columns come from our own extraction, and skipped receives the positions
        // ExpectSameRows must leave out.
        const std::vector<TEngineColumn> columns = test::ExtractedColumns(Path, table, &skipped);
        // Requiring more than two columns keeps a relation read with almost none from passing by
        // comparing nothing.
        ASSERT_GT(columns.size(), 2u) << table;
        std::vector<std::string> problems;
        const auto ours = test::ExtractedRows(Path, table, &problems);
        EXPECT_TRUE(problems.empty()) << table << ": " << problems.front();
        test::ExpectSameRows(ours, test::EngineRows(Copy, table, columns), columns, skipped, table);
    }
}

TEST_F(EngineExtract, FieldsLaidOutByTypeLieWhereTheEnginePutsThem) {
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(Path));
    const std::optional<int32_t> types = db.FindRelation("TYPES");
    ASSERT_TRUE(types);
    // Formats is ordered by key, so rbegin is its last format, whose 26 fields match the 26
    // columns of the CREATE TABLE.
    const auto& formats = db.Formats().Formats(*types);
    ASSERT_FALSE(formats.empty());
    std::vector<TFieldDesc> bare = formats.rbegin()->second->Fields;
    ASSERT_EQ(bare.size(), 26u);
    // Offsets are zeroed so that LayOutFields must place every field from its type and the
    // layout's version alone; each result must equal where the engine put it.
    for (TFieldDesc& f : bare)
        f.Offset = 0;
    const std::vector<TFieldDesc> laid = LayOutFields(bare, db.Pages().Version());
    for (size_t i = 0; i < laid.size(); ++i)
        EXPECT_EQ(laid[i].Offset, formats.rbegin()->second->Fields[i].Offset) << "field " << i;
}

// The SQL script loads, with a plain isql run, into an empty database, which then returns the
// rows the original does; a system relation's into a table of another name.
TEST_F(EngineExtract, SqlScriptLoadsTheSameRowsIntoAnEmptyDatabase) {
    const std::string loaded = Dir->File("loaded.fdb");
    // Removed first so that CREATE DATABASE finds no file of that name.
    std::filesystem::remove(loaded);
    test::RunIsql("CREATE DATABASE '" + loaded + "' USER 'SYSDBA';\n");
    ASSERT_TRUE(std::filesystem::exists(loaded));
    // Each table's columns come from our extraction of the original and drive both the SELECTs on
    // the loaded database and those on the copy.
    const std::map<std::string, std::vector<TEngineColumn>> tables = {
        {"TYPES", test::ExtractedColumns(Path, "TYPES")},
        {"ALTERED", test::ExtractedColumns(Path, "ALTERED")},
        {"LONGS", test::ExtractedColumns(Path, "LONGS")},
        {"RDB$GENERATORS", test::ExtractedColumns(Path, "RDB$GENERATORS")}};
    // A system relation's rows go into a table of another name: its names (31 bytes of a
    // three-byte set) need columns of 31 characters.
    const std::map<std::string, std::string> renamed = {{"RDB$GENERATORS", "SYSTEM_GENERATORS"}};
    for (const auto& [table, columns] : tables) {
        const auto other = renamed.find(table);
        const std::string into = other == renamed.end() ? table : other->second;
        TBaseFile file;
        file.ReadOnly = true;
        TDatabaseRecords db(*file.Open(Path));
        // Empty options, which the last test shows give only committed current rows; each row the
        // extractor yields goes to the SQL writer between Begin and End.
        const std::unique_ptr<TRelationExtractor> x = MakeExtractor(db, *db.FindRelation(table), {});
        std::ostringstream sql;
        const auto writer = MakeRowWriter(TOutputFormat::Sql, sql, false);
        writer->Begin(into, x->Columns());
        x->Run([&](const TRowVersion& v, const TExtractedRow& row) { writer->Row(v, row); });
        writer->End();
        const std::string script = Dir->File(into + ".sql");
        std::ofstream(script, std::ios::binary) << sql.str();
        // A clean load prints nothing, so any isql output is an error and fails the test.
        const std::string output = test::RunCommand("isql-fb -q -i " + script + " " + loaded);
        EXPECT_EQ(output, "") << table;
        // Both sides are sorted because neither SELECT promises an order; the check that the
        // original is not empty keeps two empty results from passing.
        auto theirs = test::EngineRows(loaded, into, columns), original = test::EngineRows(Copy, table, columns);
        std::sort(theirs.begin(), theirs.end());
        std::sort(original.begin(), original.end());
        EXPECT_FALSE(original.empty()) << table;
        EXPECT_EQ(theirs, original) << table;
    }
}

TEST_F(EngineExtract, AlteredTablesShowTheirCurrentColumnsAndDefaults) {
    // Row 1 was written before PLAIN, DEFAULTED and REQUIRED were added, and rows 1 and 2 while
    // GONE still existed; every row must show only the current columns.
    Compare("ALTERED", {{"ID"}, {"A"}, {"PLAIN"}, {"DEFAULTED"}, {"REQUIRED"}});
}

TEST_F(EngineExtract, LongRowsAndBlobsOfEveryLevel) {
    const char* kWide = "VARCHAR(32000) CHARACTER SET ASCII";
    // LONGS' texts run from at least 4200 to 5300 characters, past a 4096-byte page, and the even
    // rows' blobs add 2500 more.
    Compare("LONGS", {{"ID"}, {"V", kWide}, {"B", kWide}});
    // A blob of more pages than a page can list: compared by its length and its pieces.
    const auto ours = test::ExtractedRows(Path, "LEVELTWO");
    ASSERT_EQ(ours.size(), 1u);
    // Cell 1 is B, after ID.
    const std::string& blob = ours[0].at(1);
    const std::string out = test::RunIsqlOn(Copy, "SET LIST ON;\nSELECT 'LEN=' || OCTET_LENGTH(B), 'AT=' || "
                                                  "SUBSTRING(B FROM 1000001 FOR 40),\n'END=' || "
                                                  "SUBSTRING(B FROM 4479981 FOR 20) FROM LEVELTWO;\n");
    // Each piece is searched for in isql's list output, labelled by the prefix the SELECT gave it.
    EXPECT_NE(out.find("LEN=" + std::to_string(blob.size())), std::string::npos) << out;
    EXPECT_NE(out.find("AT=" + blob.substr(1000000, 40)), std::string::npos) << out;
    EXPECT_NE(out.find("END=" + blob.substr(4479980, 20)), std::string::npos) << out;
}

TEST_F(EngineExtract, CommittedCurrentVersionsOnlyByDefault) {
    // By default only committed current rows must match the engine's, so row 3 and the old
    // versions are absent.
    Compare("VERSIONS", {{"ID"}, {"V"}, {"N"}});
    // Every version: the rows as they are now, the older versions behind them, and the deletion.
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(Path));
    TExtractOptions all;
    // AllVersions also yields old versions and deletions, each with its kind and its transaction's
    // state.
    all.AllVersions = true;
    TRelationExtractor x(db, *db.FindRelation("VERSIONS"), all);
    // A multiset, since the same kind and values could come more than once.
    std::multiset<std::string> seen;
    x.Run([&](const TRowVersion& v, const TExtractedRow& row) {
        seen.insert(std::string(RowKindName(v.Kind)) + ":" + std::string(row.Value(0)) + ":" +
                    std::string(row.Value(1)) + ":" + std::string(row.Value(2)) + ":" +
                    TransactionStateName(v.State));
    });
    // Row 1 was set to N = 10 and committed, then set to 11, so 11 is current and 10 an older
    // version; row 3's deletion carries no values, and its last values stay behind it as an older
    // version.
    EXPECT_TRUE(seen.count("current:1:first:11:committed")) << testing::PrintToString(seen);
    EXPECT_TRUE(seen.count("old version:1:first:10:committed")) << testing::PrintToString(seen);
    EXPECT_TRUE(seen.count("current:2:rewritten:2:committed")) << testing::PrintToString(seen);
    EXPECT_TRUE(seen.count("deleted::::committed")) << testing::PrintToString(seen);
    EXPECT_TRUE(seen.count("old version:3:third:3:committed")) << testing::PrintToString(seen);
    EXPECT_TRUE(seen.count("current:4:fourth:4:committed")) << testing::PrintToString(seen);
}
