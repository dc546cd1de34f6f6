// A disk with a bad sector, for the command line run as a program: loaded ahead of it
// (LD_PRELOAD), it fails every read of one file that covers one byte, as a failing disk fails
// them (EIO), and passes every other read on. A mapping of that byte is refused: the kernel never
// holds a page the disk would not give, and it is only such pages the program maps. The file is
// named by its inode, so that a read through any path or descriptor of it fails alike:
//   MORVANE_FAIL_INODE  the file's inode number
//   MORVANE_FAIL_AT     the byte offset no read may cover
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using TPread = ssize_t (*)(int, void*, size_t, off_t);
using TMmap = void* (*)(void*, size_t, int, int, int, off_t);

bool Fails(int fd, off_t offset, size_t count) {
    const char* inode = std::getenv("MORVANE_FAIL_INODE");
    const char* at = std::getenv("MORVANE_FAIL_AT");
    if (!inode || !at) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_ino != std::strtoull(inode, nullptr, 10)) return false;
    const long long bad = std::atoll(at);
    return offset <= bad && bad < offset + static_cast<off_t>(count);
}

ssize_t Read(const char* name, int fd, void* buffer, size_t count, off_t offset) {
    if (Fails(fd, offset, count)) {
        errno = EIO;
        return -1;
    }
    static const auto next = reinterpret_cast<TPread>(::dlsym(RTLD_NEXT, name));
    return next(fd, buffer, count, offset);
}

void* Map(const char* name, void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (fd >= 0 && Fails(fd, offset, length)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    static const auto next = reinterpret_cast<TMmap>(::dlsym(RTLD_NEXT, name));
    return next(address, length, protection, flags, fd, offset);
}

} // namespace

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return Map("mmap", address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return Map("mmap64", address, length, protection, flags, fd, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return Read("pread", fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return Read("pread64", fd, buffer, count, offset);
}
