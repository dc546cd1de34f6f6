// Salvage against the engine: a database it made, damaged one way at a time on a copy, gives back
// every row whose bytes are intact, keeps the rows it cannot vouch for apart, and says so.
#include "check/Salvage.h"
#include "records/Structure.h"
#include "records/Extractor.h"
#include "records/uRLE.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/EngineRows.h"
#include "support/EngineSuite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace morvane;

namespace {

std::string Text(const std::string& path) {
    const test::Bytes b = test::ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

// The first column of every line of a CSV file after its header.
std::multiset<std::string> Keys(const std::string& path) {
    std::multiset<std::string> keys;
    std::istringstream in(Text(path));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        if (!line.empty() && line != "\r") keys.insert(line.substr(0, line.find(',')));
    return keys;
}

// Where in the file the byte at `target` of a record's unpacked bytes is stored, the record's
// packed bytes lying at [start + 13, end): 0 when a run of one byte repeated stands for it.
size_t StoredAt(const test::Bytes& bytes, size_t start, size_t end, size_t target) {
    size_t made = 0, at = start + 13;
    while (at < end) {
        const auto control = static_cast<int8_t>(bytes[at++]);
        if (control >= 0) {
            if (made <= target && target < made + size_t(control)) return at + (target - made);
            made += size_t(control);
            at += size_t(control);
        } else {
            made += size_t(-int(control));
            ++at;
        }
    }
    return 0;
}

class EngineSalvage : public test::TEngineSuite<EngineSalvage> {
  public:
    static constexpr const char* kFile = "salvage.fdb";
    static std::string Script(const std::string& path) {
        std::ostringstream s;
        s << "CREATE DATABASE '" << path << "' PAGE_SIZE 4096 USER 'SYSDBA';\n"
          << "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(48), D DATE, N NUMERIC(9,2));\n"
          << "CREATE TABLE U (K INTEGER, V VARCHAR(20));\n"
          << "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, M BLOB SUB_TYPE TEXT);\n"
          << "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, BODY VARCHAR(6000));\n"
          << "CREATE TABLE V (K INTEGER);\nCOMMIT;\n"
          << "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
          << "  WHILE (I < 3000) DO BEGIN\n"
          << "    INSERT INTO T VALUES (:I, 'row ' || :I || ' ' || UUID_TO_CHAR(GEN_UUID()), DATE "
             "'2001-01-01' + :I,\n"
          << "      :I * 1.5); I = I + 1; END\n"
          << "  I = 0; WHILE (I < 200) DO BEGIN INSERT INTO U VALUES (:I, 'u' || :I); I = I + 1; END\n"
          // Blobs of two pages and more each: their bytes lie on blob pages of their own.
          << "  I = 0; WHILE (I < 20) DO BEGIN INSERT INTO B VALUES (:I, RPAD('', 9000, UUID_TO_CHAR(GEN_UUID())));\n"
          << "    I = I + 1; END\n"
          // Rows longer than a page: each is a head on one page and pieces on others.
          << "  I = 0; WHILE (I < 6) DO BEGIN INSERT INTO W VALUES (:I, RPAD('', 6000, UUID_TO_CHAR(GEN_UUID())));\n"
          << "    I = I + 1; END\n"
          << "  I = 0; WHILE (I < 50) DO BEGIN INSERT INTO V VALUES (:I); I = I + 1; END END^\n"
          << "SET TERM ;^\nCOMMIT;\n"
          << "ALTER TABLE V ADD N VARCHAR(10);\nCOMMIT;\n";
        return s.str();
    }

  protected:
    // A copy, damaged, salvaged into a fresh directory.
    static TSalvageResult Salvaged(const std::function<void(const std::string& copy)>& damage,
                                   const std::string& out, TSalvageOptions options = {}) {
        const std::string copy = Dir->File("damaged.fdb");
        std::filesystem::copy_file(Path, copy, std::filesystem::copy_options::overwrite_existing);
        damage(copy);
        std::filesystem::remove_all(out);
        return Salvage(copy, out, options);
    }

    // Pages of a relation's data in the original, and the relation's id.
    static std::vector<int64_t> DataPages(const std::string& name, int32_t* id = nullptr) {
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(Path);
        TDatabaseRecords db(a);
        const int32_t relation = *db.FindRelation(name);
        if (id) *id = relation;
        std::vector<int64_t> pages;
        for (size_t p = 0; p < a.PageTable().EntryCount(); ++p)
            if (a.PageTable().Entry(p).Type == ptData && a.PageTable().Entry(p).Relation == relation)
                pages.push_back(int64_t(p));
        return pages;
    }

    static void Overwrite(const std::string& path, int64_t at, const test::Bytes& bytes) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The damage of pages overwritten with zeros.
    static std::function<void(const std::string&)> Zeroed(std::vector<int64_t> pages) {
        return [pages = std::move(pages)](const std::string& copy) {
            for (const int64_t p : pages)
                Overwrite(copy, p * 4096, test::Bytes(4096, 0));
        };
    }

    static const TSalvagedRelation& Of(const TSalvageResult& r, const std::string& name) {
        for (const TSalvagedRelation& x : r.Relations)
            if (x.Name == name) return x;
        throw std::runtime_error("no relation " + name);
    }

    static std::multiset<std::string> AllIds() {
        std::multiset<std::string> ids;
        for (int i = 0; i < 3000; ++i)
            ids.insert(std::to_string(i));
        return ids;
    }
};

} // namespace

TEST_F(EngineSalvage, AnUntouchedDatabaseGivesEveryRowAndAScriptTheEngineLoads) {
    const std::string out = Dir->File("clean");
    const TSalvageResult r = Salvaged([](const std::string&) {}, out);
    const TSalvagedRelation& t = Of(r, "T");
    EXPECT_EQ(t.Written, 3000);
    EXPECT_EQ(t.Flagged + t.Lost + t.Carved, 0);
    EXPECT_EQ(t.Layout, "stored formats");
    EXPECT_EQ(Of(r, "U").Written, 200);
    EXPECT_EQ(Keys(out + "/T.csv"), AllIds());
    EXPECT_FALSE(std::filesystem::exists(out + "/T.flagged.csv"));
    const std::string report = Text(out + "/report.txt");
    EXPECT_NE(
        report.find("relation 128 T (layout: stored formats): 3000 records expected, 3000 rows written, 0 "
                    "flagged, 0 lost"),
        std::string::npos)
        << report;

    // The script loads into a new database with a plain isql run.
    const std::string loaded = Dir->File("loaded.fdb");
    test::RunIsql("CREATE DATABASE '" + loaded + "' USER 'SYSDBA';\n");
    EXPECT_EQ(test::RunCommand("isql-fb -q -i " + out + "/salvage.sql " + loaded), "");
    const auto counts = test::Tagged(
        test::RunIsqlOn(loaded, "SELECT 'N=' || COUNT(*) FROM T;\nSELECT 'N=' || COUNT(*) FROM U;\n"), "N=");
    EXPECT_EQ(counts, (std::vector<std::string>{"3000", "200"}));
}

// A data page whose slot array is garbled: its records are found by their headers, and those its
// intact slots still name are read once, not found a second time.
TEST_F(EngineSalvage, RecordsOfAPageWithAGarbledSlotArrayAreFound) {
    const std::vector<int64_t> pages = DataPages("T");
    ASSERT_GE(pages.size(), 3u);
    const int64_t page = pages[1];
    for (int garbled : {40, 5}) {
        SCOPED_TRACE(std::to_string(garbled) + " slots garbled");
        const std::string out = Dir->File("carved" + std::to_string(garbled));
        const TSalvageResult r = Salvaged(
            [&](const std::string& copy) {
                // The slot count and its first slots, overwritten: the count runs past the page.
                Overwrite(copy, page * 4096 + 22, test::Bytes(2 + 4 * garbled, 0xFF));
            },
            out);
        const TSalvagedRelation& t = Of(r, "T");
        EXPECT_GE(t.Carved, garbled / 2);
        EXPECT_EQ(t.Written, 3000);
        EXPECT_EQ(t.Lost, 0);
        EXPECT_EQ(Keys(out + "/T.csv"), AllIds());
        EXPECT_NE(Text(out + "/report.txt").find("found without a slot"), std::string::npos);
    }
}

// Older copies of rows left in the free space of a page whose slot array is then garbled: one of
// a row its intact slot still names, one of a row that only carving finds, with an older
// transaction. Each is carved, known by its key for a copy, and flagged with why: the good rows
// are the table's, each once, with its own values.
TEST_F(EngineSalvage, CarvedCopiesOfRowsAreFlaggedNotWrittenTwice) {
    const std::vector<int64_t> pages = DataPages("T");
    const test::Bytes original = test::ReadFileBytes(Path);
    // The page with the most room below its records, for the copies.
    int64_t page = -1;
    size_t room = 0, slots = 0, lowest = 0;
    for (const int64_t p : pages) {
        const size_t base = size_t(p) * 4096;
        const auto u16 = [&](size_t at) { return size_t(original[base + at] | original[base + at + 1] << 8); };
        size_t low = 4096;
        for (size_t i = 0; i < u16(22); ++i)
            if (u16(26 + 4 * i)) low = std::min(low, u16(24 + 4 * i));
        if (u16(22) >= 4 && low > 24 + 4 * u16(22) && low - (24 + 4 * u16(22)) > room) {
            page = p;
            room = low - (24 + 4 * u16(22));
            slots = u16(22);
            lowest = low;
        }
    }
    ASSERT_GE(slots, 4u);
    const size_t base = size_t(page) * 4096;
    const auto u16 = [&](size_t at) { return size_t(original[base + at] | original[base + at + 1] << 8); };
    // A record's bytes, its text's "row" made "ROW": the values of an earlier update.
    const auto copyOf = [&](size_t slot, bool older) {
        test::Bytes record(original.begin() + long(base + u16(24 + 4 * slot)),
                           original.begin() + long(base + u16(24 + 4 * slot) + u16(26 + 4 * slot)));
        const std::string text(record.begin(), record.end());
        const size_t at = text.find("row ");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) std::copy_n("ROW", 3, record.begin() + long(at));
        if (older) std::fill_n(record.begin(), 4, uint8_t(0)); // transaction 0: before the row's own
        return record;
    };
    const test::Bytes kept = copyOf(slots - 1, false), lost = copyOf(0, true);
    ASSERT_GE(room, kept.size() + lost.size() + 16) << "page " << page;
    const size_t keptAt = lowest - kept.size() - 4, lostAt = keptAt - lost.size() - 4;
    ASSERT_GE(lostAt, 24 + 4 * slots);
    const std::string out = Dir->File("copies");
    const TSalvageResult r = Salvaged(
        [&](const std::string& copy) {
            Overwrite(copy, int64_t(base + keptAt), kept);
            Overwrite(copy, int64_t(base + lostAt), lost);
            // The count and the first slot garbled: slot 0's record is found by carving only.
            Overwrite(copy, int64_t(base + 22), test::Bytes(6, 0xFF));
        },
        out);
    const TSalvagedRelation& t = Of(r, "T");
    EXPECT_GE(t.Carved, 3);
    EXPECT_EQ(t.Written, 3000);
    EXPECT_EQ(t.Flagged, 2);
    EXPECT_EQ(t.Lost, 0);
    EXPECT_EQ(Keys(out + "/T.csv"), AllIds());
    EXPECT_EQ(Text(out + "/T.csv").find(",ROW "), std::string::npos);
    const std::multiset<std::string> flagged = Keys(out + "/T.flagged.csv");
    EXPECT_EQ(flagged.size(), 2u);
    const std::string report = Text(out + "/report.txt");
    for (const char* why :
         {"a row read through its slot has the same key (ID = ", "a record carved beside it has the same key (ID = "})
        EXPECT_NE(report.find(why), std::string::npos) << why << "\n" << report;
}

