#pragma once
// An output stream buffer that writes to a file descriptor from a thread of its own, in large
// blocks, so that writing a long output overlaps the work that makes it. A write that fails is
// kept: the stream goes bad at the next flush and Error() says why.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace morvane {

class TBackgroundOutput : public std::streambuf {
  public:
    explicit TBackgroundOutput(int fd);
    ~TBackgroundOutput() override;
    TBackgroundOutput(const TBackgroundOutput&) = delete;
    TBackgroundOutput& operator=(const TBackgroundOutput&) = delete;

    // Why a write failed; empty while none has.
    std::string Error();

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Waits until everything handed on is written.
    int sync() override;

  private:
    static constexpr size_t kBlock = size_t(1) << 20;
    static constexpr size_t kQueued = 2;

    void HandOn();
    void Write();

    int FFd;
    std::vector<char> FBlock; // being filled
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::vector<char>> FQueue;
    std::vector<std::vector<char>> FSpare;
    bool FWriting = false, FClosing = false;
    std::string FError;
    std::thread FWriter;
};

} // namespace morvane
