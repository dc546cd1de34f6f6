/*
 * Checks what TProgressLine writes to its stream: each Show returns the cursor with a carriage
 * return and prints "label: value", a percentage when a total is given and the bare count when the
 * total is -1. Any shorter text is padded to cover the longer one before it. Clear and the
 * destructor blank the line.
 */
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace morvane::cli {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(ProgressLine, RewritesOneLineInPlaceAndWipesItAtTheEnd) {
    std::ostringstream out;
    {
        // With both durations zero, every changed Show is written at once.
        TProgressLine line(out, true, milliseconds(0), milliseconds(0));
        line.Show("reading pages", 5, 10);
        line.Show("reading pages", 5, 10); // the same text is not written again
        line.Show("rows of T", 12345, -1);
        line.Show("rows of T", 7, -1); // shorter: blanks over what is left of the longer one
        line.Clear();
        line.Clear();
        line.Show("reading pages", 10, 10);
    } // wiped when it goes
    // Padding traced: "reading pages: 50%" is 18 characters, so "rows of T: 12345" (16) gets 2
    // spaces and "rows of T: 7" (12) gets 4; Clear blanks those 12, and the second Clear writes
    // nothing.
    EXPECT_EQ(out.str(), "\rreading pages: 50%"
                         "\rrows of T: 12345  "
                         "\rrows of T: 7    "
                         "\r" +
                             std::string(12, ' ') +
                             "\r"
                             "\rreading pages: 100%"
                             "\r" +
                             std::string(19, ' ') + "\r");
}

TEST(ProgressLine, SaysNothingWhereItIsOffOrThePassIsShort) {
    std::ostringstream off, shortPass;
    {
        TProgressLine line(off, false, milliseconds(0), milliseconds(0));
        line.Show("reading pages", 1, 2);
    }
    {
        // An hour as the third argument keeps this pass, shorter than that, entirely silent.
        TProgressLine line(shortPass, true, hours(1), milliseconds(0));
        line.Show("reading pages", 1, 2);
    }
    EXPECT_EQ(off.str(), "");
    EXPECT_EQ(shortPass.str(), "");
}

} // namespace
} // namespace morvane::cli