// Blob pages lost: a row whose blob cannot be read is no good row. It is flagged with the column
// and the blob named, its other values kept and the blob's left empty: never its id for its text.
TEST_F(EngineSalvage, ARowWhoseBlobIsLostIsFlaggedWithTheBlobNamed) {
    const test::Bytes original = test::ReadFileBytes(Path);
    std::vector<int64_t> blobPages;
    for (size_t p = 0; p * 4096 < original.size(); ++p)
        if (original[p * 4096] == ptBlob) blobPages.push_back(int64_t(p));
    ASSERT_GE(blobPages.size(), 40u);
    const std::string out = Dir->File("blobs-lost");
    const TSalvageResult r = Salvaged(Zeroed(blobPages), out);
    const TSalvagedRelation& b = Of(r, "B");
    EXPECT_EQ(b.Written, 0);
    EXPECT_EQ(b.Flagged, 20);
    EXPECT_EQ(Of(r, "T").Written, 3000);
    std::istringstream lines(Text(out + "/B.flagged.csv"));
    std::string line;
    std::getline(lines, line);
    std::set<std::string> ids;
    while (std::getline(lines, line)) {
        if (line.empty() || line == "\r") continue;
        // The id kept; the text's cell empty, no blob id where the text belongs.
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        ids.insert(line.substr(0, comma));
        EXPECT_EQ(line[comma + 1], ',') << line;
    }
    EXPECT_EQ(ids.size(), 20u);
    const std::string report = Text(out + "/report.txt");
    EXPECT_NE(report.find(": M: its blob "), std::string::npos) << report;
    EXPECT_NE(report.find("the value is left empty"), std::string::npos) << report;
}

