// The real databases of every version from ODS 10 to 13.1, decoded page by page and held to what
// the engine says where it can tell (the Firebird 3 engine reads the ODS 12 file; the ODS 13 files
// hold the same relations, indices and generators under the same numbers) and, for every file, to
// what the file says of itself elsewhere (the transaction inventory against the header, the
// B-tree pages against their index root, the pointer pages against their data pages).
#include "support/RealFiles.h"
#include "core/FilePages.h"
#include "core/uRelationID.h"
#include "pages/StructurePages.h"
#include "records/Structure.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/PageViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace morvane;

namespace {

struct TOpened {
    TBaseFile File;
    TAnalyser* Analyser = nullptr;
    explicit TOpened(const std::string& name) {
        File.ReadOnly = true;
        Analyser = File.Open(test::RealFile(name));
    }
    TPageView Page(int64_t n, const TRelationID20* gens = nullptr) {
        return DescribeFilePage(*Analyser, n, gens);
    }
    std::vector<int64_t> PagesOfType(uint8_t type) const {
        std::vector<int64_t> pages;
        const TMemTable& t = Analyser->PageTable();
        for (size_t p = 0; p < t.EntryCount(); ++p)
            if (t.EntryType(p) == type) pages.push_back(static_cast<int64_t>(p));
        return pages;
    }
};

using test::FieldOf;
using test::GridOf;

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

class RealFiles : public testing::TestWithParam<test::TRealFile> {};



} // namespace

TEST_P(RealFiles, TheVersionIsNamedAndEveryPageDecodes) {
    MORVANE_NEEDS_REAL_FILES();
    const test::TRealFile& f = GetParam();
    TOpened db(f.Name);
    ASSERT_NE(db.Analyser, nullptr);
    EXPECT_EQ(db.Analyser->Version().Name(), f.Version);
    EXPECT_EQ(db.Analyser->PageSize(), f.PageSize);
    EXPECT_EQ(db.Analyser->PageCount(), static_cast<uint64_t>(f.Pages));
    const TRelationID20 gens(db.File);
    EXPECT_TRUE(gens.Problems().empty());
    for (int64_t p = 0; p < f.Pages; ++p) {
        const TPageView v = db.Page(p, &gens);
        ASSERT_GE(v.Fields.size(), 6u) << p;
        EXPECT_TRUE(v.Notes.empty()) << p << ": " << v.Notes.front();
        const int type = std::stoi(v.Fields[0].Value);
        if (type >= 1 && type <= 9) {
            EXPECT_GT(v.Fields.size(), 6u) << "page " << p << " decodes nothing";
        }
        if (type != 0 && db.Analyser->Version().HasScnPages()) {
            EXPECT_EQ(FieldOf(v, "Page number"), std::to_string(p));
        }
    }
}

// The header's next transaction is the last transaction the transaction inventory knows.
TEST_P(RealFiles, TheHeaderAgreesWithTheTransactionInventory) {
    MORVANE_NEEDS_REAL_FILES();
    TOpened db(GetParam().Name);
    const TPageView header = db.Page(0);
    EXPECT_EQ(FieldOf(header, "Page size of database"), std::to_string(GetParam().PageSize));
    EXPECT_EQ(FieldOf(header, "Use dialect 3"), "Yes");
    EXPECT_EQ(FieldOf(header, "Forced write ON"), GetParam().ForcedWrites ? "Yes" : "No");
    EXPECT_EQ(FieldOf(header, "Read Only"), "No");
    EXPECT_EQ(FieldOf(header, "DB is shutdown"), "No");
    EXPECT_EQ(FieldOf(header, "Page buffers for database cache"), std::to_string(GetParam().PageBuffers));
    int64_t lastKnown = -1;
    for (int64_t tip : db.PagesOfType(ptTransactionInventory)) {
        const TPageView inventory = db.Page(tip);
        const TDecodedGrid* states = GridOf(inventory, "Transactions");
        ASSERT_NE(states, nullptr);
        for (const auto& row : states->Rows)
            if (row[1] != "Not Used") lastKnown = std::stoll(row[0]);
    }
    EXPECT_EQ(std::to_string(lastKnown), FieldOf(header, "Next transaction id"));
    EXPECT_LE(std::stoll(FieldOf(header, "Oldest interesting transaction")),
              std::stoll(FieldOf(header, "Oldest transaction thought active")));
}

