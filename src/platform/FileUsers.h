#pragma once
// Which other processes hold a file open for writing, or locked: a database a running server (or any other
// program) has open may change while it is read, and a write to it now may be lost or do harm.
// Read from /proc: the processes' open descriptors and the kernel's table of file locks.

#include <string>
#include <vector>

namespace morvane {

struct TFileUser {
    int Pid = 0;
    std::string Program; // the process's command name, when it can be read
    bool Locks = false;  // it holds a lock on the file (the engine locks a database it has open)
};

// The processes other than this one that have the file open for writing or locked; those whose
// descriptors cannot be read (another user's) are found by their locks only.
std::vector<TFileUser> OtherFileUsers(const std::string& path);
// "process 1234 (isql-fb), which locks it", joined with "and".
std::string FileUsersText(const std::vector<TFileUser>& users);

} // namespace morvane
