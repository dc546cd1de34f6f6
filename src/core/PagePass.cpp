#include "core/PagePass.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

namespace {

struct TRun {
    int64_t First = 0, Count = 0;
    std::vector<uint8_t> Bytes;
};

// What the reading thread and the decoding thread share: runs read and waiting, runs free to
// read into, and how the reading ended.
struct TRunQueue {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<TRun*> Read;
    std::vector<TRun*> Free;
    bool ReadAll = false;     // the reader has put its last run
    bool Leaving = false;     // the decoder stops taking: the reader ends at once
    std::exception_ptr Error; // the read that failed, after the runs before it
};

} // namespace

TPagePass::TPagePass(const TPageStore& store, int64_t first, int64_t count, TPagePassOptions options)
    : FStore(store), FFirst(std::max<int64_t>(0, first)) {
    const int64_t pages = store.PageCount();
    FCount = count < 0 ? std::max<int64_t>(0, pages - FFirst) : count;
    FPerRun = std::max<int64_t>(1, options.RunBytes / std::max(1, store.PageSize()));
    FBuffers = std::max(2, options.Buffers);
    FInline = options.Inline;
    FMap = options.Inline && options.MapResident;
}

void TPagePass::RunInline(const TBatchSink& sink, const TProgress& progress) {
    const int64_t end = FFirst + FCount;
    std::vector<uint8_t> run(static_cast<size_t>(FPerRun * FStore.PageSize()));
    // A pass that looks at the start of each page reads a few bytes in thousands: pages the kernel
    // holds are looked at where they lie, in larger runs, rather than copied (a third of the time).
    const int64_t mappedRun = FMap ? std::max<int64_t>(FPerRun, kMappedRunBytes / FStore.PageSize()) : 0;
    FStore.AdviseSequential();
    int64_t done = 0;
    for (int64_t first = FFirst; first < end && !Stopped();) {
        if (mappedRun > 0) {
            const int64_t count = std::min(mappedRun, end - first);
            const TFileView view = FStore.MapResidentPages(first, count);
            if (view.Mapped()) {
                sink(first, count, view.Data());
                first += count;
                done += count;
                if (progress) progress(done, FCount);
                continue;
            }
        }
        const int64_t count = std::min(FPerRun, end - first);
        FStore.ReadPages(first, count, run.data());
        sink(first, count, run.data());
        first += count;
        done += count;
        if (progress) progress(done, FCount);
    }
}

void TPagePass::Run(const TBatchSink& sink, const TProgress& progress) {
    if (FCount == 0) {
        if (progress) progress(0, 0);
        return;
    }
    if (FInline) return RunInline(sink, progress);
    const int64_t pageSize = FStore.PageSize();
    const int64_t end = FFirst + FCount;
    std::vector<TRun> runs(
        static_cast<size_t>(std::min<int64_t>(FBuffers, (FCount + FPerRun - 1) / FPerRun + 1)));
    TRunQueue q;
    for (TRun& r : runs)
        q.Free.push_back(&r);

    FStore.AdviseSequential();
    std::thread reader([&] {
        try {
            for (int64_t first = FFirst; first < end; first += FPerRun) {
                TRun* run = nullptr;
                {
                    std::unique_lock<std::mutex> lock(q.Mutex);
                    q.Changed.wait(lock, [&] { return !q.Free.empty() || q.Leaving; });
                    if (q.Leaving) return;
                    run = q.Free.back();
                    q.Free.pop_back();
                }
                if (Stopped()) break;
                run->First = first;
                run->Count = std::min(FPerRun, end - first);
                // Allocated here, on first use, so that a short pass costs no more than its pages.
                run->Bytes.resize(static_cast<size_t>(FPerRun * pageSize));
                // The kernel's own read-ahead of a file read in order keeps ahead of the copies:
                // asking it for each next run as well made a pass from the disk half as slow
                // again, and one from memory slower too.
                FStore.ReadPages(first, run->Count, run->Bytes.data());
                const std::lock_guard<std::mutex> lock(q.Mutex);
                q.Read.push_back(run);
                q.Changed.notify_all();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(q.Mutex);
            q.Error = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(q.Mutex);
        q.ReadAll = true;
        q.Changed.notify_all();
    });
    // Whatever way the decoding ends, the reader is told and waited for before the runs go.
    struct TJoin {
        TRunQueue& Q;
        std::thread& Reader;
        ~TJoin() {
            {
                const std::lock_guard<std::mutex> lock(Q.Mutex);
                Q.Leaving = true;
            }
            Q.Changed.notify_all();
            Reader.join();
        }
    } join{q, reader};

    int64_t done = 0;
    for (;;) {
        TRun* run = nullptr;
        {
            std::unique_lock<std::mutex> lock(q.Mutex);
            q.Changed.wait(lock, [&] { return !q.Read.empty() || q.ReadAll; });
            if (q.Read.empty()) {
                if (q.Error && !Stopped()) std::rethrow_exception(q.Error);
                break;
            }
            run = q.Read.front();
            q.Read.pop_front();
        }
        if (Stopped()) break;
        sink(run->First, run->Count, run->Bytes.data());
        done += run->Count;
        if (progress) progress(done, FCount);
        const std::lock_guard<std::mutex> lock(q.Mutex);
        q.Free.push_back(run);
        q.Changed.notify_all();
    }
}

void ReadEveryPage(const TPageStore& store, const TPageSink& sink, const TPagePass::TProgress& progress) {
    const int64_t pageSize = store.PageSize();
    TPagePass pass(store);
    pass.Run(
        [&](int64_t first, int64_t count, const uint8_t* bytes) {
            for (int64_t k = 0; k < count; ++k)
                sink(first + k, bytes + k * pageSize);
        },
        progress);
}

} // namespace morvane
