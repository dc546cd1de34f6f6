/*
 * Wraps a POSIX descriptor for positional reads and writes, size changes and syncing, raising
 * RaiseOSError with the errno on each failure. TOSFile owns the descriptor and closes it on
 * destruction; TFileView owns a read-only mapping and unmaps it when destroyed or assigned over,
 * its moves leaving the source empty. MapResident maps a range only after mincore shows every page
 * held in memory and MADV_POPULATE_READ has faulted them in, and returns an empty view otherwise.
 * CreateUnnamedTemporary gives scratch files that vanish once their descriptor closes.
 */
#include "platform/FileIO.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

bool FileExists(const std::string& path) {
    struct stat st {};
    // False for a missing path and for directories, devices and other non-regular files.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CreateUnnamedTemporary(const char* prefix) {
    // mkstemp creates the file exclusively, readable by its owner only, under a random name.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    // mkstemp replaces the six trailing X characters in place, so the name must be a writable
    // buffer.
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
    // Any file held before is closed first; if the open then fails, the object stays closed.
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
    // Clearing FFd before close leaves the object closed even when close raises, so the destructor
    // never closes the number again; EINTR counts as closed.
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR) RaiseOSError(errno);
}

void TOSFile::AdviseSequential() const {
    // Offset 0 with length 0 covers the whole file.
    if (FFd >= 0) (void)::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TFileView::~TFileView() { Release(); }

TFileView::TFileView(TFileView&& other) noexcept
    : FBase(std::exchange(other.FBase, nullptr)), FLength(std::exchange(other.FLength, 0)),
      FData(std::exchange(other.FData, nullptr)) {}

TFileView& TFileView::operator=(TFileView&& other) noexcept {
    if (this != &other) {
        // Releasing this view's own mapping first keeps it from being leaked when the other's is
        // taken.
        Release();
        FBase = std::exchange(other.FBase, nullptr);
        FLength = std::exchange(other.FLength, 0);
        FData = std::exchange(other.FData, nullptr);
    }
    return *this;
}

void TFileView::Release() {
    if (FBase) ::munmap(FBase, FLength);
    FBase = nullptr;
    FLength = 0;
    FData = nullptr;
}

TFileView TOSFile::MapResident(int64_t offset, int64_t count) const {
#ifndef MADV_POPULATE_READ
    constexpr int MADV_POPULATE_READ = 22; // Linux 5.14 on; older kernels refuse it, and nothing is mapped
#endif
    TFileView view;
    static const int64_t pageBytes = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
    // The last test keeps offset + count from overflowing int64_t before it is compared with the
    // size.
    if (FFd < 0 || offset < 0 || count <= 0 || count > INT64_MAX - offset) return view;
    struct stat st {};
    if (::fstat(FFd, &st) != 0 || offset + count > st.st_size) return view;
    // mmap needs a page-aligned offset: offset 5000 with 4096-byte pages gives start 4096, a
    // length of 904 + count, and FData at base + 904.
    const int64_t start = offset / pageBytes * pageBytes;
    const auto length = static_cast<size_t>(offset - start + count);
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, FFd, start);
    if (base == MAP_FAILED) return view;
    // mincore fills one byte per page, rounded up: a length of 5000 needs 2 entries, and bit 0 of
    // each marks the page resident.
    std::vector<unsigned char> resident((length + size_t(pageBytes) - 1) / size_t(pageBytes));
    // Every page held, and then mapped at once: touching one the kernel let go since would read
    // the disk, whose failure a mapping can only raise as a signal.
    const bool held = ::mincore(base, length, resident.data()) == 0 &&
                      std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }) &&
                      ::madvise(base, length, MADV_POPULATE_READ) == 0;
    if (!held) {
        ::munmap(base, length);
        return view;
    }
    view.FBase = base;
    view.FLength = length;
    view.FData = static_cast<const uint8_t*>(base) + (offset - start);
    return view;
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
        // pread returns 0 at end of file, so the count returned falls short only there.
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
        // A write of zero bytes would loop forever, so it is raised as EIO.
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
    // Retried while interrupted; any other failure is raised.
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
