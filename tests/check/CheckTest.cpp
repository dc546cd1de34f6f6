// The check on databases the engine made: untouched they give no finding; damaged one way at a
// time, each kind of damage is found on the page it lies on. The real files of every version give
// no finding but the one real inconsistency of the ODS 11.2 file.
#include "check/Check.h"
#include "pages/StructurePages.h"
#include "records/Extractor.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/EngineSuite.h"
#include "support/RealFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace morvane;

namespace {

// Bytes of a copy of the database, changed in place.
class TDamage {
  public:
    TDamage(const std::string& path, int pageSize)
        : FFile(path, std::ios::in | std::ios::out | std::ios::binary), FSize(pageSize) {}
    uint32_t Get(int64_t page, int offset, int width) {
        uint8_t b[4] = {};
        FFile.seekg(page * FSize + offset);
        FFile.read(reinterpret_cast<char*>(b), width);
        uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= uint32_t(b[i]) << (8 * i);
        return v;
    }
    void Put(int64_t page, int offset, uint32_t value, int width) {
        uint8_t b[4];
        for (int i = 0; i < width; ++i)
            b[i] = static_cast<uint8_t>(value >> (8 * i));
        FFile.seekp(page * FSize + offset);
        FFile.write(reinterpret_cast<const char*>(b), width);
    }
    void Zero(int64_t page) {
        const std::vector<char> zeros(static_cast<size_t>(FSize), 0);
        FFile.seekp(page * FSize);
        FFile.write(zeros.data(), FSize);
    }

  private:
    std::fstream FFile;
    int FSize;
};

// Where the structures of the test database lie, found by reading it.
struct TLayout {
    int PageSize = 0;
    int32_t Relation = 0;
    std::vector<int64_t> Pointers; // of T, by sequence
    std::vector<int64_t> Data;     // of T, as its first pointer page lists them
    int64_t Root = 0;              // T's index root
    std::vector<int64_t> Leaves;   // leaf pages of T's primary key, left to right
    // The first of those past the first 128 B-tree pages in the file: the check deals them to its
    // walkers 128 at a time, so another walker than its left neighbour's reads it.
    size_t LateLeaf = 0;
    std::vector<int64_t> Tips, Gens;
    int64_t BlobPage = 0;       // a page of a blob of level 1
    int64_t FreeEmptyPage = -1; // a page of type 0 the inventory marks free
    int64_t BackVersion = 0; // a row whose older version is on its page: page, line, and an empty line there
    uint16_t BackLine = 0, EmptyLine = 0;
    int64_t PieceHead = 0; // a row stored in pieces: its head's page and line
    uint16_t PieceLine = 0;
};

class EngineCheck : public test::TEngineSuite<EngineCheck> {
  public:
    static constexpr const char* kFile = "check.fdb";
    static std::string Script(const std::string& path) {
        std::ostringstream s;
        s << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(60), L VARCHAR(6000), B BLOB "
             "SUB_TYPE 1, W VARCHAR(400));\n"
          << "CREATE DESCENDING INDEX T_S ON T (S);\n"
          // Wide keys: hundreds of B-tree pages, more than one walker's share.
          << "CREATE INDEX T_W ON T (W);\n"
          << "CREATE SEQUENCE G;\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE L VARCHAR(6000); BEGIN\n"
          << "  WHILE (I < 3000) DO BEGIN\n"
          << "    INSERT INTO T (ID, S, W) VALUES (:I, 'name ' || MOD(:I * 7919, 3001),\n"
          << "      UUID_TO_CHAR(GEN_UUID()) || LPAD('', 360, 'w')); I = I + 1; END\n"
          // Rows longer than a page, stored in pieces, and a blob of several pages.
          << "  L = ''; WHILE (CHAR_LENGTH(L) < 5000) DO L = L || UUID_TO_CHAR(GEN_UUID());\n"
          << "  UPDATE T SET L = :L WHERE MOD(ID, 500) = 1;\n"
          << "  UPDATE T SET B = LPAD('', 20000, 'b') WHERE ID = 2;\n"
          << "END^\nSET TERM ;^\n"
          << "SET GENERATOR G TO 42;\nCOMMIT;\n"
          // Older versions left where they are: nothing reads the table afterwards.
          << "UPDATE T SET S = 'changed' WHERE MOD(ID, 100) = 3;\nCOMMIT;\n";
        return s.str();
    }

