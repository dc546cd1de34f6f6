#pragma once
// Batches of work handed from one thread to another, in order. A few batches are in flight at
// most, so that memory stays that of a few batches however much passes; their buffers go back
// and forth rather than being made anew, and the producer fills a returned batch in place.
//
// The producer takes an empty batch (false once the consumer has stopped), fills it and puts it,
// and finishes with how it ended; the consumer takes each full batch with how much of it is
// filled, gives it back once done, and stops when it will take no more.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace morvane {

template <class TBatch, size_t InFlight = 4> class TBatchPipe {
  public:
    // An empty batch to fill: one given back (with its buffers), else a new one while fewer than
    // InFlight are made; false once the consumer has stopped.
    bool TakeEmpty(TBatch& batch) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStopped || !FEmpty.empty() || FMade < InFlight; });
        if (FStopped) return false;
        if (FEmpty.empty()) {
            ++FMade;
            batch = TBatch{};
        } else {
            batch = std::move(FEmpty.back());
            FEmpty.pop_back();
        }
        return true;
    }
    // Whether the consumer has a batch waiting that it has not taken yet: it is the slower.
    bool ConsumerBehind() {
        std::lock_guard lock(FMutex);
        return !FFull.empty();
    }
    void PutFull(TBatch&& batch, size_t count) {
        std::lock_guard lock(FMutex);
        FFull.emplace_back(std::move(batch), count);
        FChanged.notify_all();
    }
    // No more batches will come; failure: what ended the producer, if anything did.
    void Finish(std::exception_ptr failure) {
        std::lock_guard lock(FMutex);
        FFinished = true;
        FFailure = failure;
        FChanged.notify_all();
    }
    // The next batch and how much of it is filled; false once every batch is taken and the
    // producer has finished.
    bool TakeFull(TBatch& batch, size_t& count) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return !FFull.empty() || FFinished; });
        if (FFull.empty()) return false;
        batch = std::move(FFull.front().first);
        count = FFull.front().second;
        FFull.pop_front();
        return true;
    }
    void GiveBack(TBatch&& batch) {
        std::lock_guard lock(FMutex);
        FEmpty.push_back(std::move(batch));
        FChanged.notify_all();
    }
    // The consumer takes no more: the producer's next TakeEmpty says so.
    void Stop() {
        std::lock_guard lock(FMutex);
        FStopped = true;
        FChanged.notify_all();
    }
    std::exception_ptr Failure() {
        std::lock_guard lock(FMutex);
        return FFailure;
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::pair<TBatch, size_t>> FFull;
    std::vector<TBatch> FEmpty;
    size_t FMade = 0;
    bool FFinished = false, FStopped = false;
    std::exception_ptr FFailure;
};

} // namespace morvane
