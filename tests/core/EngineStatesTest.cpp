// Databases the Firebird 3 engine made in states the real files do not show: read-only and shut
// down in each mode, indices with statistics, several segments and a collation, and a blob large
// enough to need pointer pages. Each is compared with what the engine's own tools say.
#include "core/FilePages.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/EngineSuite.h"
#include "support/PageViews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace morvane;

namespace {

using test::FieldOf;
using test::GridOf;

// A suite over one database that Script builds. The tests read Path, Dir and Isql from the base;
// Tagged pulls the script's tagged SELECT results out of Isql. Put makes state copies, and Header
// decodes page 0 of any copy.
class EngineStates : public test::TEngineSuite<EngineStates> {
  public:
    static constexpr const char* kFile = "states.fdb";
    static std::string Script(const std::string& path) {
        std::ostringstream s;
        // A page size of 4096 matters below: the blob test counts data pages of 4096 bytes. The
        // 140 rows of 32,000 letters are joined by LIST into a single 4,480,000-byte blob in BIG,
        // and S is emptied so that only the blob keeps those pages. Each IDX= line joins four
        // values with colons: the index id less one, the segment position, the field id and the
        // selectivity.
        s << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE TABLE T (A INTEGER, B VARCHAR(20) CHARACTER SET WIN1251 COLLATE PXW_CYRL, C DATE);\n"
          << "CREATE TABLE S (V VARCHAR(32000));\n"
          << "CREATE TABLE BIG (ID INTEGER, B BLOB SUB_TYPE 0);\n"
          << "CREATE INDEX T_ABC ON T (A, B, C);\nCREATE DESCENDING INDEX T_B ON T (B);\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 2000) DO BEGIN\n"
          << "    INSERT INTO T VALUES (MOD(:I, 50), 'name ' || MOD(:I, 7), DATE '2020-01-01' + :I); I = I + "
             "1; END\n"
          << "  I = 0; WHILE (I < 140) DO BEGIN\n"
          << "    INSERT INTO S VALUES (LPAD('', 32000, ASCII_CHAR(65 + MOD(:I, 26)))); I = I + 1; END END^\n"
          << "SET TERM ;^\n"
          // One blob of 4.48 MB: more pages than one page of page numbers can list.
          << "INSERT INTO BIG SELECT 1, LIST(V, '') FROM S;\nDELETE FROM S;\nCOMMIT;\n"
          << "SET STATISTICS INDEX T_ABC;\nSET STATISTICS INDEX T_B;\nCOMMIT;\n"
          << "SELECT 'IDX=' || (I.RDB$INDEX_ID - 1) || ':' || S.RDB$FIELD_POSITION || ':' || "
             "RF.RDB$FIELD_ID\n"
          << "  || ':' || CAST(S.RDB$STATISTICS AS VARCHAR(30)) FROM RDB$INDICES I\n"
          << "  JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
          << "  JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = I.RDB$RELATION_NAME\n"
          << "   AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME WHERE I.RDB$RELATION_NAME = 'T';\n"
          << "SELECT 'REL=' || RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T';\n"
          << "SELECT 'COLL=' || C.RDB$CHARACTER_SET_ID || ':' || C.RDB$COLLATION_ID FROM RDB$COLLATIONS C\n"
          << "  WHERE C.RDB$COLLATION_NAME = 'PXW_CYRL';\n";
        return s.str();
    }

