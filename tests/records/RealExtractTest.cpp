// Every user relation of the real databases of every version extracts; the ODS 12 one's rows equal
// what the Firebird 3 engine returns (computed columns, which store nothing, and arrays, which it
// cannot cast to text, aside), and the ODS 13.0 and 13.1 files, made from the same test database,
// give those same rows.
#include "records/Extractor.h"
#include "records/RowScanner.h"
#include "records/Schema.h"
#include "records/SystemTables.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/EngineRows.h"
#include "support/RealFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace morvane;

namespace {

// The user relations that have stored formats, by name.
std::vector<std::string> UserTables(const std::string& path) {
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(path));
    std::vector<std::string> names;
    for (int32_t id : db.RelationsWithData()) {
        const auto name = db.Schema().RelationNames().find(id);
        if (id >= 128 && name != db.Schema().RelationNames().end() && !db.Formats().Formats(id).empty())
            names.push_back(name->second);
    }
    return names;
}

class RealExtract : public testing::TestWithParam<test::TRealFile> {};
class RealLayouts : public testing::TestWithParam<test::TRealFile> {};
class RealSystemRelations : public testing::TestWithParam<test::TRealFile> {};

// InterBase places the fields of the formats it stores by rules of its own (not in field order
// from 16 on): its stored formats are what is read, and no list made by hand is laid out by them.
std::vector<test::TRealFile> FilesLaidOutByType() {
    std::vector<test::TRealFile> files;
    for (const test::TRealFile& f : test::RealFiles())
        if (!f.InterBase()) files.push_back(f);
    return files;
}

} // namespace

TEST_P(RealExtract, EveryUserRelationExtractsWithoutAProblem) {
    MORVANE_NEEDS_REAL_FILES();
    const std::string path = test::RealFile(GetParam().Name);
    const std::vector<std::string> tables = UserTables(path);
    // The InterBase 2020 file is an application's small database: six tables, 31 rows.
    const bool small = std::string(GetParam().Name).rfind("ib_ods190", 0) == 0;
    EXPECT_GE(tables.size(), small ? 6u : 8u);
    size_t rows = 0;
    for (const std::string& table : tables) {
        std::vector<std::string> problems;
        rows += test::ExtractedRows(path, table, &problems).size();
        EXPECT_TRUE(problems.empty()) << table << ": " << problems.front();
        // Columns are the table's own, named.
        for (const test::TEngineColumn& c : test::ExtractedColumns(path, table))
            EXPECT_EQ(c.Name.rfind("FIELD_", 0), std::string::npos) << table;
    }
    EXPECT_GT(rows, small ? 30u : 100u);
}

// Fields laid out one after another from the null flags, by their types alone, lie where the
// version's own stored formats put them: what a field list made by hand relies on.
TEST_P(RealLayouts, FieldsLaidOutByTypeLieWhereTheStoredFormatsSay) {
    MORVANE_NEEDS_REAL_FILES();
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(test::RealFile(GetParam().Name)));
    size_t formats = 0;
    for (int32_t id : db.RelationsWithData())
        for (const auto& [number, format] : db.Formats().Formats(id)) {
            // Computed fields take a bit of the null flags but store nothing: offset 0.
            std::vector<TFieldDesc> bare = format->Fields;
            for (TFieldDesc& f : bare)
                f = f.Offset ? TFieldDesc{f.Type, f.Scale, f.Length, f.SubType, f.Flags, 0} : TFieldDesc{};
            const std::vector<TFieldDesc> laid = LayOutFields(bare, db.Pages().Version());
            for (size_t i = 0; i < laid.size(); ++i) {
                if (!bare[i].Used()) continue;
                EXPECT_EQ(laid[i].Offset, format->Fields[i].Offset)
                    << "relation " << id << " format " << number << " field " << i << " type "
                    << int(format->Fields[i].Type);
            }
            ++formats;
        }
    EXPECT_GE(formats, 8u);
}

