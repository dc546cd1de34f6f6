/*
 * Holds a stream's bytes in a vector with a position that may stand anywhere, even before the
 * start or past the end. Read and Write move as many bytes as they can and return the count, zero
 * where they can do nothing, while ReadBuffer and WriteBuffer throw EStreamError unless the whole
 * count moves. Writing past the end grows the data, and no write or resize takes it past
 * kMaxStreamSize.
 */
#include "platform/Stream.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {
// A stream never grows past this: no page or record view needs more, and a
// corrupt length must not turn into an attempt to allocate gigabytes.
constexpr int64_t kMaxStreamSize = int64_t(1) << 32;
} // namespace

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // A position set before the start (Seek takes any offset) reads nothing.
    if (count <= 0 || FPosition < 0 || FPosition >= Size()) return 0;
    // With size 10, position 7 and count 5, three bytes are read.
    const int64_t n = std::min(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || FPosition < 0) return 0;
    const int64_t end = FPosition + count;
    if (end > kMaxStreamSize) return 0;
    // Resizing zero-fills any gap: a write at position 20 of a 10-byte stream leaves bytes 10 to
    // 19 zero.
    if (end > Size()) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0) throw EStreamError("Stream read error");
    if (count == 0) return;
    // The whole range is checked first, so a short read never copies part of the data before the
    // throw.
    if (FPosition < 0 || FPosition > Size() || Size() - FPosition < count)
        throw EStreamError("Stream read error");
    Read(buffer, count);
}

void TMemoryStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0) throw EStreamError("Stream write error");
    if (count == 0) return;
    if (Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        FPosition = offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition += offset;
        break;
    case TSeekOrigin::soEnd:
        // With soEnd, an offset of 0 places the position just past the last byte.
        FPosition = Size() + offset;
        break;
    }
    return FPosition;
}

void TMemoryStream::SetPosition(int64_t pos) {
    FPosition = pos;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0 || size > kMaxStreamSize) throw EStreamError("Stream write error");
    FData.resize(static_cast<size_t>(size));
    // Shrinking pulls a position past the new end back to the end.
    if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFrom(TMemoryStream& source) {
    if (&source == this) {
        FPosition = 0;
        return;
    }
    // The bytes are copied, and both streams are rewound to the start.
    FData = source.FData;
    source.FPosition = 0;
    FPosition = 0;
}

} // namespace morvane
