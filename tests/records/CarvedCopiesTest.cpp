// Records carved from a damaged page are told from older copies of rows by their key: a carved
// record whose key a row read before it has is a copy, not a row of its own.
#include "records/CarvedCopies.h"

#include <gtest/gtest.h>

#include <optional>

using namespace morvane;

namespace {

using TValues = std::vector<std::optional<std::string>>;

// Builds a row whose cells are ranges into one shared text; a nullopt value leaves the cell's Kind
// at its default with an empty range, so NULL and an empty string differ only by Kind.
TExtractedRow Row(const TValues& values) {
    TExtractedRow row;
    for (const auto& v : values) {
        TExtractedRow::TCell cell;
        cell.Begin = row.Text.size();
        if (v) {
            cell.Kind = TValueKind::Text;
            row.Text += *v;
        }
        cell.End = row.Text.size();
        row.Cells.push_back(cell);
    }
    return row;
}

// Column ids run from 0 in the order named, which is also the order of a step's values.
std::vector<TExtractColumn> Columns(std::initializer_list<const char*> names) {
    std::vector<TExtractColumn> columns;
    int id = 0;
    for (const char* name : names)
        columns.push_back({name, id++, {}, false});
    return columns;
}

// One record handed to Add: read through a slot unless Carved, with the transaction that wrote it.
struct TStep {
    bool Carved;
    uint64_t Transaction;
    TValues Values;
    const char* Flag; // what a carved row's reason starts with; "" for none
};

struct TCase {
    const char* Name;
    std::vector<std::string> Key;
    std::vector<TStep> Steps;
};

} // namespace

TEST(CarvedCopies, ACarvedRecordWithTheKeyOfARowReadThroughItsSlotOrOfALaterOneIsACopy) {
    const char* bySlot = "a row read through its slot has the same key (ID = 5)";
    const char* sameRow = "a row read through its slot holds the same values in every column";
    // In these cases a carved record is flagged when it matches a slot row or another carved
    // record by key, NULL keys never match, one from an older transaction loses to a later one,
    // and of two from the same transaction the first stays; the last case shows that "ab","c" and
    // "a","bc" differ although their texts join alike.
    const TCase cases[] = {
        {"primary key",
         {"ID"},
         {{false, 9, {"5", "new"}, ""},
          {false, 9, {"6", "x"}, ""},
          {true, 3, {"5", "old"}, bySlot},
          {true, 4, {"7", "lost"}, ""}}},
        {"carved twice: the later transaction is the row, wherever it lies",
         {"ID"},
         {{true, 3, {"7", "old"}, "a record carved beside it has the same key (ID = 7) and was written by "
                                  "transaction 8 (this one by 3)"},
          {true, 8, {"7", "new"}, ""},
          {true, 8, {"7", "new"}, "a record carved beside it has the same key (ID = 7) and was written by "
                                  "transaction 8 (this one by 8)"}}},
        {"two-column key in its own order",
         {"B", "A"},
         {{false, 1, {"1", "2", "x"}, ""},
          {true, 1, {"1", "3", "x"}, ""},
          {true, 1, {"1", "2", "y"}, "a row read through its slot has the same key (B = 2, A = 1)"}}},
        {"a unique key's NULLs may repeat",
         {"ID"},
         {{false, 1, {std::nullopt, "a"}, ""}, {true, 1, {std::nullopt, "a"}, ""}, {true, 1, {std::nullopt, "a"}, ""}}},
        {"no key: every column is the key",
         {},
         {{false, 1, {"1", "a"}, ""}, {true, 1, {"1", "b"}, ""}, {true, 1, {"1", "a"}, sameRow}}},
        {"a key column the layout lacks: every column",
         {"GONE"},
         {{false, 1, {"1", "a"}, ""}, {true, 1, {"1", "b"}, ""}, {true, 1, {"1", "a"}, sameRow}}},
        {"control bytes where no slot's row holds any",
         {"ID"},
         {{false, 1, {"1", "plain"}, ""},
          {true, 1, {"2", std::string("a\0b", 3)}, "V: its text holds NUL or control bytes"},
          {true, 1, {"3", "tab\tand\nlines"}, ""}}},
        {"control bytes the slots' rows hold too",
         {"ID"},
         {{false, 1, {"1", std::string("x\x01", 2)}, ""}, {true, 1, {"2", std::string("y\x02", 2)}, ""}}},
        {"values do not run into each other",
         {},
         {{false, 1, {"ab", "c"}, ""}, {true, 1, {"a", "bc"}, ""}, {true, 1, {"", "c"}, ""},
          {true, 1, {std::nullopt, "c"}, ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Two values per step take the columns ID and V, any other width A, B and C, so a case's
        // key names must be among these or fall back to every column.
        const size_t width = c.Steps.front().Values.size();
        const auto columns = width == 2 ? Columns({"ID", "V"}) : Columns({"A", "B", "C"});
        TCarvedCopies copies(columns, c.Key);
        std::vector<const TStep*> carved;
        for (size_t i = 0; i < c.Steps.size(); ++i) {
            const TStep& step = c.Steps[i];
            TRowVersion v;
            // Slot rows get a line and CarvedAt -1; carved ones get line -1 and a CarvedAt from
            // 100 up, the fields that mark the two kinds.
            v.Line = step.Carved ? -1 : static_cast<int>(i);
            v.CarvedAt = step.Carved ? 100 + static_cast<int>(i) : -1;
            v.Transaction = step.Transaction;
            copies.Add(v, Row(step.Values));
            if (step.Carved) carved.push_back(&step);
        }
        // Judge gives one reason per carved record, in the order they were added, and an empty one
        // for a record that stands as a row of its own.
        const std::vector<std::string> why = copies.Judge();
        ASSERT_EQ(why.size(), carved.size());
        for (size_t i = 0; i < why.size(); ++i) {
            const std::string expected = carved[i]->Flag;
            // Only the start is checked, since a reason may go on; the next check makes an empty
            // Flag demand an empty reason.
            EXPECT_EQ(why[i].substr(0, expected.size()), expected) << "carved " << i << ": " << why[i];
            EXPECT_EQ(why[i].empty(), expected.empty()) << "carved " << i << ": " << why[i];
        }
    }
}