// The pages holding the pieces of rows longer than a page, lost: each such row is flagged with
// why, never written as good with what its head alone holds.
TEST_F(EngineSalvage, ARowWhosePiecesAreLostIsFlaggedNotWritten) {
    const test::Bytes original = test::ReadFileBytes(Path);
    std::vector<int64_t> pieces;
    for (const int64_t p : DataPages("W")) {
        const size_t base = size_t(p) * 4096;
        const auto u16 = [&](size_t at) { return size_t(original[base + at] | original[base + at + 1] << 8); };
        for (size_t i = 0; i < u16(22); ++i)
            if (u16(26 + 4 * i) && (u16(u16(24 + 4 * i) + 10) & rfFragment)) {
                pieces.push_back(p);
                break;
            }
    }
    ASSERT_FALSE(pieces.empty());
    const std::string out = Dir->File("pieces-lost");
    const TSalvageResult r = Salvaged(Zeroed(pieces), out);
    const TSalvagedRelation& w = Of(r, "W");
    EXPECT_GT(w.Flagged, 0);
    EXPECT_EQ(w.Written + w.Flagged + w.Lost, 6);
    const std::string report = Text(out + "/report.txt");
    EXPECT_NE(report.find("its record could not be read whole"), std::string::npos) << report;
    // A good row is whole: its text is all 6000 characters.
    std::istringstream good(Text(out + "/W.csv"));
    std::string line;
    std::getline(good, line);
    while (std::getline(good, line))
        if (!line.empty() && line != "\r") {
            EXPECT_GE(line.size(), 6000u) << line.substr(0, 40);
        }
}