namespace {

// Pages the page inventory marks free: what a dropped relation or index left behind.
std::set<int64_t> FreePages(TOpened& db) {
    std::set<int64_t> free;
    for (int64_t pip : db.PagesOfType(ptPageInventory)) {
        const TPageView v = db.Page(pip);
        for (const auto& row : GridOf(v, "Pages")->Rows)
            if (row[1] == "No") free.insert(std::stoll(row[0]));
    }
    return free;
}

// Whether a record number names a record that a data page of the relation holds.
class TRecordIndex {
  public:
    TRecordIndex(TOpened& db, const std::set<int64_t>& free) {
        for (int64_t dp : db.PagesOfType(ptData)) {
            if (free.count(dp)) continue;
            const TRecordEntry& e = db.Analyser->PageTable().Entry(static_cast<size_t>(dp));
            const TPageView v = db.Page(dp);
            std::vector<bool>& lines = FLines[{e.Relation, e.Sequence}];
            for (const auto& slot : GridOf(v, "Slots")->Rows) {
                std::istringstream item(slot[1]);
                int offset = 0, length = 0;
                item >> offset >> length;
                lines.push_back(offset != 0 && length != 0);
            }
        }
    }
    bool Has(int32_t relation, int64_t record, int64_t perPage) const {
        const auto it = FLines.find({relation, static_cast<int32_t>(record / perPage)});
        const auto line = static_cast<size_t>(record % perPage);
        return it != FLines.end() && line < it->second.size() && it->second[line];
    }

  private:
    std::map<std::pair<int32_t, int32_t>, std::vector<bool>> FLines;
};

// Keys of an ascending index compare byte by byte, a prefix first; a descending index stores its
// keys complemented, where a prefix comes last.
bool InOrder(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool descending) {
    const size_t common = std::min(a.size(), b.size());
    const auto diff = std::mismatch(a.begin(), a.begin() + static_cast<long>(common), b.begin());
    if (diff.first != a.begin() + static_cast<long>(common)) return *diff.first < *diff.second;
    return descending ? a.size() >= b.size() : a.size() <= b.size();
}

} // namespace

