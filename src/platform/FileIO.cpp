#include "platform/FileIO.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CreateUnnamedTemporary(const char* prefix) {
    // mkstemp creates the file exclusively, readable by its owner only, under a random name.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / (std::string(prefix) + "-XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) RaiseOSError(errno);
    ::unlink(name.c_str());
    return fd;
}

TOSFile::~TOSFile() {
    if (FFd >= 0) ::close(FFd);
}

void TOSFile::Open(const std::string& path, bool readOnly) {
    Close();
    const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) RaiseOSError(errno);
    FFd = fd;
}

void TOSFile::OpenTemporary(const char* prefix) {
    Close();
    FFd = CreateUnnamedTemporary(prefix);
}

void TOSFile::Close() {
    if (FFd < 0) return;
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR) RaiseOSError(errno);
}

void TOSFile::AdviseSequential() const {
    if (FFd >= 0) (void)::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void TOSFile::AdviseWillNeed(int64_t offset, int64_t count) const {
    if (FFd >= 0 && offset >= 0 && count > 0) (void)::posix_fadvise(FFd, offset, count, POSIX_FADV_WILLNEED);
}

int64_t TOSFile::ReadAt(int64_t offset, void* buffer, int64_t count) const {
    if (FFd < 0) RaiseOSError(EBADF);
    if (offset < 0 || count < 0) RaiseOSError(EINVAL);
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(FFd, out + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseOSError(errno);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

void TOSFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
    if (FFd < 0) RaiseOSError(EBADF);
    if (offset < 0 || count < 0) RaiseOSError(EINVAL);
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(FFd, in + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseOSError(errno);
        }
        if (n == 0) RaiseOSError(EIO);
        done += n;
    }
}

int64_t TOSFile::Size() const {
    if (FFd < 0) RaiseOSError(EBADF);
    struct stat st {};
    if (::fstat(FFd, &st) != 0) RaiseOSError(errno);
    return static_cast<int64_t>(st.st_size);
}

void TOSFile::SetSize(int64_t size) {
    if (FFd < 0) RaiseOSError(EBADF);
    if (size < 0) RaiseOSError(EINVAL);
    while (::ftruncate(FFd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) RaiseOSError(errno);
}

void TOSFile::Flush() {
    if (FFd < 0) RaiseOSError(EBADF);
    if (::fdatasync(FFd) != 0) {
        // Some file systems (pipes, special files) cannot sync; the write itself succeeded.
        if (errno != EINVAL && errno != EROFS) RaiseOSError(errno);
    }
}

} // namespace morvane
