#pragma once
// Another process holding a file as a running server holds its database: open for writing and
// locked, until the holder goes.

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::test {

// A child process that opens the file for writing, locks it as the engine does, and waits.
class THolder {
  public:
    explicit THolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            // Only calls that are safe after a fork of a process with threads.
            const int fd = ::open(path.c_str(), O_RDWR);
            if (fd >= 0) ::flock(fd, LOCK_EX);
            const char done = fd >= 0 ? 1 : 0;
            if (::write(ready[1], &done, 1) != 1) ::_exit(1);
            for (;;)
                ::pause();
        }
        char done = 0;
        if (FPid > 0 && ::read(ready[0], &done, 1) == 1) FReady = done == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~THolder() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    bool Ready() const { return FReady; }
    pid_t Pid() const { return FPid; }

  private:
    pid_t FPid = -1;
    bool FReady = false;
};

} // namespace morvane::test