// Each index's top page is a B-tree page of that relation and index; on every B-tree page the
// full keys are in the index's order, each jump node points at a node whose key begins with its
// own, and the leaf level's record numbers name records that exist (but for an entry or two the
// engine had not yet cleaned away); in ODS 11 the entry's selectivity is its last segment's.
TEST_P(RealFiles, IndexRootsAndBTreePagesAgree) {
    MORVANE_NEEDS_REAL_FILES();
    TOpened db(GetParam().Name);
    const TOdsVersion& version = db.Analyser->Version();
    const TMemTable& table = db.Analyser->PageTable();
    const std::set<int64_t> free = FreePages(db);
    std::set<std::pair<std::string, std::string>> descending;
    int indices = 0;
    for (int64_t root : db.PagesOfType(ptIndexRoot)) {
        if (free.count(root)) continue;
        const TPageView v = db.Page(root);
        const std::string relation = FieldOf(v, "Relation ID");
        const TDecodedGrid& entries = *GridOf(v, "Indices");
        int segments = 0;
        for (const auto& e : entries.Rows) {
            segments += std::stoi(e[4]);
            if (e[5].find("Descending") != std::string::npos) descending.insert({relation, e[0]});
            if (e[1] == "Deleted") continue;
            ++indices;
            const int64_t top = std::stoll(e[1]);
            ASSERT_LT(static_cast<uint64_t>(top), table.EntryCount());
            ASSERT_EQ(table.EntryType(static_cast<size_t>(top)), ptBTree) << root << " " << e[0];
            const TPageView b = db.Page(top);
            EXPECT_EQ(FieldOf(b, "Relation ID"), relation);
            EXPECT_EQ(FieldOf(b, "Index ID for consistency"), e[0]);
            if (version.Era() != TOdsEra::Fb2) continue;
            std::string last;
            for (const auto& s : GridOf(v, "Key segments")->Rows)
                if (s[0] == e[0]) last = s[4];
            EXPECT_EQ(e[2], last) << root;
        }
        EXPECT_EQ(static_cast<int>(GridOf(v, "Key segments")->Rows.size()), segments) << root;
    }
    EXPECT_GT(indices, 0);

    const TRecordIndex records(db, free);
    int leafNodes = 0, missing = 0, jumps = 0;
    for (int64_t page : db.PagesOfType(ptBTree)) {
        if (free.count(page)) continue;
        const TPageView b = db.Page(page);
        const std::string relation = FieldOf(b, "Relation ID");
        const bool down = descending.count({relation, FieldOf(b, "Index ID for consistency")}) > 0;
        const bool leaf = FieldOf(b, "Index level (0 = leaf)") == "0";
        std::map<int64_t, std::string> keyAt;
        std::vector<uint8_t> previous;
        bool first = true;
        for (const auto& n : GridOf(b, "B-tree node")->Rows) {
            keyAt[std::stoll(n[0])] = n[6];
            // End markers: the old layout's -2 ("Last") and -1, and the end of bucket.
            if (n[1] == "Last" || n[1] == "4294967295" || n[1].find("end of bucket") != std::string::npos)
                continue;
            const std::vector<uint8_t> key = Hex(n[6]);
            if (!first) {
                EXPECT_TRUE(InOrder(previous, key, down)) << "page " << page << " node at " << n[0];
            }
            previous = key;
            first = false;
            if (!leaf) continue;
            ++leafNodes;
            // A relation may number its records a page its own way (InterBase from 15).
            if (!records.Has(std::stoi(relation), std::stoll(n[1]),
                             RelationRecordsPerPage(*db.Analyser, std::stoi(relation))))
                ++missing;
        }
        if (const TDecodedGrid* jumpNodes = GridOf(b, "Jump nodes")) {
            for (const auto& j : jumpNodes->Rows) {
                ++jumps;
                const auto target = keyAt.find(std::stoll(j[1]));
                ASSERT_NE(target, keyAt.end()) << "page " << page << " jump to " << j[1];
                // A jump node keeps as much of the key as tells its node apart from the one before.
                EXPECT_EQ(target->second.rfind(j[4], 0), 0u) << "page " << page << " jump key " << j[4];
            }
        }
    }
    EXPECT_GT(leafNodes, 100);
    EXPECT_LE(missing, 2) << "of " << leafNodes << " leaf entries";
    // Versions that keep jump tables have some in these files.
    if (version.HasJumpTable(0x40)) {
        EXPECT_GT(jumps, 0);
    }
}

