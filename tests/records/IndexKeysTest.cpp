// The keys made here of a row's values are the engine's own: an engine-made table with an index
// on a column of each key type this program makes keys for, and indices of two and three
// segments mixing them, ascending and descending, with negative values, zero, the ends of the
// 64-bit range, NULLs and padded text, has every row's key where its index holds it.
#include "records/IndexKeys.h"

#include "check/Salvage.h"
#include "pages/StructurePages.h"
#include "records/Extractor.h"
#include "records/Structure.h"
#include "support/DbBuilder.h"
#include "support/EngineSuite.h"
#include "support/RealFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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
          << "  CN CHAR(8) CHARACTER SET NONE, CO CHAR(4) CHARACTER SET OCTETS,\n"
          << "  BI BIGINT, N18 NUMERIC(18,4), N9 NUMERIC(9,2), D4 DECIMAL(4,1), N4 NUMERIC(4,1));\n";
        const char* columns[] = {"SM", "FL", "DP", "DT", "TM", "TS", "BO", "VN", "CN", "CO",
                                 "BI", "N18", "N9", "D4", "N4",
                                 // Several segments: a key's pieces behind each segment's marker,
                                 // NULL segments first, in the middle and last.
                                 "N9, VN", "CN, BI, DT", "CO, N4, BO", "SM, N18", "TS, D4"};
        int n = 0;
        for (const char* c : columns) {
            s << "CREATE INDEX K_" << n << " ON K (" << c << ");\nCREATE DESCENDING INDEX K_" << n << "_D ON K ("
              << c << ");\n";
            ++n;
        }
        // L's index on A is made to name B in a copy: keys that disagree with every row.
        s << "CREATE TABLE L (A INTEGER, B INTEGER);\nCREATE INDEX L_A ON L (A);\n";
        // S: one row's BIGINT and one row's A, each a value no other byte of the file holds.
        s << "CREATE TABLE S (ID INTEGER NOT NULL PRIMARY KEY, BI BIGINT, A INTEGER, B VARCHAR(10));\n"
          << "CREATE INDEX S_BI ON S (BI);\nCREATE INDEX S_AB ON S (A, B);\n";
        s << "COMMIT;\nSET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE P BIGINT = 1; BEGIN\n"
          << "  WHILE (I < 3000) DO BEGIN INSERT INTO L VALUES (:I, :I + 1); I = I + 1; END\n"
          << "  I = 0;\n"
          << "  WHILE (I < 60) DO BEGIN\n"
          << "    INSERT INTO S VALUES (:I, IIF(:I = 17, 1234605616436508552, :I * 1000003),\n"
          << "      IIF(:I = 23, 2053856333, :I * 7), 'b' || :I);\n"
          << "    I = I + 1; END\n"
          << "  I = 0;\n"
          << "  WHILE (I < 400) DO BEGIN\n"
          << "    INSERT INTO K VALUES (:I, IIF(MOD(:I, 7) = 0, NULL, :I - 200), (:I - 200) / 8.0,\n"
          << "      (:I - 200) * 1234.5678, DATE '1858-11-17' + (:I - 200) * 37, TIME '00:00:00' + :I * 211,\n"
          << "      TIMESTAMP '1858-11-17 00:00:00' + (:I - 200) * 3.25, MOD(:I, 3) = 0,\n"
          << "      IIF(MOD(:I, 5) = 0, '', 'v' || :I || '  '), IIF(MOD(:I, 11) = 0, NULL, 'c' || :I),\n"
          << "      IIF(MOD(:I, 4) = 0, x'00000000', x'01FF' || x'0000'),\n"
          // Every power of ten the 64-bit key scales by, both ends of the range, and zero.
          << "      IIF(MOD(:I, 13) = 0, NULL, IIF(:I = 1, -9223372036854775807 - 1, IIF(:I = 2, 9223372036854775807,\n"
          << "        IIF(:I = 200, 0, (:I - 200) * :P + MOD(:I, 10))))),\n"
          << "      IIF(MOD(:I, 17) = 0, NULL, IIF(:I = 3, 92233720368547.7580, IIF(:I = 4, -92233720368547.7580,\n"
          << "        (:I - 200) * MOD(:P, 100000000000) / 7.0 + MOD(:I, 9) * 0.0001))),\n"
          << "      IIF(MOD(:I, 19) = 0, NULL, (:I - 200) * 1234.56 + MOD(:I, 7) * 0.01),\n"
          << "      (:I - 200) / 4.0, IIF(MOD(:I, 23) = 0, NULL, (:I - 200) * 0.7));\n"
          << "    P = IIF(P >= 10000000000000000, 1, P * 10);\n"
          << "    I = I + 1; END END^\nSET TERM ;^\nCOMMIT;\n";
        return s.str();
    }

  protected:
    static void Overwrite(const std::string& path, int64_t at, uint8_t byte) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.put(static_cast<char>(byte));
    }
};

} // namespace

