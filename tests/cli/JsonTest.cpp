// Every command's --json is one document a JSON parser reads, and says what its text says.
#include "platform/Text.h"
#include "support/CliRun.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace morvane;
using nlohmann::json;

namespace {

// The source-directory macro is joined to the path at compile time, so every test in this file
// reads the same sample.
const std::string kSample = MORVANE_SOURCE_DIR "/samples/sample.fdb";

// Runs the CLI and parses its standard output as one JSON document. A nonzero status is recorded
// but not fatal. A parse error is reported with the first 400 characters of output, and a null
// value is returned so the caller's own checks fail rather than the run stopping here.
json Parsed(const std::vector<std::string>& args) {
    const test::TResult r = test::Cli(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    try {
        return json::parse(r.Out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << r.Out.substr(0, 400);
        return json();
    }
}

std::vector<std::vector<std::string>> Lines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        // getline yields no final empty field, so a line ending in a tab gets one added:
        // "7\tNAME\t" becomes {"7", "NAME", ""}, keeping column positions aligned with the JSON.
        if (!line.empty() && line.back() == '\t') cells.push_back("");
        lines.push_back(cells);
    }
    return lines;
}

} // namespace

TEST(CliJson, EachCommandsDocumentSaysWhatItsTextSays) {
    const json info = Parsed({"info", "--json", kSample});
    const std::string text = test::Cli({"info", kSample}).Out;
    // The info text is matched by substring, not parsed, so only these values are tied to the
    // JSON.
    EXPECT_NE(text.find("Page size: " + std::to_string(info["page_size"].get<int>())), std::string::npos);
    EXPECT_NE(text.find("Pages: " + std::to_string(info["pages"].get<int>())), std::string::npos);
    EXPECT_NE(text.find("(" + info["ods"]["name"].get<std::string>() + ")"), std::string::npos);
    EXPECT_EQ(info["files"].size(), 1u);
    EXPECT_EQ(info["backup"]["state"], "normal");
    EXPECT_TRUE(info["backup"]["difference_file"].is_null());

    const json pages = Parsed({"pages", "--json", kSample});
    const auto rows = Lines(test::Cli({"pages", kSample}).Out);
    // The text listing has one header line that the JSON array lacks, hence the +1 in the count
    // and the rows[i + 1] indexing below.
    ASSERT_EQ(pages["pages"].size() + 1, rows.size());
    for (size_t i = 0; i < pages["pages"].size(); ++i) {
        const json& p = pages["pages"][i];
        EXPECT_EQ(std::to_string(p["page"].get<int>()), rows[i + 1][0]);
        EXPECT_EQ(p["type_name"].get<std::string>(), rows[i + 1][1]);
        EXPECT_EQ(std::to_string(p["flags"].get<int>()), rows[i + 1][2]);
    }

    const json relations = Parsed({"relations", "--json", kSample});
    const auto relationRows = Lines(test::Cli({"relations", kSample}).Out);
    // The relation and generator listings have no header line, so counts and indices match
    // directly.
    ASSERT_EQ(relations["relations"].size(), relationRows.size());
    for (size_t i = 0; i < relationRows.size(); ++i) {
        const json& r = relations["relations"][i];
        EXPECT_EQ(std::to_string(r["id"].get<int>()), relationRows[i][0]);
        // A relation without a name is null in JSON and an empty cell in the text.
        EXPECT_EQ(r["name"].is_null() ? "" : r["name"].get<std::string>(), relationRows[i][1]);
    }

    const json generators = Parsed({"generators", "--json", kSample});
    const auto generatorRows = Lines(test::Cli({"generators", kSample}).Out);
    ASSERT_EQ(generators["generators"].size(), generatorRows.size());
    for (size_t i = 0; i < generatorRows.size(); ++i) {
        const json& g = generators["generators"][i];
        EXPECT_EQ(std::to_string(g["id"].get<int>()), generatorRows[i][0]);
        EXPECT_EQ(g["name"].get<std::string>(), generatorRows[i][1]);
        // The value is the text's fourth column, and a null value prints as an empty cell.
        EXPECT_EQ(g["value"].is_null() ? "" : std::to_string(g["value"].get<int64_t>()), generatorRows[i][3]);
    }
    EXPECT_TRUE(generators["problems"].empty());

    // A page: each field's value and span as --spans prints them, each grid's rows.
    for (const char* page : {"0", "3", "5"}) {
        const json view = Parsed({"page", "--json", kSample, page});
        const auto lines = Lines(test::Cli({"page", "--spans", kSample, page}).Out);
        // The --spans text lists fields first, one per line and in the JSON's order: name, value,
        // then the span's start, or "-" when there is none.
        size_t line = 0;
        for (const json& f : view["fields"]) {
            ASSERT_LT(line, lines.size());
            EXPECT_EQ(f["name"].get<std::string>(), lines[line][0]);
            EXPECT_EQ(f["value"].get<std::string>(), lines[line][1]);
            EXPECT_EQ(f["span"].is_null() ? "-" : std::to_string(f["span"][0].get<int>()), lines[line][2]);
            ++line;
        }
        size_t rows = 0;
        for (const json& g : view["grids"])
            rows += g["rows"].size();
        size_t gridLines = 0;
        for (const auto& l : lines)
            gridLines += !l.empty() && l[0].rfind("## ", 0) == 0;
        EXPECT_EQ(gridLines, view["grids"].size()) << page;
        // Every field and note takes one line and every grid two lines besides its rows. For
        // example, 10 fields, 1 note and grids of 3 and 4 rows make 10 + 1 + 4 + 7 = 22 lines.
        EXPECT_EQ(lines.size(), view["fields"].size() + view["notes"].size() + 2 * view["grids"].size() + rows)
            << page;
    }

    // Plain Cli is used here instead of Parsed, so the status is not asserted, only that the
    // findings list is empty.
    const test::TResult check = test::Cli({"check", "--json", kSample});
    EXPECT_EQ(json::parse(check.Out)["findings"].size(), 0u);
}

// Names read from a damaged page may hold any bytes: the documents stay valid JSON, and valid
// UTF-8 passes unchanged.
TEST(CliJson, AnyBytesMakeAValidString) {
    const struct {
        std::string Text;
        std::string Expected; // the parsed value
    } cases[] = {
        {"plain", "plain"},
        {"quote \" and \\ back", "quote \" and \\ back"},
        {"tab\tnew\nline", "tab\tnew\nline"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"bad \xFF\xC3 end", "bad \xC3\xBF\xC3\x83 end"}, // stray bytes: the characters of their values
        {"cut \xE2\x82", "cut \xC3\xA2\xC2\x82"},
    };
    for (const auto& c : cases) {
        // Valid UTF-8 passes unchanged. Each byte outside a valid sequence becomes the character
        // of its own value: 0xFF becomes U+00FF (C3 BF), and the cut E2 82 becomes U+00E2 U+0082.
        const std::string quoted = JsonString(c.Text);
        json parsed;
        // The test stops at the first quoted string that fails to parse, since later cases would
        // only repeat the failure.
        ASSERT_NO_THROW(parsed = json::parse(quoted)) << quoted;
        EXPECT_EQ(parsed.get<std::string>(), c.Expected) << quoted;
    }
}