// The fill flags a pointer page keeps for each slot are those of the data page the slot names.
// Pointer pages the page inventory marks free are left out: a dropped relation's, whose slots
// name pages used for something else since. One flag is stale in the ODS 11.2 file: page 212 lost
// its large records, and its slot still says it has some.
TEST_P(RealFiles, PointerSlotFlagsAgreeWithTheirDataPages) {
    MORVANE_NEEDS_REAL_FILES();
    TOpened db(GetParam().Name);
    const bool bytes = db.Analyser->Version().PointerSlotFlagsAreBytes();
    const std::set<std::pair<std::string, int64_t>> stale = {{"ods112_fbtest25_4k.fdb", 212}};
    const std::set<int64_t> free = FreePages(db);
    int compared = 0;
    for (int64_t pp : db.PagesOfType(ptPointer)) {
        if (free.count(pp)) continue;
        const TPageView pointer = db.Page(pp);
        for (const auto& slot : GridOf(pointer, "Data page vector")->Rows) {
            const int64_t dp = std::stoll(slot[1]);
            if (dp == 0) continue;
            ASSERT_EQ(db.Analyser->PageTable().EntryType(static_cast<size_t>(dp)), ptData);
            const uint8_t flags = db.Analyser->PageTable().Entry(static_cast<size_t>(dp)).Flags;
            // Data page flags: 2 full, 4 large, 8 swept, 16 secondary; slot flags one bit lower.
            std::vector<std::string> expected;
            if (flags & 2) expected.push_back("full");
            if (flags & 4) expected.push_back("large");
            if (bytes && (flags & 8)) expected.push_back("swept");
            if (bytes && (flags & 16)) expected.push_back("secondary");
            // "empty" is the pointer page's own note, with nothing to compare on the data page.
            std::vector<std::string> shown;
            std::istringstream words(slot[2]);
            for (std::string word; std::getline(words, word, ',');) {
                word.erase(0, word.find_first_not_of(' '));
                // "bit N" is a flag whose meaning is not known (InterBase's bit 2): nothing to compare.
                if (word != "-" && word != "empty" && word.rfind("bit ", 0) != 0) shown.push_back(word);
            }
            if (!stale.count({GetParam().Name, dp})) {
                EXPECT_EQ(shown, expected) << "pointer page " << pp << " slot " << slot[0];
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, RealFiles, testing::ValuesIn(test::RealFiles()), test::RealFileParamName);

// ------------------------------------------------------------------------------------------------
namespace {

// The Firebird 3 engine's answers for the ODS 12 file, asked once on a copy.
class EngineOnRealFile : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test::EngineAvailable() || !test::RealFilesAbsent().empty()) return;
        Dir = new test::TTempDir();
        const std::string copy = Dir->File("copy.fdb");
        std::filesystem::copy_file(test::RealFile(test::EngineReadableRealFile()), copy);
        Stats = test::RunCommand("fbstat -h " + copy);
        std::ostringstream q;
        q << "CONNECT '" << copy << "' USER 'SYSDBA';\n"
          << "SELECT 'SEG=' || R.RDB$RELATION_ID || ':' || (I.RDB$INDEX_ID - 1) || ':' || "
             "S.RDB$FIELD_POSITION\n"
          << "  || ':' || RF.RDB$FIELD_ID FROM RDB$INDICES I\n"
          << "  JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = I.RDB$RELATION_NAME\n"
          << "  JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
          << "  JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = I.RDB$RELATION_NAME\n"
          << "   AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME WHERE R.RDB$RELATION_ID >= 128;\n"
          << "SELECT 'IDX=' || R.RDB$RELATION_ID || ':' || (I.RDB$INDEX_ID - 1) || ':' || "
             "I.RDB$SEGMENT_COUNT\n"
          << "  || ':' || COALESCE(I.RDB$UNIQUE_FLAG, 0) || ':' || COALESCE(I.RDB$INDEX_TYPE, 0)\n"
          << "  FROM RDB$INDICES I JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = I.RDB$RELATION_NAME\n"
          << "  WHERE R.RDB$RELATION_ID >= 128;\n"
          << "SELECT 'GEN=' || RDB$GENERATOR_ID || ':' || TRIM(RDB$GENERATOR_NAME) || ':' || "
             "RDB$SYSTEM_FLAG\n"
          << "  FROM RDB$GENERATORS;\n"
          << "SET TERM ^;\n"
          << "EXECUTE BLOCK RETURNS (L VARCHAR(100)) AS DECLARE N VARCHAR(63); DECLARE I INTEGER;\n"
          << "  DECLARE V BIGINT; BEGIN FOR SELECT RDB$GENERATOR_ID, TRIM(RDB$GENERATOR_NAME)\n"
          << "  FROM RDB$GENERATORS INTO :I, :N DO BEGIN\n"
          << "  EXECUTE STATEMENT 'SELECT GEN_ID(\"' || N || '\", 0) FROM RDB$DATABASE' INTO :V;\n"
          << "  L = 'VAL=' || I || ':' || V; SUSPEND; END END^\n"
          << "SET TERM ;^\n";
        Isql = test::RunIsql(q.str());
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
        MORVANE_NEEDS_REAL_FILES();
    }
    static std::vector<std::string> Tagged(const std::string& tag) { return test::Tagged(Isql, tag); }
    static std::string Stat(const std::string& label) {
        const auto at = Stats.find(label);
        if (at == std::string::npos) return "<no " + label + ">";
        const auto begin = Stats.find_first_not_of("\t ", at + label.size());
        return Stats.substr(begin, Stats.find('\n', begin) - begin);
    }
    // The index segments as decoded: "relation:index:position:field".
    static std::set<std::string> DecodedSegments(const std::string& file) {
        TOpened db(file);
        std::set<std::string> out;
        for (int64_t root : db.PagesOfType(ptIndexRoot)) {
            const TPageView v = db.Page(root);
            const std::string relation = FieldOf(v, "Relation ID");
            if (std::stoi(relation) < 128) continue;
            for (const auto& s : GridOf(v, "Key segments")->Rows)
                out.insert(relation + ":" + s[0] + ":" + s[1] + ":" + s[2]);
        }
        return out;
    }

    static test::TTempDir* Dir;
    static std::string Stats;
    static std::string Isql;
};

test::TTempDir* EngineOnRealFile::Dir = nullptr;
std::string EngineOnRealFile::Stats;
std::string EngineOnRealFile::Isql;

} // namespace