// A byte of a record changed: its text's length is past its field, which the engine never writes;
// the row goes to the flagged rows with where it lies, the rest to the good ones.
TEST_F(EngineSalvage, ARowWithAnImpossibleValueIsFlaggedNotWritten) {
    const std::vector<int64_t> pages = DataPages("T");
    const int64_t page = pages[0];
    // The first record of the page: its stored bytes, and where the low byte of S's length lies in them.
    test::Bytes bytes = test::ReadFileBytes(Path);
    const size_t base = size_t(page) * 4096;
    const auto u16 = [&](size_t at) { return uint16_t(bytes[base + at] | bytes[base + at + 1] << 8); };
    const uint16_t offset = u16(24), length = u16(26);
    // Unpacked layout: null flags 4, ID 4, S 2 + 48 (to 58), D at 60, N at 64.
    const size_t found = StoredAt(bytes, base + offset, base + offset + length, 8);
    ASSERT_NE(found, 0u) << "the length's byte is not stored as it is";
    const std::string out = Dir->File("flagged");
    const TSalvageResult r =
        Salvaged([&](const std::string& copy) { Overwrite(copy, int64_t(found), {0xFF}); }, out);
    const TSalvagedRelation& t = Of(r, "T");
    EXPECT_EQ(t.Flagged, 1);
    EXPECT_EQ(t.Written, 2999);
    const std::multiset<std::string> good = Keys(out + "/T.csv"), flagged = Keys(out + "/T.flagged.csv");
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(good.count(*flagged.begin()), 0u);
    EXPECT_EQ(good.size() + flagged.size(), 3000u);
    EXPECT_NE(Text(out + "/report.txt")
                  .find("flagged page " + std::to_string(page) +
                        ", slot 0: S: its length 255 is past its field of 48"),
              std::string::npos)
        << Text(out + "/report.txt");
}