  protected:
    // Each returned string has its tag stripped, as REL= comes back as the bare relation id. The
    // collation test splits "charset:collation" on its colon.
    static std::vector<std::string> Tagged(const std::string& tag) { return test::Tagged(Isql, tag); }
    // A copy of the database put in a state by gfix, and the engine's words on its header.
    struct TState {
        // Copy is the path of the changed copy. Attributes is the text fbstat prints after
        // "Attributes", or empty if none is printed.
        std::string Copy, Attributes;
    };
    // Every case starts from a fresh copy of Path, so gfix switches from one case never carry into
    // the next. Overwriting lets a name be reused. gfix is expected to print nothing on success.
    TState Put(const std::string& name, const std::string& gfixArguments) {
        TState s;
        s.Copy = Dir->File(name + ".fdb");
        std::filesystem::copy_file(Path, s.Copy, std::filesystem::copy_options::overwrite_existing);
        const std::string out = test::RunCommand("gfix " + gfixArguments + " " + s.Copy);
        EXPECT_EQ(out, "") << gfixArguments;
        const std::string stats = test::RunCommand("fbstat -h " + s.Copy);
        const auto at = stats.find("Attributes");
        if (at != std::string::npos) {
            // The offset 10 skips the word "Attributes" itself, then the tabs and spaces that
            // align the value. The value runs to the end of that line.
            const auto begin = stats.find_first_not_of("\t ", at + 10);
            s.Attributes = stats.substr(begin, stats.find('\n', begin) - begin);
        }
        return s;
    }
    // Page 0 is the header page. Its decoded fields are what the state test compares against
    // fbstat.
    static TPageView Header(const std::string& path) {
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser* a = file.Open(path);
        return DescribeFilePage(*a, 0, nullptr);
    }
};

} // namespace

TEST_F(EngineStates, ReadOnlyAndShutdownModesAreReadAsTheEngineWroteThem) {
    struct Case {
        const char* Name;
        const char* Gfix;
        const char* Attributes;
        const char* ReadOnly;
        const char* Shutdown;
        const char* Mode;
    } cases[] = {
        {"buffers", "-buffers 2048", "force write", "No", "No", "none"},
        {"readonly", "-mode read_only", "force write, read only", "Yes", "No", "none"},
        {"full", "-shut full -force 0", "force write, full shutdown", "No", "Yes", "full"},
        {"single", "-shut single -force 0", "force write, single-user maintenance", "No", "Yes", "single"},
        {"multi", "-shut multi -force 0", "force write, multi-user maintenance", "No", "Yes", "multi"},
    };
    // Each case pairs a gfix call with the header fields that call should set. The buffers case is
    // the only one that changes the cache size, so 2048 there and 0 elsewhere.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TState s = Put(c.Name, c.Gfix);
        EXPECT_EQ(s.Attributes, c.Attributes);
        const TPageView h = Header(s.Copy);
        EXPECT_EQ(FieldOf(h, "Read Only"), c.ReadOnly);
        EXPECT_EQ(FieldOf(h, "DB is shutdown"), c.Shutdown);
        EXPECT_EQ(FieldOf(h, "Shutdown mode"), c.Mode);
        EXPECT_EQ(FieldOf(h, "Use dialect 3"), "Yes");
        EXPECT_EQ(FieldOf(h, "Forced write ON"), "Yes");
        EXPECT_EQ(FieldOf(h, "Page buffers for database cache"),
                  std::string(c.Name) == "buffers" ? "2048" : "0");
    }
}

