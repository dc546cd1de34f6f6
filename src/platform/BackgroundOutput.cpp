/*
 * Buffers a stream's output in one large block and has a writer thread of its own pass full blocks
 * to the descriptor with write(2). HandOn moves the filled block into a queue and takes a spare
 * block, or a new one, to fill next; Write pops blocks, writes them with the mutex released, and
 * returns each one to the spares. One mutex and one condition variable guard the queue, the
 * spares, the writing and closing flags and the first error, and the one variable wakes both
 * sides. The destructor syncs first, then sets the closing flag and joins the thread.
 */
#include "platform/BackgroundOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace morvane {

TBackgroundOutput::TBackgroundOutput(int fd) : FFd(fd), FBlock(kBlock) {
    // The put area spans the whole block, so overflow or xsputn is reached only once all of it is
    // filled.
    setp(FBlock.data(), FBlock.data() + FBlock.size());
    FWriter = std::thread([this] { Write(); });
}

TBackgroundOutput::~TBackgroundOutput() {
    // Syncing first means every byte already put is written before the thread is told to stop.
    sync();
    {
        std::lock_guard lock(FMutex);
        FClosing = true;
        FChanged.notify_all();
    }
    FWriter.join();
}

std::string TBackgroundOutput::Error() {
    std::lock_guard lock(FMutex);
    return FError;
}

// The filled part of the block goes to the writer (waiting while it has enough in hand); a spare
// block, or a new one, takes its place.
void TBackgroundOutput::HandOn() {
    const auto filled = static_cast<size_t>(pptr() - pbase());
    if (filled == 0) return;
    // Shrinking keeps the vector's capacity: after 300 bytes of a 1 MiB block the writer is handed
    // 300 elements, and the block can grow back later without reallocating.
    FBlock.resize(filled);
    std::unique_lock lock(FMutex);
    // At most kQueued blocks wait, so with one being written and one being filled, memory stays
    // near four blocks.
    FChanged.wait(lock, [&] { return FQueue.size() < kQueued; });
    FQueue.push_back(std::move(FBlock));
    FChanged.notify_all();
    if (!FSpare.empty()) {
        FBlock = std::move(FSpare.back());
        FSpare.pop_back();
    } else {
        FBlock = std::vector<char>();
    }
    lock.unlock();
    FBlock.resize(kBlock);
    setp(FBlock.data(), FBlock.data() + FBlock.size());
}

TBackgroundOutput::int_type TBackgroundOutput::overflow(int_type c) {
    HandOn();
    // A flush by EOF only hands the block on; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize TBackgroundOutput::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        // For 2.5 MiB into an empty block this copies 1 MiB, hands it on, copies 1 MiB, hands on,
        // and leaves 0.5 MiB in the block.
        if (pptr() == epptr()) HandOn();
        const std::streamsize room = epptr() - pptr();
        const std::streamsize part = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int TBackgroundOutput::sync() {
    HandOn();
    std::unique_lock lock(FMutex);
    // Waiting on FWriting as well covers the block the writer has already popped but not finished.
    FChanged.wait(lock, [&] { return FQueue.empty() && !FWriting; });
    return FError.empty() ? 0 : -1;
}

void TBackgroundOutput::Write() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [&] { return !FQueue.empty() || FClosing; });
        // Closing stops the loop only once the queue is empty, so blocks queued earlier are still
        // written.
        if (FQueue.empty()) return;
        std::vector<char> block = std::move(FQueue.front());
        FQueue.pop_front();
        FWriting = true;
        const bool failed = !FError.empty();
        lock.unlock();
        std::string error;
        // After a failure the rest is dropped: what reaches the file stays a prefix of the output.
        for (size_t at = 0; !failed && at < block.size();) {
            const ssize_t n = ::write(FFd, block.data() + at, block.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of zero bytes is counted as a failure so that the loop cannot spin.
                error = n < 0 ? std::strerror(errno) : "nothing was written";
                break;
            }
            at += static_cast<size_t>(n);
        }
        lock.lock();
        // Only the first error is kept.
        if (!error.empty() && FError.empty()) FError = error;
        FWriting = false;
        FSpare.push_back(std::move(block));
        FChanged.notify_all();
    }
}

} // namespace morvane