// A byte of an indexed value changed, the value still a valid one (an ID made another ID): the
// row is flagged, as the key its primary key's index holds for it is not the one its value
// makes; the other rows, each held to the same index, are good.
TEST_F(EngineSalvage, AValueItsIndexNoLongerHoldsIsFlaggedNotWritten) {
    const int64_t page = DataPages("T")[1];
    const test::Bytes bytes = test::ReadFileBytes(Path);
    const size_t base = size_t(page) * 4096;
    const auto u16 = [&](size_t at) { return size_t(bytes[base + at] | bytes[base + at + 1] << 8); };
    // The low byte of the ID of the page's fourth record.
    const size_t found = StoredAt(bytes, base + u16(24 + 12), base + u16(24 + 12) + u16(26 + 12), 4);
    ASSERT_NE(found, 0u);
    const std::string out = Dir->File("index-held");
    const TSalvageResult r = Salvaged(
        [&](const std::string& copy) { Overwrite(copy, int64_t(found), {uint8_t(bytes[found] ^ 0x40)}); }, out);
    const TSalvagedRelation& t = Of(r, "T");
    EXPECT_EQ(t.Written, 2999);
    EXPECT_EQ(t.Flagged, 1);
    const std::multiset<std::string> good = Keys(out + "/T.csv");
    EXPECT_EQ(std::set<std::string>(good.begin(), good.end()).size(), good.size()) << "an ID written twice";
    const std::string report = Text(out + "/report.txt");
    EXPECT_NE(report.find("slot 3: ID: its value does not make the key index "), std::string::npos) << report;
    // The undamaged file: every row agrees with every index.
    EXPECT_EQ(Of(Salvaged([](const std::string&) {}, Dir->File("index-clean")), "T").Flagged, 0);
}

// RDB$FORMATS lost: the relation's format is made from RDB$RELATION_FIELDS and RDB$FIELDS as the
// engine makes it, and reads every row as the stored formats did (a NUMERIC as a NUMERIC). With
// those lost too, the formats of an undamaged copy read the rows; without one, a layout guessed
// from the records reads them, and none of them is vouched for.
TEST_F(EngineSalvage, LostFormatsAreMadeFromTheMetadataOrTakenFromAnotherCopyOrGuessed) {
    const std::vector<int64_t> formats = DataPages("RDB$FORMATS");
    const std::vector<int64_t> fields = DataPages("RDB$RELATION_FIELDS");
    ASSERT_FALSE(formats.empty());
    ASSERT_FALSE(fields.empty());
    const auto zero = [](const std::vector<int64_t>& pages) { return Zeroed(pages); };
    std::vector<int64_t> both = formats;
    both.insert(both.end(), fields.begin(), fields.end());

    const std::string clean = Dir->File("clean-formats");
    Salvaged([](const std::string&) {}, clean);
    const std::string made = Dir->File("made");
    const TSalvageResult fromMetadata = Salvaged(zero(formats), made);
    EXPECT_EQ(Of(fromMetadata, "T").Layout, "made from the metadata (format 1)");
    EXPECT_EQ(Of(fromMetadata, "T").Written, 3000);
    EXPECT_EQ(Of(fromMetadata, "T").Flagged, 0);
    EXPECT_EQ(Text(made + "/T.csv"), Text(clean + "/T.csv"));
    EXPECT_EQ(Text(made + "/U.csv"), Text(clean + "/U.csv"));

    // V's rows are of its format 1, its metadata makes format 2: they are read, not vouched for.
    EXPECT_EQ(Of(fromMetadata, "V").Written, 0);
    EXPECT_EQ(Of(fromMetadata, "V").Flagged, 50);
    // Extraction reads the same file so too, and leaves V's rows unread rather than guess them.
    const std::string zeroed = Dir->File("damaged.fdb");
    EXPECT_EQ(test::ExtractedRows(zeroed, "T"), test::ExtractedRows(Path, "T"));
    std::vector<std::string> problems;
    EXPECT_TRUE(test::ExtractedRows(zeroed, "V", &problems).empty());
    ASSERT_EQ(problems.size(), 50u);
    EXPECT_NE(problems.front().find("its format 1 is not the relation's current 2"), std::string::npos)
        << problems.front();

    const std::string other = Dir->File("other.fdb");
    std::filesystem::copy_file(Path, other, std::filesystem::copy_options::overwrite_existing);
    TSalvageOptions options;
    options.FormatsFrom = other;
    // A copy that holds every format reads the rows of each exactly, the older ones too.
    const std::string copied = Dir->File("formats-copied");
    const TSalvageResult fromCopy = Salvaged(zero(formats), copied, options);
    EXPECT_EQ(Of(fromCopy, "V").Layout, "the formats of " + other);
    EXPECT_EQ(Of(fromCopy, "V").Written, 50);
    EXPECT_EQ(Of(fromCopy, "V").Flagged, 0);
    EXPECT_EQ(Text(copied + "/V.csv"), Text(clean + "/V.csv"));
    EXPECT_EQ(Text(copied + "/T.csv"), Text(clean + "/T.csv"));
    const std::string out = Dir->File("formats-from");
    const TSalvageResult from = Salvaged(zero(both), out, options);
    EXPECT_EQ(Of(from, "T").Written, 3000);
    EXPECT_EQ(Of(from, "T").Layout, "the formats of " + other);
    EXPECT_EQ(Keys(out + "/T.csv"), AllIds());

    const TSalvageResult guessed = Salvaged(zero(both), Dir->File("guessed"));
    ASSERT_FALSE(guessed.Relations.empty());
    for (const TSalvagedRelation& t : guessed.Relations) {
        if (t.Expected < 200) continue;
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(t.Layout.rfind("guessed from the records", 0), 0u) << t.Layout;
        EXPECT_EQ(t.Written, 0);
        EXPECT_EQ(t.Flagged, t.Expected);
    }
}

