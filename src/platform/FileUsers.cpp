/*
 * Finds the processes other than this one that hold a file locked or open for writing, from the
 * kernel's /proc tables. OtherFileUsers stats the path and matches by device and inode: AddLockers
 * reads /proc/locks, then AddOpeners walks each process's descriptors and checks their open flags.
 * Both add to one map keyed by pid, so a process found both ways appears once, marked as locking,
 * and the result comes out sorted by pid with each command name filled in last. FileUsersText
 * joins the list into a sentence.
 */
#include "platform/FileUsers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace morvane {

namespace {

std::string ProgramOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // Only the first line is read; a process that has gone or cannot be read gives an empty name.
    std::getline(in, name);
    return name;
}

bool IsNumber(const char* s) {
    // An empty name is not a number, so entries such as "." and "self" are skipped.
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Whether the descriptor was opened for writing: readers elsewhere (another viewer, a copy being
// taken) neither change the file nor are harmed by a write.
bool OpenForWriting(int pid, const char* fd) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("flags:", 0) == 0) {
            // The flags field is octal, and its low two bits are the access mode, 0 meaning
            // read-only.
            const unsigned long flags = std::strtoul(line.c_str() + 6, nullptr, 8);
            return (flags & 3) != 0; // O_WRONLY or O_RDWR
        }
    // An unreadable fdinfo, or a descriptor closed meanwhile, counts as not open for writing.
    return false;
}

// Lines of /proc/locks: "1: FLOCK  ADVISORY  WRITE 18050 fe:00:10952973 0 EOF"; waiters are
// marked "->" and hold nothing yet.
void AddLockers(const struct stat& file, std::map<int, TFileUser>& users) {
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        // A waiter's "->" takes the second field and shifts the rest, so its line is skipped
        // before the other fields are read.
        if (kind == "->") continue;
        fields >> mode >> access >> pid >> where;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // The device is hex major:minor and the inode decimal: "fe:00:10952973" gives 254, 0 and
        // 10952973.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != file.st_ino || major != major(file.st_dev) || minor != minor(file.st_dev)) continue;
        const int id = std::atoi(pid.c_str());
        // A pid that does not parse gives 0, which is skipped, as is this process.
        if (id <= 0 || id == ::getpid()) continue;
        users[id].Pid = id;
        users[id].Locks = true;
    }
}

void AddOpeners(const struct stat& file, std::map<int, TFileUser>& users) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsNumber(entry->d_name)) continue;
        const int pid = std::atoi(entry->d_name);
        if (pid == ::getpid()) continue;
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) continue; // another user's process: its locks still show
        while (const dirent* fd = ::readdir(dir)) {
            if (!IsNumber(fd->d_name)) continue;
            struct stat st {};
            // stat follows the descriptor's link to the file itself, so the same file opened under
            // another path or a hard link still matches.
            if (::stat((fds + "/" + fd->d_name).c_str(), &st) == 0 && st.st_dev == file.st_dev &&
                st.st_ino == file.st_ino && OpenForWriting(pid, fd->d_name)) {
                users[pid].Pid = pid;
                // One writing descriptor is enough to list the process.
                break;
            }
        }
        ::closedir(dir);
    }
    ::closedir(proc);
}

} // namespace

std::vector<TFileUser> OtherFileUsers(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return {};
    std::map<int, TFileUser> users;
    AddLockers(file, users);
    AddOpeners(file, users);
    std::vector<TFileUser> out;
    for (auto& [pid, user] : users) {
        user.Program = ProgramOf(pid);
        out.push_back(user);
    }
    return out;
}

std::string FileUsersText(const std::vector<TFileUser>& users) {
    std::string text;
    for (size_t i = 0; i < users.size(); ++i) {
        // Three users give "process 1, process 2 and process 3", each followed by its name and
        // lock note.
        if (i) text += i + 1 == users.size() ? " and " : ", ";
        text += "process " + std::to_string(users[i].Pid);
        if (!users[i].Program.empty()) text += " (" + users[i].Program + ")";
        if (users[i].Locks) text += ", which locks it";
    }
    return text;
}

} // namespace morvane