TEST_F(EngineOnRealFile, HeaderRowsAreWhatTheEngineReads) {
    TOpened db(test::EngineReadableRealFile());
    const TPageView h = db.Page(0);
    EXPECT_EQ(FieldOf(h, "Page Gene.."), Stat("Generation"));
    EXPECT_EQ(FieldOf(h, "Page size of database"), Stat("Page size"));
    EXPECT_EQ("12." + FieldOf(h, "Update version of ODS"), Stat("ODS version"));
    EXPECT_EQ(FieldOf(h, "Oldest interesting transaction"), Stat("Oldest transaction"));
    EXPECT_EQ(FieldOf(h, "Oldest transaction thought active"), Stat("Oldest active"));
    EXPECT_EQ(FieldOf(h, "Oldest snapshot of active transactions"), Stat("Oldest snapshot"));
    EXPECT_EQ(FieldOf(h, "Next transaction id"), Stat("Next transaction"));
    EXPECT_EQ(FieldOf(h, "Sequence number of file"), Stat("Sequence number"));
    EXPECT_EQ(FieldOf(h, "Next attachment id"), Stat("Next attachment ID"));
    EXPECT_EQ(FieldOf(h, "Event count for shadow synchronization"), Stat("Shadow count"));
    EXPECT_EQ(FieldOf(h, "Page buffers for database cache"), Stat("Page buffers"));
    EXPECT_EQ(FieldOf(h, "Page number of next hdr page"), Stat("Next header page"));
    EXPECT_EQ(Stat("Implementation"), "HW=AMD/Intel/x64 little-endian OS=Linux CC=gcc");
    EXPECT_EQ(FieldOf(h, "Implementation"), "x64 / Linux / gcc");
    EXPECT_EQ(Stat("Database dialect"), "3");
    EXPECT_EQ(Stat("Attributes"), "force write");
    EXPECT_EQ(FieldOf(h, "Date and Time of creation"), "2020-05-12 15:27:46");
    EXPECT_EQ(Stat("Creation date"), "May 12, 2020 15:27:46");
    const TDecodedGrid* items = GridOf(h, "Variable header data");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->Rows.size(), 1u);
    EXPECT_EQ(items->Rows[0][1], "Sweep interval");
    EXPECT_EQ(items->Rows[0][3], Stat("Sweep interval:"));
}