  protected:
    static void SetUpTestSuite() {
        TEngineSuite::SetUpTestSuite();
        if (std::filesystem::exists(Path)) L = Find(Path);
    }

    static TLayout Find(const std::string& path) {
        TLayout l;
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(path);
        l.PageSize = a.PageSize();
        TDatabaseRecords db(a);
        l.Relation = *db.FindRelation("T");
        std::vector<uint8_t> page(static_cast<size_t>(l.PageSize));
        std::map<int32_t, int64_t> pointers;
        std::map<int64_t, size_t> treeOrdinal; // each B-tree page's place among them, in page order
        for (int64_t p = 0; p < int64_t(a.PageCount()); ++p) {
            const uint8_t type = a.PageTable().Entry(size_t(p)).Type;
            if (type == 7) treeOrdinal.emplace(p, treeOrdinal.size());
            a.ReadPage(p, page.data());
            const auto u16 = [&](int at) { return uint16_t(page[size_t(at)] | page[size_t(at) + 1] << 8); };
            const auto u32 = [&](int at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
            if (type == 4 && u16(26) == l.Relation) pointers[int32_t(u32(16))] = p;
            if (type == 6 && u16(16) == l.Relation) l.Root = p;
            if (type == 3) l.Tips.push_back(p);
            if (type == 9) l.Gens.push_back(p);
            if (type == 8 && !(page[1] & 1) && l.BlobPage == 0) l.BlobPage = p;
            if (type == 0 && l.FreeEmptyPage < 0 && p > 2) l.FreeEmptyPage = p; // checked free below
            if (type == 5 && u16(20) == l.Relation) {
                const uint16_t count = u16(22);
                for (uint16_t line = 0; line < count; ++line) {
                    const uint16_t offset = u16(24 + 4 * line), length = u16(26 + 4 * line);
                    if (offset == 0 || length < 13) continue;
                    const uint16_t flags = u16(offset + 10);
                    const uint32_t back = u32(offset + 4);
                    if (l.BackVersion == 0 && back == uint32_t(p) && !(flags & 0x0E)) {
                        l.BackVersion = p;
                        l.BackLine = line;
                    }
                    if (l.PieceHead == 0 && (flags & 0x08) && !(flags & 0x04)) {
                        l.PieceHead = p;
                        l.PieceLine = line;
                    }
                }
                if (l.BackVersion == p)
                    for (uint16_t line = 0; line < count; ++line)
                        if (u16(24 + 4 * line) == 0) l.EmptyLine = line;
                if (l.BackVersion == p && l.EmptyLine == 0) l.EmptyLine = count; // past the slots: no record
            }
        }
        for (const auto& [sequence, p] : pointers)
            l.Pointers.push_back(p);
        if (!l.Pointers.empty()) {
            a.ReadPage(l.Pointers[0], page.data());
            TMemoryStream s(page);
            for (uint32_t d : DecodePointerPage(s, a.Version()).Slots)
                if (d) l.Data.push_back(d);
        }
        // The primary key is index 0; its leaves from the leftmost, along the right siblings.
        a.ReadPage(l.Root, page.data());
        TMemoryStream rs(page);
        int64_t p = DecodeIndexRootPage(rs).Entries.at(0).TopPage;
        for (;;) {
            a.ReadPage(p, page.data());
            TMemoryStream ts(page);
            const TBTreePage t = DecodeBTreePage(ts, a.Version());
            if (t.Level == 0) break;
            p = t.Nodes.at(0).Number;
        }
        while (p != 0) {
            l.Leaves.push_back(p);
            a.ReadPage(p, page.data());
            TMemoryStream ts(page);
            p = DecodeBTreePage(ts, a.Version()).Right;
        }
        for (size_t k = 1; k < l.Leaves.size() && l.LateLeaf == 0; ++k)
            if (treeOrdinal[l.Leaves[k]] >= 128 && treeOrdinal[l.Leaves[k - 1]] < 128) l.LateLeaf = k;
        return l;
    }

    // A damaged copy's findings.
    static TCheckResult Checked(const std::function<void(TDamage&)>& damage) {
        const std::string copy = Dir->File("damaged.fdb");
        std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
        {
            TDamage d(copy, L.PageSize);
            damage(d);
        }
        TBaseFile file;
        file.ReadOnly = true;
        return CheckDatabase(*file.Open(copy));
    }

    static TLayout L;
};

TLayout EngineCheck::L;

std::string Listed(const TCheckResult& r) {
    std::string out;
    for (const TFinding& f : r.Findings)
        out += std::to_string(f.Page) + " " + SeverityName(f.Severity) + " " + f.Area + " " + f.Text + "\n";
    return out;
}

} // namespace

TEST_F(EngineCheck, AnUntouchedDatabaseHasNoFinding) {
    ASSERT_GE(L.Data.size(), 3u);
    ASSERT_GE(L.Leaves.size(), 2u);
    ASSERT_NE(L.BackVersion, 0);
    ASSERT_NE(L.PieceHead, 0);
    ASSERT_NE(L.BlobPage, 0);
    ASSERT_FALSE(L.Tips.empty());
    ASSERT_FALSE(L.Gens.empty());
    TBaseFile file;
    file.ReadOnly = true;
    const TCheckResult r = CheckDatabase(*file.Open(Path));
    EXPECT_TRUE(r.Findings.empty()) << Listed(r);
    EXPECT_GT(r.RecordsRead, 3000);
}

// Each kind of damage, made on a copy, is found on the page it lies on.
TEST_F(EngineCheck, EachDamageIsFoundOnItsPage) {
    const int size = L.PageSize;
    const int64_t pip = 1;
    // Bit of page p in the first page inventory page: ODS 12 keeps 28 bytes ahead of the bits.
    const auto toggleBit = [](TDamage& d, int64_t p) {
        const int at = 28 + int(p / 8);
        d.Put(1, at, d.Get(1, at, 1) ^ (1u << (p % 8)), 1);
    };
    const int64_t d0 = L.Data[0], d1 = L.Data[1], d2 = L.Data[2];
    ASSERT_GT(L.LateLeaf, 0u) << "the primary key's leaves are all among the first 128 B-tree pages";
    const size_t late = L.LateLeaf;
    struct Case {
        const char* Name;
        std::function<void(TDamage&)> Damage;
        int64_t Page;
        const char* Area;
        const char* Text;
    } cases[] = {
        {"a data page in use marked free", [&](TDamage& d) { toggleBit(d, d0); }, d0, "inventory",
         "marks it free"},
        {"an empty page marked allocated", [&](TDamage& d) { toggleBit(d, L.FreeEmptyPage); },
         L.FreeEmptyPage, "inventory", "holds no page"},
        {"no inventory page where one belongs", [&](TDamage& d) { d.Put(pip, 0, 0, 1); }, pip, "inventory",
         "page inventory page 0 belongs here"},
        {"the last pointer page not marked last",
         [&](TDamage& d) { d.Put(L.Pointers.back(), 1, d.Get(L.Pointers.back(), 1, 1) & ~1u, 1); },
         L.Pointers.back(), "pointer", "not marked last"},
        {"a pointer page chained on", [&](TDamage& d) { d.Put(L.Pointers.back(), 20, uint32_t(d0), 4); },
         L.Pointers.back(), "pointer", "where RDB$PAGES has none"},
        {"two slots swapped",
         [&](TDamage& d) {
             d.Put(L.Pointers[0], 32, uint32_t(d1), 4);
             d.Put(L.Pointers[0], 36, uint32_t(d0), 4);
         },
         d1, "pointer", "but it says sequence 1"},
        {"a data page listed twice", [&](TDamage& d) { d.Put(L.Pointers[0], 36, uint32_t(d0), 4); }, d0,
         "pointer", "listed twice"},
        {"an orphan data page", [&](TDamage& d) { d.Put(L.Pointers[0], 40, 0, 4); }, d2, "pointer",
         "an orphan"},
        {"a slot naming a page of another kind",
         [&](TDamage& d) { d.Put(L.Pointers[0], 32, uint32_t(L.Root), 4); }, L.Pointers[0], "pointer",
         "not a data page"},
        {"a listed data page zeroed", [&](TDamage& d) { d.Zero(d1); }, d1, "pointer",
         "the data page is lost"},
        {"data page flags that differ from the slot's",
         [&](TDamage& d) { d.Put(d0, 1, d.Get(d0, 1, 1) ^ 2u, 1); }, d0, "pointer", "its flags differ"},
        {"a slot array past the page", [&](TDamage& d) { d.Put(d0, 22, 0xFFFF, 2); }, d0, "data",
         "runs past the page"},
        {"a record outside the page", [&](TDamage& d) { d.Put(d0, 24, uint32_t(size - 2), 2); }, d0, "data",
         "outside the page"},
        {"overlapping records",
         [&](TDamage& d) {
             d.Put(d0, 28, d.Get(d0, 24, 2), 2);
             d.Put(d0, 30, d.Get(d0, 26, 2), 2);
         },
         d0, "data", "overlap"},
        {"a record shorter than its header", [&](TDamage& d) { d.Put(d0, 26, 5, 2); }, d0, "data",
         "shorter than its header"},
        {"an older version that is not there",
         [&](TDamage& d) {
             const int at = int(d.Get(L.BackVersion, 24 + 4 * L.BackLine, 2));
             d.Put(L.BackVersion, at + 8, L.EmptyLine, 2);
         },
         L.BackVersion, "data", "where no record is"},
        {"a next piece on an index root",
         [&](TDamage& d) {
             const int at = int(d.Get(L.PieceHead, 24 + 4 * L.PieceLine, 2));
             d.Put(L.PieceHead, at + 16, uint32_t(L.Root), 4);
         },
         L.PieceHead, "data", "its next piece is named at page"},
        {"an index's top page that is a data page", [&](TDamage& d) { d.Put(L.Root, 20, uint32_t(d0), 4); },
         L.Root, "index", "the top page of index 0"},
        {"keys out of order in a leaf",
         [&](TDamage& d) {
             // The first node holds its whole key; the second takes some of it: the first byte it does
             // not take, made the largest, puts the first key after the second.
             std::vector<uint8_t> page(size_t(size), 0);
             for (int i = 0; i < size; ++i)
                 page[size_t(i)] = static_cast<uint8_t>(d.Get(L.Leaves[0], i, 1));
             TMemoryStream s(page);
             const TBTreePage t = DecodeBTreePage(s, TOdsVersion::Make(0x800C, 0, size));
             const TBTreeNode& first = t.Nodes.at(0);
             const TBTreeNode& second = t.Nodes.at(1);
             d.Put(L.Leaves[0], int(first.KeyOffset + second.Prefix), 0xFF, 1);
         },
         L.Leaves[0], "index", "sorts before"},
        {"a sibling that does not name its neighbour", [&](TDamage& d) { d.Put(L.Leaves[1], 20, 7, 4); },
         L.Leaves[0], "index", "as its left one"},
        {"a leaf of the wrong level", [&](TDamage& d) { d.Put(L.Leaves.back(), 33, 1, 1); }, L.Leaves.back(),
         "index", "its level is 1"},
        {"a leaf whose length of data runs past the page", [&](TDamage& d) { d.Put(L.Leaves[0], 30, 0xFFFF, 2); },
         L.Leaves[0], "index", "its length of data, 65535, runs past the page"},
        // The pages of one index read by two walkers: what each finds alone and what they find of
        // each other are said alike.
        {"a later walker's leaf whose length of data runs past the page",
         [&](TDamage& d) { d.Put(L.Leaves[late], 30, 0xFFFF, 2); }, L.Leaves[late], "index",
         "its length of data, 65535, runs past the page"},
        {"a later walker's leaf that does not name its neighbour of another walker",
         [&](TDamage& d) { d.Put(L.Leaves[late], 20, 7, 4); }, L.Leaves[late - 1], "index", "as its left one"},
        {"a transaction inventory chained on", [&](TDamage& d) { d.Put(L.Tips.back(), 16, 5, 4); },
         L.Tips.back(), "transactions", "where RDB$PAGES has none"},
        {"a next transaction the inventory does not cover", [&](TDamage& d) { d.Put(0, 36, 0x7FFFFFF0, 4); },
         L.Tips.back(), "transactions", "cover transactions"},
        {"an oldest transaction above the next", [&](TDamage& d) { d.Put(0, 28, d.Get(0, 36, 4) + 10, 4); },
         0, "header", "is above the next transaction"},
        {"a blob page out of sequence", [&](TDamage& d) { d.Put(L.BlobPage, 20, 7, 4); }, L.BlobPage, "blob",
         "says sequence 7"},
        {"a generator page out of sequence", [&](TDamage& d) { d.Put(L.Gens[0], 16, 3, 4); }, L.Gens[0],
         "generators", "says sequence 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCheckResult r;
        try {
            r = Checked(c.Damage);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const bool found = std::any_of(r.Findings.begin(), r.Findings.end(), [&](const TFinding& f) {
            return f.Page == c.Page && f.Area == c.Area && f.Text.find(c.Text) != std::string::npos;
        });
        EXPECT_TRUE(found) << "expected page " << c.Page << " " << c.Area << " \"" << c.Text << "\"; found:\n"
                           << Listed(r);
    }
}

// The real files of every version: nothing, but for the ODS 11.2 file's data page 212, whose
// pointer page says it holds a large object (it holds a blob, slot 3) while its own flags do not.
TEST(RealCheck, RealFilesOfEveryVersionHoldNoInconsistencyButOne) {
    MORVANE_NEEDS_REAL_FILES();
    for (const test::TRealFile& real : test::RealFiles()) {
        SCOPED_TRACE(real.Name);
        TBaseFile file;
        file.ReadOnly = true;
        const TCheckResult r = CheckDatabase(*file.Open(test::RealFile(real.Name)));
        if (std::string(real.Name).rfind("ods112", 0) == 0) {
            ASSERT_EQ(r.Findings.size(), 1u) << Listed(r);
            EXPECT_EQ(r.Findings[0].Page, 212);
            EXPECT_EQ(r.Findings[0].Severity, TSeverity::Warning);
            EXPECT_EQ(r.Findings[0].Text,
                      "its flags differ from slot 0 of pointer page 207: large in the slot only");
        } else {
            EXPECT_TRUE(r.Findings.empty()) << Listed(r);
        }
        EXPECT_GT(r.PagesRead, 100);
    }
}

TEST(CheckJson, FindingsAreEscapedAndCounted) {
    TCheckResult r;
    r.PagesRead = 3;
    r.Findings.push_back({7, TSeverity::Warning, "data", "a \"quoted\"\ttext\\"});
    EXPECT_EQ(FindingsJson(r), "{\"pages\": 3, \"unlisted\": 0, \"findings\": [\n  {\"page\": 7, "
                               "\"severity\": \"warning\", \"area\": "
                               "\"data\", \"text\": \"a \\\"quoted\\\"\\u0009text\\\\\"}\n]}\n");
    EXPECT_EQ(FindingsJson(TCheckResult{}), "{\"pages\": 0, \"unlisted\": 0, \"findings\": []}\n");
}
