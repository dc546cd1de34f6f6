#pragma once
// How far a long pass has got, on one line of a terminal that is rewritten in place: shown only
// once the pass has run a moment (a short one leaves the terminal as it was), at most a few times
// a second, and wiped when the pass ends so that what follows starts on a clean line.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace morvane::cli {

class TProgressLine {
  public:
    using TClock = std::chrono::steady_clock;
    // out: the terminal; on: false makes every call do nothing (standard error is not a terminal).
    TProgressLine(std::ostream& out, bool on, TClock::duration delay = std::chrono::milliseconds(400),
                  TClock::duration every = std::chrono::milliseconds(100));
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // what: done of total (a percentage); a negative total: done alone, as a count.
    void Show(const std::string& what, int64_t done, int64_t total);
    // Wipes the line when one is shown.
    void Clear();
    bool On() const { return FOn; }

  private:
    std::ostream& FOut;
    bool FOn;
    TClock::time_point FStart, FNext;
    TClock::duration FEvery;
    size_t FShown = 0; // characters on the line now
    std::string FLast;
};

} // namespace morvane::cli