// Every system relation of the Firebird files is read whole by the format its metadata makes, the
// oldest's records of a format it never stored included; RDB$RELATIONS names every relation.
// Every version's, InterBase's among them: each record of a format the file does not store is as
// long as the layout its relation's metadata makes (InterBase puts eight-byte fields at any word
// and keeps its BOOLEAN in a word), so no field of it is read from the wrong bytes.
TEST_P(RealSystemRelations, EverySystemRelationIsReadWholeByItsMetadata) {
    MORVANE_NEEDS_REAL_FILES();
    const std::string path = test::RealFile(GetParam().Name);
    TBaseFile file;
    file.ReadOnly = true;
    TDatabaseRecords db(*file.Open(path));
    TSystemTables tables(db);
    EXPECT_TRUE(tables.Problems().empty()) << tables.Problems().front();
    size_t relations = 0;
    for (int32_t id : db.RelationsWithData()) {
        if (id >= kFirstUserRelation) continue;
        const std::string name = db.Schema().RelationNames().at(id);
        SCOPED_TRACE(name);
        ++relations;
        const auto layout = tables.LayoutOf(id);
        ASSERT_TRUE(layout.has_value());
        size_t end = 0;
        for (const TExtractColumn& c : layout->Columns)
            end = std::max<size_t>(end, c.Desc.Offset + c.Desc.Length);
        TScanReport scan;
        TRowScanner(db.Pages(), db.States(), id, false)
            .Run(
                [&](const TRowVersion& v) {
                    if (!v.Record || db.Formats().Formats(id).count(v.Record->Head.Format)) return;
                    EXPECT_EQ(v.Record->Data.size(), end) << "format " << int(v.Record->Head.Format);
                },
                scan);
        std::vector<std::string> problems;
        const auto rows = test::ExtractedRows(path, name, &problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_FALSE(rows.empty());
        if (name == "RDB$RELATIONS") {
            EXPECT_EQ(rows.size(), db.Schema().RelationNames().size());
        }
        for (const test::TEngineColumn& c : test::ExtractedColumns(path, name))
            EXPECT_EQ(c.Name.rfind("RDB$", 0), 0u);
    }
    EXPECT_GE(relations, 19u);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, RealSystemRelations, testing::ValuesIn(test::RealFiles()),
                         test::RealFileParamName);
INSTANTIATE_TEST_SUITE_P(EveryVersion, RealExtract, testing::ValuesIn(test::RealFiles()),
                         test::RealFileParamName);
INSTANTIATE_TEST_SUITE_P(EveryVersion, RealLayouts, testing::ValuesIn(FilesLaidOutByType()),
                         test::RealFileParamName);

TEST(RealExtractEngine, EveryTableOfTheSameDatabaseGivesTheEnginesRows) {
    MORVANE_NEEDS_REAL_FILES();
    if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
    test::TTempDir dir;
    const std::string original = test::RealFile(test::EngineReadableRealFile());
    const std::string copy = dir.File("copy.fdb");
    std::filesystem::copy_file(original, copy);
    const std::vector<std::string> tables = UserTables(original);
    ASSERT_GE(tables.size(), 12u);
    for (const std::string& table : tables) {
        std::vector<size_t> skipped;
        const auto columns = test::ExtractedColumns(original, table, &skipped);
        const auto engine = test::EngineRows(copy, table, columns);
        for (const char* file :
             {"ods120_fbtest30_8k.fdb", "ods130_fbtest40_8k.fdb", "ods131_fbtest50_8k.fdb"}) {
            const std::string path = test::RealFile(file);
            // The newer files lack one table the ODS 12 one has; T2 of the ODS 13.1 file holds other rows.
            const auto theirs = UserTables(path);
            if (std::find(theirs.begin(), theirs.end(), table) == theirs.end()) continue;
            if (table == "T2" && std::string(file) == "ods131_fbtest50_8k.fdb") continue;
            test::ExpectSameRows(test::ExtractedRows(path, table), engine, columns, skipped,
                                 std::string(file) + " " + table);
        }
    }
}
