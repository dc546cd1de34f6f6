// The keys made here of a row's values are the engine's own: an engine-made table with an index
// on a column of each key type this program makes keys for, ascending and descending, with
// negative values, zero, NULLs and padded text, has every row's key where its index holds it.
#include "records/IndexKeys.h"

#include "check/Salvage.h"
#include "pages/StructurePages.h"
#include "records/Extractor.h"
#include "records/Structure.h"
#include "support/EngineSuite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace morvane;

namespace {

class EngineIndexKeys : public test::TEngineSuite<EngineIndexKeys> {
  public:
    static constexpr const char* kFile = "keys.fdb";
    static std::string Script(const std::string& path) {
        std::ostringstream s;
        s << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY, SM SMALLINT, FL FLOAT, DP DOUBLE PRECISION,\n"
          << "  DT DATE, TM TIME, TS TIMESTAMP, BO BOOLEAN, VN VARCHAR(20) CHARACTER SET NONE,\n"
          << "  CN CHAR(8) CHARACTER SET NONE, CO CHAR(4) CHARACTER SET OCTETS);\n";
        const char* columns[] = {"SM", "FL", "DP", "DT", "TM", "TS", "BO", "VN", "CN", "CO"};
        for (const char* c : columns)
            s << "CREATE INDEX K_" << c << " ON K (" << c << ");\nCREATE DESCENDING INDEX K_" << c << "_D ON K ("
              << c << ");\n";
        // L's index on A is made to name B in a copy: keys that disagree with every row.
        s << "CREATE TABLE L (A INTEGER, B INTEGER);\nCREATE INDEX L_A ON L (A);\n";
        s << "COMMIT;\nSET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 3000) DO BEGIN INSERT INTO L VALUES (:I, :I + 1); I = I + 1; END\n"
          << "  I = 0;\n"
          << "  WHILE (I < 400) DO BEGIN\n"
          << "    INSERT INTO K VALUES (:I, IIF(MOD(:I, 7) = 0, NULL, :I - 200), (:I - 200) / 8.0,\n"
          << "      (:I - 200) * 1234.5678, DATE '1858-11-17' + (:I - 200) * 37, TIME '00:00:00' + :I * 211,\n"
          << "      TIMESTAMP '1858-11-17 00:00:00' + (:I - 200) * 3.25, MOD(:I, 3) = 0,\n"
          << "      IIF(MOD(:I, 5) = 0, '', 'v' || :I || '  '), IIF(MOD(:I, 11) = 0, NULL, 'c' || :I),\n"
          << "      IIF(MOD(:I, 4) = 0, x'00000000', x'01FF' || x'0000'));\n"
          << "    I = I + 1; END END^\nSET TERM ;^\nCOMMIT;\n";
        return s.str();
    }
};

} // namespace

TEST_F(EngineIndexKeys, EveryRowsKeyIsWhereItsIndexHoldsIt) {
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(Path);
    TDatabaseRecords db(a);
    const auto relation = db.FindRelation("K");
    ASSERT_TRUE(relation);
    const auto root = ReachedPages(a).Relations.find(*relation);
    ASSERT_NE(root, ReachedPages(a).Relations.end());
    TIndexKeys keys(db.Pages(), *relation, root->second.IndexRoot);
    ASSERT_EQ(keys.Count(), 21u); // the primary key and both directions of each column
    const auto& formats = db.Formats().Formats(*relation);
    TRowScanner scanner(db.Pages(), db.States(), *relation, false);
    TScanReport report;
    int64_t rows = 0;
    scanner.Run(
        [&](const TRowVersion& v) {
            ASSERT_GE(v.RecordNumber, 0);
            const auto format = formats.find(v.Record->Head.Format);
            ASSERT_NE(format, formats.end());
            const int index = keys.Mismatch(v.RecordNumber, *format->second, v.Record->Data);
            EXPECT_EQ(index, -1) << "record " << v.RecordNumber << ": " << keys.Name(index) << ", field "
                                 << (index >= 0 ? keys.Field(index) : 0);
            ++rows;
        },
        report);
    EXPECT_EQ(rows, 400);
    for (int i = 0; i < int(keys.Count()); ++i) {
        EXPECT_EQ(keys.Matched(i), 400) << keys.Name(i) << ", field " << keys.Field(i);
        EXPECT_TRUE(keys.Trusted(i));
    }
}

// An index whose keys are not those of its rows (its key description names another column of the
// same type): every row disagrees with it, so it is not believed. No row is flagged, and the
// rows held while it was weighed are few.
TEST_F(EngineIndexKeys, AnIndexThatDisagreesWithMostRowsIsNotBelieved) {
    const std::string copy = Dir->File("misnamed.fdb");
    std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
    int64_t root = -1;
    int32_t relation = -1;
    {
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(copy);
        TDatabaseRecords db(a);
        relation = *db.FindRelation("L");
        root = ReachedPages(a).Relations.at(relation).IndexRoot;
        std::vector<uint8_t> bytes = db.Pages().Page(root);
        TMemoryStream s(bytes);
        const TIndexRootPage page = DecodeIndexRootPage(s);
        ASSERT_EQ(page.Entries.size(), 1u);
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(root * 4096 + page.Entries[0].KeyOffset);
        const char fieldB[2] = {1, 0};
        f.write(fieldB, 2);
    }
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(copy);
    TDatabaseRecords db(a);
    TIndexKeys keys(db.Pages(), relation, root);
    ASSERT_EQ(keys.Count(), 1u);
    const auto& formats = db.Formats().Formats(relation);
    TRowScanner scanner(db.Pages(), db.States(), relation, false);
    TScanReport report;
    scanner.Run(
        [&](const TRowVersion& v) {
            keys.Mismatch(v.RecordNumber, *formats.at(v.Record->Head.Format), v.Record->Data);
        },
        report);
    EXPECT_FALSE(keys.Trusted(0));
    EXPECT_GT(keys.Mismatched(0), 0);
    EXPECT_LT(keys.Mismatched(0), 3000) << "every row was held for an index not believed";

    const std::string out = Dir->File("misnamed");
    const TSalvageResult salvaged = Salvage(copy, out, {});
    for (const TSalvagedRelation& r : salvaged.Relations)
        if (r.Name == "L") {
            EXPECT_EQ(r.Written, 3000);
            EXPECT_EQ(r.Flagged, 0);
        }
}
