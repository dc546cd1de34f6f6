/*
 * Holds the hex view's bytes in an unnamed temporary file, which EnsureFile opens lazily. Reads go
 * through FWindow, a cached slice of at most kWindowSize bytes starting at FWindowStart. Span and
 * ByteAt reload the window when a request falls outside it. WriteByte writes to the file and
 * patches the cached copy, while Insert and Remove shift the file's bytes in chunks and then drop
 * the window so the next read reloads it. FSize is the length of the content; Assign and Remove
 * truncate the file to match it.
 */
#include "hexview/WorkingCopy.h"

#include "platform/Errors.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>

namespace morvane::hexview {

TWorkingCopy::~TWorkingCopy() {
    if (FFd >= 0) ::close(FFd);
}

// The descriptor keeps the unnamed file alive until the view is destroyed.
void TWorkingCopy::EnsureFile() {
    if (FFd < 0) FFd = CreateUnnamedTemporary("morvane-hex");
}

// pread may return fewer bytes than asked, so the loop continues from where it stopped. An
// interrupted call is retried, and a 0 return (end of file before count bytes) raises EIO instead
// of looping forever.
void TWorkingCopy::ReadFile(int64_t offset, uint8_t* out, int64_t count) const {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(FFd, out + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseOSError(errno);
        if (n == 0) RaiseOSError(EIO);
        done += n;
    }
}

void TWorkingCopy::WriteFile(int64_t offset, const uint8_t* in, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(FFd, in + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseOSError(errno);
        if (n == 0) RaiseOSError(EIO);
        done += n;
    }
}

void TWorkingCopy::Assign(const uint8_t* bytes, int64_t count) {
    EnsureFile();
    // FSize and the window are reset before writing, so if the write raises, the copy is left
    // empty rather than stale.
    if (::ftruncate(FFd, 0) != 0) RaiseOSError(errno);
    FSize = 0;
    FWindow.clear();
    FWindowStart = 0;
    if (count > 0) WriteFile(0, bytes, count);
    FSize = count;
}

void TWorkingCopy::LoadWindow(int64_t rowOffset) {
    // Centres the window on the requested offset, so nearby rows before and after it are served
    // without a reload. With rowOffset 100000 and a 1 MB content, the window covers offsets 67232
    // to 132767.
    FWindowStart = std::max<int64_t>(0, rowOffset - kWindowSize / 2);
    const int64_t count = std::min(kWindowSize, FSize - FWindowStart);
    FWindow.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
    if (count > 0) ReadFile(FWindowStart, FWindow.data(), count);
    ++FWindowLoads;
    FWindowBytes += count;
}

const uint8_t* TWorkingCopy::Span(int64_t offset, int64_t count) {
    if (offset < 0 || count < 0 || offset + count > FSize)
        throw EError("Working copy read outside its bytes");
    // A zero-length span is allowed anywhere in range but yields no pointer.
    if (count == 0) return nullptr;
    const int64_t windowEnd = FWindowStart + static_cast<int64_t>(FWindow.size());
    // After a reload, any span of up to 32768 bytes fits, because the new window reaches at least
    // that far past offset or to the end of the content; a longer span may raise.
    if (FWindow.empty() || offset < FWindowStart || offset + count > windowEnd) {
        LoadWindow(offset);
        if (offset + count > FWindowStart + static_cast<int64_t>(FWindow.size()))
            throw EError("Working copy row larger than its window");
    }
    // The pointer stays valid only until the next call that reloads or clears the window.
    return FWindow.data() + (offset - FWindowStart);
}

uint8_t TWorkingCopy::ByteAt(int64_t offset) {
    return *Span(offset, 1);
}

void TWorkingCopy::WriteByte(int64_t offset, uint8_t value) {
    if (offset < 0 || offset >= FSize) throw EError("Working copy write outside its bytes");
    WriteFile(offset, &value, 1);
    const int64_t windowEnd = FWindowStart + static_cast<int64_t>(FWindow.size());
    // Keeps the cached copy in step with the file; outside the window nothing is cached, so the
    // file write is enough.
    if (offset >= FWindowStart && offset < windowEnd)
        FWindow[static_cast<size_t>(offset - FWindowStart)] = value;
}

void TWorkingCopy::Remove(int64_t offset, int64_t count) {
    // Out-of-range or empty removals are ignored rather than raised.
    if (offset < 0 || count <= 0 || offset + count > FSize) return;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(FSize, 1 << 20)));
    // Moves the tail down in ascending chunks of up to 1 MiB. The destination is always below the
    // source, so no unread byte is overwritten. Removing 3 bytes at 2 from 10 moves bytes 5..9 to
    // 2..6 and leaves a size of 7.
    for (int64_t from = offset + count; from < FSize;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk.size()), FSize - from);
        ReadFile(from, chunk.data(), n);
        WriteFile(from - count, chunk.data(), n);
        from += n;
    }
    FSize -= count;
    if (::ftruncate(FFd, FSize) != 0) RaiseOSError(errno);
    FWindow.clear();
}

void TWorkingCopy::Insert(int64_t offset, const std::vector<uint8_t>& bytes) {
    const auto count = static_cast<int64_t>(bytes.size());
    if (offset < 0 || offset > FSize || count == 0) return;
    EnsureFile();
    // From the end down, so that no byte is overwritten before it has moved.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(FSize, 1), 1 << 20)));
    // The chunk holds at least one byte even when the content is empty. Inserting 2 bytes at 4
    // into 10 moves bytes 4..9 to 6..11, then the new bytes go to 4 and 5.
    for (int64_t end = FSize; end > offset;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk.size()), end - offset);
        ReadFile(end - n, chunk.data(), n);
        WriteFile(end - n + count, chunk.data(), n);
        end -= n;
    }
    WriteFile(offset, bytes.data(), count);
    FSize += count;
    // Every offset after the insertion point has shifted, so the cache is dropped.
    FWindow.clear();
}

std::vector<uint8_t> TWorkingCopy::ReadAll() {
    std::vector<uint8_t> all(static_cast<size_t>(FSize));
    if (FSize > 0) ReadFile(0, all.data(), FSize);
    return all;
}

} // namespace morvane::hexview
