// Databases made by the real engine, compared with what the engine's own tools say.
#include "support/Engine.h"
#include "core/uRelationID.h"
#include "support/DbBuilder.h"
#include "support/EngineSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

using namespace morvane;

namespace {

// Fixture for a database built by the engine itself. Script is the isql input: two user tables of
// 500 rows each, one generator and one sequence, then query lines whose output is tagged REL= and
// GEN= so the tests can pick them out.
class RealDatabase : public test::TEngineSuite<RealDatabase> {
  public:
    static constexpr const char* kFile = "real.fdb";
    // SET TERM switches the terminator to ^ so the EXECUTE BLOCK body can hold semicolons.
    // GEN_ALPHA is set after the REL= query and committed before the GEN= query, so the GEN= rows
    // are read from the committed generator. TRIM drops the trailing blanks of the fixed-width
    // name column.
    static std::string Script(const std::string& path) {
        std::ostringstream s;
        s << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE TABLE ALPHA (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));\n"
          << "CREATE TABLE BETA (ID INTEGER, AMOUNT NUMERIC(12,2), WHEN_AT TIMESTAMP);\n"
          << "CREATE GENERATOR GEN_ALPHA;\nCREATE SEQUENCE SEQ_BETA;\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 500) DO BEGIN\n"
          << "    INSERT INTO ALPHA VALUES (:I, 'name ' || :I);\n"
          << "    INSERT INTO BETA VALUES (:I, :I * 1.5, CURRENT_TIMESTAMP);\n"
          << "    I = I + 1; END END^\nSET TERM ;^\nCOMMIT;\n"
          << "SELECT 'REL=' || RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0;\n"
          << "SET GENERATOR GEN_ALPHA TO 5000000123;\nCOMMIT;\n"
          << "SELECT 'GEN=' || RDB$GENERATOR_ID || ':' || TRIM(RDB$GENERATOR_NAME) || ':' || "
             "RDB$SYSTEM_FLAG\n"
          << "  FROM RDB$GENERATORS;\n";
        return s.str();
    }

  protected:
    // The tests treat each returned string as the text after the tag: they call stoi on REL=
    // entries and split GEN= entries on colons.
    static std::vector<std::string> Tagged(const std::string& tag) { return test::Tagged(Isql, tag); }
};

} // namespace

// field finds a label in the fbstat -h text and parses the integer after it. A missing label fails
// the check and yields -1. For "ODS version 12.0", stoi stops at the dot and gives 12.
TEST_F(RealDatabase, HeaderAgreesWithTheEngineStatistics) {
    const std::string stats = test::RunCommand("fbstat -h " + Path);
    const auto field = [&](const std::string& label) {
        const auto at = stats.find(label);
        EXPECT_NE(at, std::string::npos) << stats;
        return at == std::string::npos ? -1 : std::stoi(stats.substr(at + label.size()));
    };
    const int enginePageSize = field("Page size");
    const int engineMajor = field("ODS version");

    TBaseFile file;
    TAnalyser* a = file.Open(Path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->PageSize(), enginePageSize);
    // The mask drops the top bit of the version word, so a Firebird word of 0x800C compares as 12.
    EXPECT_EQ(a->ODSVersion() & 0x7FFF, engineMajor);
    // The page count must equal the file size divided by the engine's page size.
    EXPECT_EQ(a->PageCount(), std::filesystem::file_size(Path) / enginePageSize);
    EXPECT_EQ(a->PageTable().Entry(0).Type, ptHeader);
}

TEST_F(RealDatabase, UserRelationsAreInTheRelationList) {
    TBaseFile file;
    TAnalyser* a = file.Open(Path);
    ASSERT_NE(a, nullptr);
    std::set<int> listed;
    for (size_t i = 0; i < a->PageTable().RelationCount(); ++i)
        listed.insert(a->PageTable().RelationAt(i));
    const auto ids = Tagged("REL=");
    // Exactly two rows are expected, because RDB$SYSTEM_FLAG = 0 keeps only ALPHA and BETA.
    // Relation 20 is checked separately below.
    ASSERT_EQ(ids.size(), 2u) << Isql;
    for (const std::string& id : ids)
        EXPECT_TRUE(listed.count(std::stoi(id))) << id;
    EXPECT_TRUE(listed.count(20));
}

TEST_F(RealDatabase, GeneratorsAgreeWithTheEnginesRecordsAndValues) {
    TBaseFile file;
    TAnalyser* a = file.Open(Path);
    ASSERT_NE(a, nullptr);
    const TRelationID20 gens(file);
    EXPECT_TRUE(gens.Problems().empty());
    const auto rows = Tagged("GEN=");
    // The GEN= query has no filter, so it returns GEN_ALPHA, SEQ_BETA and any system generators,
    // each as "id:name:flag".
    ASSERT_GE(rows.size(), 2u) << Isql;
    for (const std::string& row : rows) {
        // Splitting on the first and last colon isolates the name. For "7:GEN_ALPHA:0", colon is 1
        // and last is 11, so substr(2, 9) gives "GEN_ALPHA".
        const auto colon = row.find(':'), last = row.rfind(':');
        const int64_t id = std::stoll(row.substr(0, colon));
        const auto rec = gens.NameOf(id);
        ASSERT_TRUE(rec) << row;
        EXPECT_EQ(rec->Name, row.substr(colon + 1, last - colon - 1));
        EXPECT_EQ(rec->SystemFlag, std::stoi(row.substr(last + 1)));
    }
    // Equal counts mean the analyser lists no generator that the engine does not.
    EXPECT_EQ(gens.Count(), static_cast<int32_t>(rows.size()));
    // The value the engine was given, above 32 bits, read back from the generator page.
    const auto values = ReadGeneratorValues(*a);
    const TGeneratorRecord* alpha = nullptr;
    for (const TGeneratorRecord& r : gens.Records())
        if (r.Name == "GEN_ALPHA") alpha = &r;
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(values.count(alpha->Id));
    // 5000000123 is above 2^32 (4294967296), so a value read as only 32 bits could not match it.
    EXPECT_EQ(values.at(alpha->Id), 5000000123LL);
}