// Held whole in memory, and set aside on disk in runs of a few entries each (41 indices of 400
// entries): every row's key is where its indices hold it, a row asked with another's values is
// not, and on disk a record that comes back after its entries were merged past is not known.
TEST_F(EngineIndexKeys, EveryRowsKeyIsWhereItsIndexHoldsIt) {
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser& a = *file.Open(Path);
    TDatabaseRecords db(a);
    const auto relation = db.FindRelation("K");
    ASSERT_TRUE(relation);
    const auto root = ReachedPages(a).Relations.find(*relation);
    ASSERT_NE(root, ReachedPages(a).Relations.end());
    const auto& formats = db.Formats().Formats(*relation);
    struct TRow {
        int64_t Number;
        const TRecordFormat* Format;
        std::vector<uint8_t> Data;
    };
    std::vector<TRow> rows;
    TRowScanner scanner(db.Pages(), db.States(), *relation, false);
    TScanReport report;
    scanner.Run(
        [&](const TRowVersion& v) {
            ASSERT_GE(v.RecordNumber, 0);
            // The records of a relation's pages come in the order of their numbers.
            if (!rows.empty()) {
                ASSERT_GT(v.RecordNumber, rows.back().Number);
            }
            const auto format = formats.find(v.Record->Head.Format);
            ASSERT_NE(format, formats.end());
            rows.push_back({v.RecordNumber, format->second, v.Record->Data});
        },
        report);
    ASSERT_EQ(rows.size(), 400u);
    for (const size_t memory : {size_t(0), size_t(37)}) {
        SCOPED_TRACE("entries in memory: " + std::to_string(memory));
        TIndexKeys keys(db.Pages(), *relation, root->second.IndexRoot, memory);
        // The primary key, and both directions of each single column and each set of columns.
        ASSERT_EQ(keys.Count(), 41u);
        for (const TRow& r : rows) {
            const int index = keys.Mismatch(r.Number, *r.Format, r.Data);
            EXPECT_EQ(index, -1) << "record " << r.Number << ": " << keys.Name(index);
        }
        for (int i = 0; i < int(keys.Count()); ++i) {
            EXPECT_EQ(keys.Matched(i), 400) << keys.Name(i);
            EXPECT_TRUE(keys.Trusted(i));
        }
        EXPECT_TRUE(keys.TakeProblems().empty());
        const int comeBack = keys.Mismatch(rows[0].Number, *rows[1].Format, rows[1].Data);
        if (memory == 0) {
            EXPECT_GE(comeBack, 0);
        } else {
            EXPECT_EQ(comeBack, -1) << "a record merged past was held to entries it cannot know";
        }

        TIndexKeys other(db.Pages(), *relation, root->second.IndexRoot, memory);
        for (size_t i = 0; i < rows.size(); ++i) {
            const TRow& values = rows[(i + 1) % rows.size()];
            EXPECT_GE(other.Mismatch(rows[i].Number, *values.Format, values.Data), 0) << "record " << rows[i].Number;
        }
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

// A byte changed inside a value that is still a valid one, in a BIGINT its own index covers and in
// an INTEGER only an index of two columns covers: salvage flags the row, naming what the index
// covers, and writes every other row of the relation, and of the relation whose rows agree with
// every one of its 41 indices, as good.
TEST_F(EngineIndexKeys, SalvageFlagsAValueItsIndexOfAnyKeyNoLongerHolds) {
    const struct {
        const char* Name;
        std::vector<uint8_t> Stored; // the value as the record holds it, unique in the file
        size_t Flip;                 // which of its bytes changes
        const char* Id; // of the row
        const char* Flag;
    } cases[] = {
        {"bigint", {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 3, "17",
         "BI: its value does not make the key index "},
        {"two columns", {0x4D, 0x5C, 0x6B, 0x7A}, 2, "23", "A, B: their values do not make the key index "},
    };
    const test::Bytes original = test::ReadFileBytes(Path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto found = std::search(original.begin(), original.end(), c.Stored.begin(), c.Stored.end());
        ASSERT_NE(found, original.end()) << "the value is not stored as it is";
        ASSERT_EQ(std::search(found + 1, original.end(), c.Stored.begin(), c.Stored.end()), original.end());
        const int64_t at = int64_t(found - original.begin()) + int64_t(c.Flip);
        const std::string copy = Dir->File("flipped.fdb"), out = Dir->File("flipped");
        std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
        Overwrite(copy, at, uint8_t(original[size_t(at)] ^ 0x01));
        std::filesystem::remove_all(out);
        const TSalvageResult salvaged = Salvage(copy, out, {});
        int seen = 0;
        for (const TSalvagedRelation& r : salvaged.Relations) {
            if (r.Name == "S") {
                EXPECT_EQ(r.Written, 59);
                EXPECT_EQ(r.Flagged, 1);
                ++seen;
            } else if (r.Name == "K") {
                EXPECT_EQ(r.Written, 400);
                EXPECT_EQ(r.Flagged, 0);
                ++seen;
            }
        }
        EXPECT_EQ(seen, 2);
        const auto text = [](const std::string& path) {
            std::ifstream in(path);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        const std::string report = text(out + "/report.txt"), flagged = text(out + "/S.flagged.csv");
        EXPECT_NE(report.find(c.Flag), std::string::npos) << report;
        const size_t row = flagged.find('\n') + 1;
        EXPECT_EQ(flagged.substr(row, flagged.find(',', row) - row), c.Id) << flagged;
    }
}

// A file of ODS 10, made by an engine of that time, keys its values as later versions do, and its
// NULLs in a way of their own (a number's as eight bytes of ones): every row of the untouched file
// agrees with every index, and a name changed by a byte inside a record, still a valid name, is
// flagged by the index on the names.
TEST(IndexKeysOds10, AnOldFilesRowsAgreeWithItsIndicesAndAChangedNameIsFlagged) {
    MORVANE_NEEDS_REAL_FILES();
    test::TTempDir dir;
    const std::string copy = dir.File("ods10.fdb");
    std::filesystem::copy_file(test::RealFile("ods10_activity_8k.fdb"), copy);
    const auto salvage = [&](const std::string& out) {
        std::map<std::string, std::pair<int64_t, int64_t>> rows; // written, flagged
        for (const TSalvagedRelation& r : Salvage(copy, dir.File(out), {}).Relations)
            rows[r.Name] = {r.Written, r.Flagged};
        return rows;
    };
    const auto untouched = salvage("untouched");
    ASSERT_EQ(untouched.count("DEPARTAMENTO"), 1u);
    for (const auto& [name, counts] : untouched)
        EXPECT_EQ(counts.second, 0) << name;
    EXPECT_EQ(untouched.at("DEPARTAMENTO").first, 10);

    // The name of the department in slot 0 of its data page, inside that record.
    const test::Bytes bytes = test::ReadFileBytes(copy);
    const std::string name = "Departamento Central";
    const int pageSize = 8192;
    int64_t at = -1;
    for (auto it = bytes.begin(); at < 0;) {
        it = std::search(it, bytes.end(), name.begin(), name.end());
        ASSERT_NE(it, bytes.end()) << "no record of slot 0 holds the name";
        const int64_t offset = it - bytes.begin(), page = offset / pageSize;
        const uint8_t* p = bytes.data() + page * pageSize;
        const int64_t slot = p[24] | p[25] << 8, length = p[26] | p[27] << 8, inPage = offset % pageSize;
        if (p[0] == 5 && inPage >= slot && inPage + int64_t(name.size()) <= slot + length) at = offset;
        ++it;
    }
    {
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at + 13); // "Central" becomes "Bentral"
        f.put('B');
    }
    const auto changed = salvage("changed");
    EXPECT_EQ(changed.at("DEPARTAMENTO"), std::make_pair(int64_t(9), int64_t(1)));
    std::ifstream report(dir.File("changed") + "/report.txt");
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("NO_DEPARTAMENTO: its value does not make the key index 2"), std::string::npos) << text;
}
