#pragma once
// One pass over a range of the database's pages, for the work that needs every page (the page
// table, the check, the rescue, statistics): a thread of its own reads the files in large
// sequential runs, the kernel told the pattern, while the caller's thread decodes the runs read
// before. The caller sees every page once, in page order, in batches of whole pages.
//
// Runs go round a few buffers: memory stays a few megabytes whatever the file's size, and the
// bytes the reader has just copied are still in the processor's cache when they are decoded.

#include "core/PageStore.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace morvane {

struct TPagePassOptions {
    int64_t RunBytes = int64_t(256) << 10; // bytes read at once (whole pages, at least one)
    int Buffers = 8;                       // runs read or being decoded at once
    // Read on the caller's thread, into one buffer: for decoding too light to keep a second thread
    // busy (classifying pages by their first bytes), where handing runs over would cost more than
    // it saves. Runs of 64 KiB then stay in the processor's cache.
    bool Inline = false;
    // Inline only: runs the kernel already holds in memory are handed on where they lie, mapped,
    // not copied. Decoding every byte gains nothing by it: the copy leaves them in the processor's
    // cache, a mapping in memory, and the decoding then waits for each.
    bool MapResident = false;
    static TPagePassOptions Light() { return {int64_t(64) << 10, 1, true, true}; }
};

class TPagePass {
  public:
    // The pages [first, first + count), or the store's from first on when count is negative.
    TPagePass(const TPageStore& store, int64_t first = 0, int64_t count = -1, TPagePassOptions options = {});

    // Pages first .. first + count - 1, whole, one after the other at bytes.
    using TBatchSink = std::function<void(int64_t first, int64_t count, const uint8_t* bytes)>;
    // Pages handed on so far of the pages of the pass, after each batch.
    using TProgress = std::function<void(int64_t done, int64_t total)>;

    // Hands every page on to sink on the caller's thread, in page order, and returns once the last
    // is handed on. A read that fails raises here, after every page before it has been handed on;
    // what sink raises stops the reading and is raised here.
    void Run(const TBatchSink& sink, const TProgress& progress = {});
    // Ends a Run under way, from any thread (or from the sink): no batch is handed on after it.
    void Stop() { FStop.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return FStop.load(std::memory_order_relaxed); }

    int64_t First() const { return FFirst; }
    int64_t Count() const { return FCount; }
    int64_t PagesPerRun() const { return FPerRun; }

  private:
    void RunInline(const TBatchSink& sink, const TProgress& progress);

    const TPageStore& FStore;
    int64_t FFirst, FCount, FPerRun;
    int FBuffers;
    bool FInline, FMap;
    static constexpr int64_t kMappedRunBytes = int64_t(1) << 20;
    std::atomic<bool> FStop{false};
};

// Each page of the pass on its own, for callers that look at one page at a time.
using TPageSink = std::function<void(int64_t page, const uint8_t* bytes)>;
void ReadEveryPage(const TPageStore& store, const TPageSink& sink, const TPagePass::TProgress& progress = {});

} // namespace morvane
