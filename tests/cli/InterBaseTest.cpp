// The InterBase files of the real databases, read as their own layouts are: relations named, every
// row of every table held to a known answer, the same database written by two generations giving
// the same rows, the EMPLOYEE sample giving the engine's own sample, damaged copies salvaged.

#include "support/CliRun.h"
#include "support/DbBuilder.h"
#include "support/Engine.h"
#include "support/RealFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace morvane {
namespace {

using test::Cli;
using test::TResult;

// A CSV as rows of fields, quoted fields spanning lines read whole.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // rows end with CR LF
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
            any = true;
        }
    }
    if (!rows.back().empty() || !field.empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

struct TTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
    std::string Report;
};

TTable Extract(const std::string& file, const std::string& table) {
    const TResult r = Cli({"extract", file, table});
    EXPECT_EQ(r.Status, 0) << table << ": " << r.Err;
    auto rows = ParseCsv(r.Out);
    TTable t;
    if (!rows.empty()) {
        t.Header = rows.front();
        t.Rows.assign(rows.begin() + 1, rows.end());
    }
    t.Report = r.Err;
    return t;
}

// The rows with the named columns left out (and blobs' trailing line ends, which one sample keeps),
// sorted: what two copies of a table must share.
std::vector<std::vector<std::string>> Comparable(const TTable& t, const std::set<std::string>& without) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : t.Rows) {
        std::vector<std::string> kept;
        for (size_t c = 0; c < row.size() && c < t.Header.size(); ++c) {
            if (without.count(t.Header[c])) continue;
            std::string v = row[c];
            while (!v.empty() && v.back() == '\n')
                v.pop_back();
            kept.push_back(v);
        }
        out.push_back(std::move(kept));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every user relation of each file by name, with its rows: counted by the engine that made the
// file where it is the engine's sample, and by the rows each file's indices name.
TEST(InterBaseFiles, RelationsAreNamedAndEveryRowExtracts) {
    MORVANE_NEEDS_REAL_FILES();
    const std::map<std::string, std::map<std::string, size_t>> expected = {
        {"ib_ods132_employee_1k.fdb",
         {{"COUNTRY", 14}, {"JOB", 31}, {"DEPARTMENT", 21}, {"EMPLOYEE", 42}, {"PROJECT", 6},
          {"EMPLOYEE_PROJECT", 28}, {"PROJ_DEPT_BUDGET", 24}, {"SALARY_HISTORY", 49}, {"CUSTOMER", 15},
          {"SALES", 33}}},
        {"ib_ods150_dbdemos_4k.fdb",
         {{"ANIMALS", 7}, {"BIOLIFE", 28}, {"COUNTRY", 18}, {"CUSTOLY", 30}, {"CUSTOMER", 55}, {"EMPLOYEE", 42},
          {"INDUSTRY", 7}, {"ITEMS", 945}, {"MASTER", 109}, {"NEXTCUST", 1}, {"NEXTITEM", 1}, {"NEXTORD", 1},
          {"ORDERS", 205}, {"PARTS", 59}, {"VENDORS", 23}, {"VENUES", 10}}},
        {"ib_ods190_pharmacy_4k.fdb",
         {{"MEDICINE", 10}, {"MEDICINE_CATEGORIES", 10}, {"CATEGORY", 5}, {"CUSTOMERS", 2}, {"ORDERS", 3},
          {"PHARMACY", 1}}},
    };
    for (const auto& [name, tables] : expected) {
        SCOPED_TRACE(name);
        const std::string file = test::RealFile(name);
        const TResult relations = Cli({"relations", file});
        ASSERT_EQ(relations.Status, 0) << relations.Err;
        EXPECT_NE(relations.Out.find("6\tRDB$RELATIONS\n"), std::string::npos) << relations.Out;
        for (const auto& [table, rows] : tables) {
            EXPECT_NE(relations.Out.find("\t" + table + "\n"), std::string::npos) << table;
            const TTable t = Extract(file, table);
            EXPECT_EQ(t.Rows.size(), rows) << table;
            EXPECT_NE(t.Report.find(std::to_string(rows) + " rows written, 0 deleted, 0 never committed, 0 problems"),
                      std::string::npos)
                << t.Report;
        }
    }
    // Values of each kind, as the engine shows them: text, exact numerics, doubles, timestamps,
    // text blobs on their own pages (ODS 19), and a picture read across its blob pages (ODS 15).
    const TTable customer = Extract(test::RealFile("ib_ods150_dbdemos_4k.fdb"), "CUSTOMER");
    ASSERT_FALSE(customer.Rows.empty());
    EXPECT_EQ(customer.Header.front(), "CUSTNO");
    EXPECT_NE(std::find(customer.Rows.begin(), customer.Rows.end(),
                        std::vector<std::string>{"1221", "Kauai Dive Shoppe", "4-976 Sugarloaf Hwy", "Suite 103",
                                                 "Kapaa Kauai", "HI", "94766-1234", "US", "808-555-0269",
                                                 "808-555-0278", "8.5", "Erica Norman",
                                                 "1995-02-02 01:05:03.0000"}),
              customer.Rows.end());
    const TTable medicine = Extract(test::RealFile("ib_ods190_pharmacy_4k.fdb"), "MEDICINE");
    ASSERT_FALSE(medicine.Rows.empty());
    EXPECT_EQ(medicine.Rows.front()[1], "Avamys (fluticasone furoate)");
    EXPECT_EQ(medicine.Rows.front()[3].rfind("For intranasal use only.", 0), 0u) << medicine.Rows.front()[3];
    const TTable biolife = Extract(test::RealFile("ib_ods150_dbdemos_4k.fdb"), "BIOLIFE");
    const auto graphic = std::find(biolife.Header.begin(), biolife.Header.end(), "GRAPHIC") - biolife.Header.begin();
    ASSERT_LT(graphic, static_cast<long>(biolife.Header.size()));
    for (const auto& row : biolife.Rows) {
        // A picture field's own 8 bytes, then the bitmap whose size its header states.
        const std::string& hex = row[size_t(graphic)];
        ASSERT_GT(hex.size(), 40u);
        EXPECT_EQ(hex.substr(16, 4), "424D") << row[0];
        const uint32_t stated = std::stoul(hex.substr(20, 2), nullptr, 16) | std::stoul(hex.substr(22, 2), nullptr, 16) << 8 |
                                std::stoul(hex.substr(24, 2), nullptr, 16) << 16;
        EXPECT_EQ(hex.size() / 2, stated + 8) << row[0];
    }
}

// One demo database written by InterBase 15 and again by 16, whose layouts differ in the header,
// the B-tree nodes and where records' pieces lie: every table gives the same rows.
TEST(InterBaseFiles, TheDemoDatabaseGivesTheSameRowsInBothGenerations) {
    MORVANE_NEEDS_REAL_FILES();
    const std::string older = test::RealFile("ib_ods150_dbdemos_4k.fdb");
    const std::string newer = test::RealFile("ib_ods160_dbdemos_4k.fdb");
    size_t rows = 0;
    for (const char* table : {"ANIMALS", "BIOLIFE", "COUNTRY", "CUSTOLY", "CUSTOMER", "EMPLOYEE", "INDUSTRY", "ITEMS",
                              "MASTER", "NEXTCUST", "NEXTITEM", "NEXTORD", "ORDERS", "PARTS", "VENDORS", "VENUES"}) {
        SCOPED_TRACE(table);
        const TTable a = Extract(older, table), b = Extract(newer, table);
        EXPECT_EQ(a.Header, b.Header);
        EXPECT_EQ(Comparable(a, {}), Comparable(b, {}));
        rows += a.Rows.size();
    }
    EXPECT_EQ(rows, 1541u);
}

// The EMPLOYEE sample as InterBase 2009 keeps it and as the engine here builds it from its own
// script: the same tables, columns and rows, but where the two samples were written differently.
TEST(InterBaseFiles, TheEmployeeSampleIsTheEnginesSample) {
    MORVANE_NEEDS_REAL_FILES();
    if (!test::EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
    const std::string gz = "/usr/share/doc/firebird3.0-common-doc/examples/employee.sql.gz";
    ASSERT_TRUE(std::filesystem::exists(gz)) << "employee.sql of the engine's examples is not installed";
    test::TTempDir dir;
    const std::string made = dir.File("employee.fdb");
    std::string script = test::RunCommand("zcat " + gz);
    script = std::regex_replace(script, std::regex("create database 'employee.fdb';"), "");
    test::RunIsql("SET SQL DIALECT 3;\nCREATE DATABASE '" + made +
                  "' USER 'SYSDBA' PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE;\n" + script);
    ASSERT_TRUE(std::filesystem::exists(made));
    const std::string ib = test::RealFile("ib_ods132_employee_1k.fdb");
    // Where the samples differ, and why: the InterBase sample's dates are of later years, its
    // salaries of Italy, France and Japan in their old currencies, and its countries' currencies
    // before the euro; the engine's script adds two countries. Arrays are shown by their ids.
    const struct {
        const char* Table;
        std::set<std::string> Differ;
    } cases[] = {
        {"COUNTRY", {"CURRENCY"}},
        {"JOB", {"MIN_SALARY", "MAX_SALARY", "LANGUAGE_REQ"}},
        {"DEPARTMENT", {}},
        {"EMPLOYEE", {"HIRE_DATE", "SALARY"}},
        {"PROJECT", {}},
        {"EMPLOYEE_PROJECT", {}},
        {"PROJ_DEPT_BUDGET", {"QUART_HEAD_CNT"}},
        {"SALARY_HISTORY", {"CHANGE_DATE", "OLD_SALARY"}},
        {"CUSTOMER", {}},
        {"SALES", {"ORDER_DATE", "SHIP_DATE", "DATE_NEEDED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const TTable ours = Extract(ib, c.Table), engines = Extract(made, c.Table);
        EXPECT_EQ(ours.Header, engines.Header);
        auto theirs = Comparable(engines, c.Differ);
        if (std::string(c.Table) == "COUNTRY") {
            const std::vector<std::vector<std::string>> added = {{"Romania"}, {"Russia"}};
            for (const auto& row : added) {
                const auto at = std::find(theirs.begin(), theirs.end(), row);
                ASSERT_NE(at, theirs.end());
                theirs.erase(at);
            }
        }
        EXPECT_EQ(Comparable(ours, c.Differ), theirs);
    }
}

// The pointer page of the relation, of the type given (4, or 11 and 14 of InterBase's own chains).
int64_t PointerPageOf(const std::string& file, int relation, int type) {
    std::istringstream lines(Cli({"pages", "--types", std::to_string(type == 4 ? 4 : 0), file}).Out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        const int64_t p = std::stoll(line);
        const std::string page = Cli({"page", file, std::to_string(p)}).Out;
        if (page.find("Page Type\t" + std::to_string(type) + "\n") == 0 &&
            page.find("Relation ID\t" + std::to_string(relation) + "\n") != std::string::npos)
            return p;
    }
    return -1;
}

// Rebuilding a pointer page's vector takes the pages of its own chain only: RDB$RELATION_FIELDS'
// pointer page in the 16 file, whose relation also has pages of pieces, is left as it is; a blob
// pointer page is refused, not filled with data pages.
TEST(InterBaseFiles, RebuildingAVectorKeepsEachChainToItsOwnPages) {
    MORVANE_NEEDS_REAL_FILES();
    test::TTempDir dir;
    const std::string copy = dir.File("demo.fdb");
    std::filesystem::copy_file(test::RealFile("ib_ods160_dbdemos_4k.fdb"), copy);
    const int64_t pointer = PointerPageOf(copy, 5, 4);
    ASSERT_GT(pointer, 0);
    ASSERT_GT(PointerPageOf(copy, 5, 14), 0) << "the relation keeps pieces on pages of their own";
    const TResult same = Cli({"rebuild-pointer-page", copy, std::to_string(pointer)});
    EXPECT_EQ(same.Status, 0) << same.Err;
    EXPECT_NE(same.Out.find("already holds this vector and is not written"), std::string::npos) << same.Out;
    const int64_t blobs = PointerPageOf(copy, 129, 11);
    ASSERT_GT(blobs, 0);
    const TResult refused = Cli({"rebuild-pointer-page", copy, std::to_string(blobs)});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("is a Blob pointer page, not a pointer page; nothing was changed"), std::string::npos)
        << refused.Err;
    EXPECT_EQ(Cli({"check", copy}).Status, 0);
}

// Damaged copies are salvaged as Firebird files are: a zeroed pointer page's rows come back from
// the pages nothing reaches, flagged; the records of a data page whose slot array is garbled are
// found where no slot names them (the 16 and 19 files mark primary records with a flag of their
// own, which must not hide them).
TEST(InterBaseFiles, DamagedCopiesAreSalvaged) {
    MORVANE_NEEDS_REAL_FILES();
    test::TTempDir dir;
    const std::string copy = dir.File("demo.fdb");
    std::filesystem::copy_file(test::RealFile("ib_ods160_dbdemos_4k.fdb"), copy);
    // ITEMS' pointer page and the first data page of ORDERS.
    const int64_t pointer = PointerPageOf(copy, 135, 4);
    ASSERT_GT(pointer, 0);
    const TResult orders = Cli({"pages", "--relation", "140", copy});
    std::istringstream orderLines(orders.Out);
    std::string header, first;
    std::getline(orderLines, header);
    std::getline(orderLines, first);
    const int64_t ordersPage = std::stoll(first);
    {
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(4096, '\0');
        f.seekp(pointer * 4096);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        // The slot array's words: offsets past the page.
        const std::string garbage(64, '\xEE');
        f.seekp(ordersPage * 4096 + 24);
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const TResult check = Cli({"check", copy});
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Out.find(std::to_string(pointer) + "\terror\tpointer\tRDB$PAGES names it pointer page 0 of relation 135"),
              std::string::npos)
        << check.Out;
    const std::string out = dir.File("salvaged");
    const TResult salvage = Cli({"salvage", copy, out});
    EXPECT_NE(salvage.Out.find("ITEMS\t0 written\t945 flagged\t0 lost"), std::string::npos) << salvage.Out;
    EXPECT_NE(salvage.Out.find("ORDERS\t205 written\t0 flagged\t0 lost"), std::string::npos) << salvage.Out;
    std::ifstream report(out + "/report.txt");
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ORDERS (layout: stored formats): 205 records expected (16 found without a slot)"),
              std::string::npos)
        << text;
    // Every other table whole.
    EXPECT_NE(salvage.Out.find("CUSTOMER\t55 written\t0 flagged\t0 lost"), std::string::npos) << salvage.Out;
}

// Every index of the InterBase files holds the key this program makes of every row, so salvage
// holds each row to them: untouched, no row is flagged; a name changed by a byte inside its
// record, still a valid name, is flagged by the index on the names and kept aside.
TEST(InterBaseFiles, RowsAreHeldToTheirIndicesAndAChangedNameIsFlagged) {
    MORVANE_NEEDS_REAL_FILES();
    const struct {
        const char* File;
        const char* Table;
        const char* Name; // a value of an indexed column, in one record of the table
        const char* Column;
    } cases[] = {
        {"ib_ods132_employee_1k.fdb", "DEPARTMENT", "Quality Assurance", "DEPARTMENT"},
        {"ib_ods150_dbdemos_4k.fdb", "CUSTOMER", "Kauai Dive Shoppe", "COMPANY"},
        {"ib_ods160_dbdemos_4k.fdb", "CUSTOMER", "Kauai Dive Shoppe", "COMPANY"},
        {"ib_ods190_pharmacy_4k.fdb", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        test::TTempDir dir;
        const std::string copy = dir.File("copy.fdb");
        std::filesystem::copy_file(test::RealFile(c.File), copy);
        const TResult untouched = Cli({"salvage", copy, dir.File("untouched")});
        EXPECT_EQ(untouched.Status, 0) << untouched.Err;
        EXPECT_EQ(untouched.Out.find("\t0 written"), std::string::npos) << untouched.Out;
        EXPECT_EQ(std::regex_search(untouched.Out, std::regex("\t[1-9][0-9]* flagged")), false) << untouched.Out;
        if (!*c.Table) continue;

        int relation = -1;
        std::istringstream names(Cli({"relations", copy}).Out);
        for (std::string line; std::getline(names, line);)
            if (line.substr(line.find('\t') + 1) == c.Table) relation = std::stoi(line);
        ASSERT_GE(relation, 128);
        const int pageSize = std::stoi(test::Tagged(Cli({"info", copy}).Out, "Page size: ").at(0));
        std::string bytes = [&] {
            std::ifstream in(copy, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // The name where a record of the table holds it, inside the record its slot names.
        int64_t at = -1;
        for (size_t found = bytes.find(c.Name); found != std::string::npos && at < 0;
             found = bytes.find(c.Name, found + 1)) {
            const size_t page = found / size_t(pageSize), inPage = found % size_t(pageSize);
            const auto u16 = [&](size_t offset) {
                return int(uint8_t(bytes[page * size_t(pageSize) + offset])) |
                       int(uint8_t(bytes[page * size_t(pageSize) + offset + 1])) << 8;
            };
            if (bytes[page * size_t(pageSize)] != 5 || u16(20) != relation) continue;
            for (int slot = 0; slot < u16(22) && at < 0; ++slot) {
                const size_t offset = size_t(u16(24 + 4 * slot)), length = size_t(u16(26 + 4 * slot));
                if (inPage >= offset && inPage + std::strlen(c.Name) <= offset + length) at = int64_t(found);
            }
        }
        ASSERT_GE(at, 0) << "no record of " << c.Table << " holds the name whole";
        {
            std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(at);
            f.put('X'); // the first letter of the name
        }
        const TResult changed = Cli({"salvage", copy, dir.File("changed")});
        EXPECT_NE(changed.Out.find(std::string(c.Table) + "\t"), std::string::npos);
        EXPECT_TRUE(std::regex_search(changed.Out, std::regex(std::string("\t") + c.Table + "\t[0-9]+ written\t1 flagged")))
            << changed.Out;
        std::ifstream report(dir.File("changed") + "/report.txt");
        const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(std::string(c.Column) + ": its value does not make the key index "), std::string::npos)
            << text;
    }
}

// RDB$FORMATS zeroed: InterBase 13 and 15 make every table's layout from their metadata, as the
// engine would, and give every row whole, as the undamaged file does. InterBase 16 on keep a
// changed format of RDB$FIELDS in RDB$FORMATS alone; without it the domains written since cannot be
// read, so every row is kept aside as guessed, never given as good, and the report says why.
TEST(InterBaseFiles, LostFormatsAreMadeFromTheMetadataWhereItCanBeRead) {
    MORVANE_NEEDS_REAL_FILES();
    const struct {
        const char* File;
        bool Whole;
    } cases[] = {
        {"ib_ods132_employee_1k.fdb", true},
        {"ib_ods150_dbdemos_4k.fdb", true},
        {"ib_ods160_dbdemos_4k.fdb", false},
        {"ib_ods190_pharmacy_4k.fdb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        test::TTempDir dir;
        const std::string original = test::RealFile(c.File), copy = dir.File("lost.fdb");
        std::filesystem::copy_file(original, copy);
        const int pageSize = std::stoi(test::Tagged(Cli({"info", copy}).Out, "Page size: ").at(0));
        std::istringstream formatPages(Cli({"pages", "--relation", "8", copy}).Out);
        int zeroed = 0;
        {
            std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
            const std::string zeros(size_t(pageSize), '\0');
            for (std::string line; std::getline(formatPages, line);) {
                if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
                f.seekp(std::stoll(line) * pageSize);
                f.write(zeros.data(), pageSize);
                ++zeroed;
            }
        }
        ASSERT_GT(zeroed, 0);
        const TResult whole = Cli({"salvage", original, dir.File("whole")});
        const TResult lost = Cli({"salvage", copy, dir.File("lost")});
        ASSERT_EQ(whole.Status, 0) << whole.Err;
        std::istringstream tables(whole.Out);
        int compared = 0;
        for (std::string line; std::getline(tables, line);) {
            std::istringstream fields(line);
            std::string id, name;
            std::getline(fields, id, '\t');
            std::getline(fields, name, '\t');
            if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
            SCOPED_TRACE(name);
            ++compared;
            const auto bytes = [](const std::string& path) {
                std::ifstream in(path, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            };
            if (c.Whole) {
                EXPECT_EQ(bytes(dir.File("lost/" + name + ".csv")), bytes(dir.File("whole/" + name + ".csv")));
                EXPECT_NE(lost.Out.find("\t" + name + "\t"), std::string::npos);
            } else {
                EXPECT_NE(lost.Out.find(name + "\t0 written\t"), std::string::npos) << lost.Out;
            }
        }
        EXPECT_GE(compared, 6);
        if (!c.Whole) {
            const std::string report = [&] {
                std::ifstream in(dir.File("lost/report.txt"));
                return std::string(std::istreambuf_iterator<char>(in), {});
            }();
            EXPECT_NE(report.find("RDB$FIELDS: "), std::string::npos);
            EXPECT_NE(report.find(" records of format 1 run past the 380 bytes of the format its metadata makes, "
                                  "and that format is not stored: they are not read"),
                      std::string::npos)
                << report;
        }
    }
}

} // namespace
} // namespace morvane