// A pointer page lost: its data pages are no longer the database's, so their rows are read but not
// vouched for; each is flagged with why, and none is lost.
TEST_F(EngineSalvage, RowsOfPagesNoPointerPageListsAreFlaggedNotLost) {
    int32_t relation = 0;
    DataPages("U", &relation);
    int64_t pointer = -1;
    {
        TBaseFile file;
        file.ReadOnly = true;
        TAnalyser& a = *file.Open(Path);
        const auto listed = ReachedPages(a).Relations.find(relation);
        ASSERT_NE(listed, ReachedPages(a).Relations.end());
        pointer = listed->second.PointerPages.front();
    }
    const std::string out = Dir->File("unreached");
    const TSalvageResult r =
        Salvaged([&](const std::string& copy) { Overwrite(copy, pointer * 4096, test::Bytes(4096, 0)); }, out);
    const TSalvagedRelation& u = Of(r, "U");
    EXPECT_EQ(u.Written, 0);
    EXPECT_EQ(u.Flagged, 200);
    EXPECT_EQ(u.Lost, 0);
    EXPECT_EQ(Keys(out + "/U.flagged.csv").size(), 200u);
    EXPECT_NE(Text(out + "/report.txt").find("is listed by none of the relation's pointer pages"), std::string::npos)
        << Text(out + "/report.txt");
    EXPECT_EQ(Of(r, "T").Written, 3000);

    // report.json says the same, relation by relation.
    const nlohmann::json report = nlohmann::json::parse(Text(out + "/report.json"));
    ASSERT_EQ(report["relations"].size(), r.Relations.size());
    for (const nlohmann::json& x : report["relations"]) {
        const TSalvagedRelation& y = Of(r, x["name"].get<std::string>());
        EXPECT_EQ(x["id"].get<int>(), y.Id);
        EXPECT_EQ(x["written"].get<int64_t>(), y.Written);
        EXPECT_EQ(x["flagged"].get<int64_t>(), y.Flagged);
        EXPECT_EQ(x["lost"].get<int64_t>(), y.Lost);
        EXPECT_EQ(x["layout"].get<std::string>(), y.Layout);
    }
    for (const nlohmann::json& x : report["relations"])
        if (x["name"] == "U") {
            ASSERT_EQ(x["flagged_rows"].size(), 200u);
            EXPECT_NE(x["flagged_rows"][0].get<std::string>().find("listed by none"), std::string::npos);
        }
}