// Every segment of a three-segment index and of a descending one, with the selectivity the
// engine computed for it and the collation of the text column.
TEST_F(EngineStates, IndexSegmentsCarryTheirStatisticsAndCollation) {
    const auto engine = Tagged("IDX=");
    // There are four rows: the three segments of T_ABC and the single segment of T_B.
    ASSERT_EQ(engine.size(), 4u) << Isql;
    const std::string relation = Tagged("REL=").at(0);
    const std::string collation = Tagged("COLL=").at(0);
    const unsigned charset = std::stoul(collation.substr(0, collation.find(':')));
    const unsigned collationId = std::stoul(collation.substr(collation.find(':') + 1));
    ASSERT_EQ(charset, 52u); // WIN1251

    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser* a = file.Open(Path);
    ASSERT_NE(a, nullptr);
    // The key is the first three values of an IDX= line and the value is its selectivity.
    // Splitting at the last colon keeps a selectivity's own characters out of the key.
    std::map<std::string, std::string> selectivity; // "index:position:field" -> the engine's
    for (const std::string& row : engine) {
        const auto last = row.rfind(':');
        selectivity[row.substr(0, last)] = row.substr(last + 1);
    }
    bool found = false;
    // Only the index root page whose relation id matches T's is checked. Found guards against no
    // such page being seen at all.
    for (size_t p = 0; p < a->PageTable().EntryCount(); ++p) {
        if (a->PageTable().EntryType(p) != ptIndexRoot) continue;
        const TPageView v = DescribeFilePage(*a, static_cast<int64_t>(p), nullptr);
        if (FieldOf(v, "Relation ID") != relation) continue;
        found = true;
        const TDecodedGrid& indices = *GridOf(v, "Indices");
        // The first row is T_ABC and shows its three segments in its fifth column. The second is
        // T_B and shows its direction in its sixth.
        ASSERT_EQ(indices.Rows.size(), 2u);
        EXPECT_EQ(indices.Rows[0][4], "3");
        EXPECT_EQ(indices.Rows[1][5], "Descending");
        const TDecodedGrid& segments = *GridOf(v, "Key segments");
        // There are 3 + 1 segments, each matched to the engine's row by index, position and field.
        ASSERT_EQ(segments.Rows.size(), 4u);
        for (const auto& s : segments.Rows) {
            const std::string key = s[0] + ":" + s[1] + ":" + s[2];
            ASSERT_TRUE(selectivity.count(key)) << key;
            // A tolerance is used because the page's decoded number and the engine's printed one
            // need not share a text form.
            EXPECT_NEAR(std::stod(s[4]), std::stod(selectivity[key]), 1e-6) << key;
        }
        // Rows 0 to 2 are T_ABC's columns A, B and C in order. Only B, the text column, names a
        // character set and collation.
        EXPECT_EQ(segments.Rows[0][3], "Digitals");
        EXPECT_EQ(segments.Rows[1][3], "Characters: WIN1251, collation " + std::to_string(collationId));
        EXPECT_EQ(segments.Rows[2][3], "DATE");
    }
    EXPECT_TRUE(found);
}

// A blob of more pages than one page can list is a tree: its pointer pages list its data pages.
TEST_F(EngineStates, BlobPointerPagesListTheBlobsPages) {
    TBaseFile file;
    file.ReadOnly = true;
    TAnalyser* a = file.Open(Path);
    ASSERT_NE(a, nullptr);
    const TMemTable& table = a->PageTable();
    int pointerPages = 0;
    size_t listed = 0;
    for (size_t p = 0; p < table.EntryCount(); ++p) {
        // Blob pages with flag bit 1 set are taken as pointer pages. Other blob pages are skipped.
        if (table.EntryType(p) != ptBlob || !(table.Entry(p).Flags & 1)) continue;
        ++pointerPages;
        const TPageView v = DescribeFilePage(*a, static_cast<int64_t>(p), nullptr);
        const TDecodedGrid* pages = GridOf(v, "Blob pages");
        ASSERT_NE(pages, nullptr);
        // Each listed page number takes 4 bytes of the page, so the byte count is four times the
        // number of rows.
        EXPECT_EQ(pages->Rows.size() * 4, std::stoul(FieldOf(v, "Bytes on page")));
        for (const auto& row : pages->Rows) {
            const auto listedPage = static_cast<size_t>(std::stoul(row[1]));
            ASSERT_LT(listedPage, table.EntryCount());
            EXPECT_EQ(table.EntryType(listedPage), ptBlob) << row[1];
            const TPageView data = DescribeFilePage(*a, static_cast<int64_t>(listedPage), nullptr);
            // A listed page naming the same first page as its pointer page shows that it belongs
            // to the same blob.
            EXPECT_EQ(FieldOf(data, "First page of blob"), FieldOf(v, "First page of blob"));
        }
        listed += pages->Rows.size();
    }
    // The blob needs at least 4,480,000 / 4068, rounded up to 1102 data pages. A 4096-byte page
    // holds at most 1024 four-byte numbers, so two pointer pages are needed.
    EXPECT_EQ(pointerPages, 2);
    // With 1102 pages listed, 1102 × 4068 = 4,482,936, which covers the 4,480,000 bytes.
    EXPECT_GE(listed * (4096 - 28), 4480000u); // together they hold the whole blob
}
