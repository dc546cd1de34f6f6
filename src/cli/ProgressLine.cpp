/*
 * Redraws one progress line in place with a carriage return, no earlier than one delay after
 * construction and then at most once per interval. The interval restarts even when the new text
 * matches the old and nothing is printed.
 */
#include "cli/ProgressLine.h"

namespace morvane::cli {

TProgressLine::TProgressLine(std::ostream& out, bool on, TClock::duration delay, TClock::duration every)
    : FOut(out), FOn(on), FStart(TClock::now()), FNext(FStart + delay), FEvery(every) {}

void TProgressLine::Show(const std::string& what, int64_t done, int64_t total) {
    if (!FOn) return;
    const TClock::time_point now = TClock::now();
    if (now < FNext) return;
    FNext = now + FEvery;
    std::string line = what + ": ";
    // 37 of 200 gives 3700 / 200 = 18, shown as "18%". A zero or negative total shows just the
    // count.
    if (total > 0)
        line += std::to_string(done * 100 / total) + "%";
    else
        line += std::to_string(done);
    if (line == FLast) return;
    FLast = line;
    // The new text over the old, blanks over what it leaves of it.
    const size_t width = line.size();
    if (width < FShown) line.append(FShown - width, ' ');
    FOut << '\r' << line << std::flush;
    FShown = width;
}

void TProgressLine::Clear() {
    if (!FOn || FShown == 0) return;
    FOut << '\r' << std::string(FShown, ' ') << '\r' << std::flush;
    FShown = 0;
    FLast.clear();
}

} // namespace morvane::cli
