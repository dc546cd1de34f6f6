#include "records/RowWriters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace morvane {
namespace {

// One CSV line of a row holding one text value.
std::string CsvOf(const std::string& text) {
    TExtractedRow row;
    row.Text = text;
    row.Cells.push_back({TValueKind::Text, 0, text.size()});
    std::ostringstream out;
    const auto writer = MakeRowWriter(TOutputFormat::Csv, out, false);
    writer->Row(TRowVersion{}, row);
    writer->End();
    return out.str();
}

TEST(CsvWriter, TextIsQuotedWhereverACharacterThatNeedsItLies) {
    // Every place in a text longer than two words of eight bytes: the text is looked through
    // several bytes at a time, and a miss at one place of a word would pass the value unquoted.
    for (const char special : {',', '"', '\r', '\n'})
        for (size_t length = 1; length <= 19; ++length)
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                std::string quoted = text;
                if (special == '"') quoted.insert(at, 1, '"');
                EXPECT_EQ(CsvOf(text), "\"" + quoted + "\"\r\n")
                    << "character " << int(special) << " at " << at << " of " << length;
            }
    // Bytes one off the special ones, and bytes of UTF-8, leave the text as it is.
    for (size_t length = 1; length <= 19; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += "+#\x0C\x0B!\xC3\xA9-"[i % 8];
        EXPECT_EQ(CsvOf(text), text + "\r\n") << length;
    }
    EXPECT_EQ(CsvOf(""), "\"\"\r\n"); // empty text is told from NULL
}

} // namespace
} // namespace morvane