TEST_F(EngineOnRealFile, IndexSegmentsAreTheEnginesInEveryFileOfTheSameDatabase) {
    const auto rows = Tagged("SEG=");
    ASSERT_GT(rows.size(), 40u) << Isql;
    const std::set<std::string> engine(rows.begin(), rows.end());
    for (const char* file : {"ods120_fbtest30_8k.fdb", "ods130_fbtest40_8k.fdb", "ods131_fbtest50_8k.fdb"})
        EXPECT_EQ(DecodedSegments(file), engine) << file;
    // Unique and descending flags, and the segment counts, of every index.
    TOpened db(test::EngineReadableRealFile());
    std::set<std::string> decoded;
    for (int64_t root : db.PagesOfType(ptIndexRoot)) {
        const TPageView v = db.Page(root);
        const std::string relation = FieldOf(v, "Relation ID");
        if (std::stoi(relation) < 128) continue;
        for (const auto& e : GridOf(v, "Indices")->Rows) {
            const bool unique = e[5].find("Unique") != std::string::npos;
            const bool descending = e[5].find("Descending") != std::string::npos;
            decoded.insert(relation + ":" + e[0] + ":" + e[4] + ":" + (unique ? "1" : "0") + ":" +
                           (descending ? "1" : "0"));
        }
    }
    const auto indices = Tagged("IDX=");
    EXPECT_EQ(decoded, std::set<std::string>(indices.begin(), indices.end()));
}

TEST_F(EngineOnRealFile, GeneratorsAreTheEnginesInEveryFileOfTheSameDatabase) {
    const auto rows = Tagged("GEN=");
    ASSERT_EQ(rows.size(), 15u) << Isql;
    for (const char* file : {"ods120_fbtest30_8k.fdb", "ods130_fbtest40_8k.fdb", "ods131_fbtest50_8k.fdb"}) {
        TOpened db(file);
        const TRelationID20 gens(db.File);
        std::set<std::string> decoded;
        for (const TGeneratorRecord& r : gens.Records())
            decoded.insert(std::to_string(r.Id) + ":" + r.Name + ":" + std::to_string(r.SystemFlag));
        EXPECT_EQ(decoded, std::set<std::string>(rows.begin(), rows.end())) << file;
    }
    // The values of the file the engine reads, from its generator page.
    TOpened db(test::EngineReadableRealFile());
    const auto values = ReadGeneratorValues(*db.Analyser);
    const auto engineValues = Tagged("VAL=");
    ASSERT_EQ(engineValues.size(), 15u) << Isql;
    for (const std::string& v : engineValues) {
        const int64_t id = std::stoll(v.substr(0, v.find(':')));
        ASSERT_TRUE(values.count(id)) << v;
        EXPECT_EQ(std::to_string(values.at(id)), v.substr(v.find(':') + 1)) << v;
    }
}

// The ODS 10 and 11 files hold the same generators under their own versions' records.
TEST(RealFilesGenerators, OlderVersionsListTheirOwnGenerators) {
    MORVANE_NEEDS_REAL_FILES();
    struct Case {
        const char* File;
        const char* Names;
    } cases[] = {
        {"ods10_activity_8k.fdb",
         "RDB$SECURITY_CLASS SQL$DEFAULT RDB$PROCEDURES RDB$EXCEPTIONS RDB$CONSTRAINT_NAME "
         "RDB$FIELD_NAME RDB$INDEX_NAME RDB$TRIGGER_NAME GEN_NU_DEPARTAMENTO GEN_NU_CARGO "
         "GEN_NU_RECURSO"},
        {"ods112_fbtest25_4k.fdb",
         "RDB$SECURITY_CLASS SQL$DEFAULT RDB$PROCEDURES RDB$EXCEPTIONS RDB$CONSTRAINT_NAME "
         "RDB$FIELD_NAME RDB$INDEX_NAME RDB$TRIGGER_NAME RDB$BACKUP_HISTORY EMP_NO_GEN "
         "CUST_NO_GEN"},
    };
    for (const Case& c : cases) {
        TOpened db(c.File);
        const TRelationID20 gens(db.File);
        std::string names;
        for (int64_t id = 1; id <= gens.Count(); ++id) {
            const auto rec = gens.NameOf(id);
            ASSERT_TRUE(rec) << c.File << " " << id;
            names += (names.empty() ? "" : " ") + rec->Name;
            EXPECT_EQ(rec->SystemFlag, rec->Name.rfind("RDB$", 0) == 0 || rec->Name == "SQL$DEFAULT" ? 1 : 0);
        }
        EXPECT_EQ(names, c.Names);
    }
}
