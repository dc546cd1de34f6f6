#pragma once
// A relation's blob pages carry no relation id: they are found by reading the pages that hold its
// records and following the blob records there. On a large relation that is many reads, so the
// search runs on a thread of its own and the window goes on meanwhile.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

class TPageStore;

// The blob pages named by the blob records on `holders` (pages laid out as data pages), at both
// levels: pages listed in a record, and those listed by the blob pointer pages a record names.
// Only pages `isBlobPage` marks are taken or read; a page that cannot be read is passed over.
// Stops early, with what it has, once `stop` is set. Sorted, without repeats.
std::vector<int32_t> FindRelationBlobPages(const TPageStore& store, int pageSize,
                                           const std::vector<int32_t>& holders,
                                           const std::vector<bool>& isBlobPage,
                                           const std::atomic<bool>* stop = nullptr);

class TRelationBlobSearch {
  public:
    TRelationBlobSearch(const TPageStore& store, int pageSize, int32_t relation, std::vector<int32_t> holders,
                        std::vector<bool> isBlobPage);
    // Stops the thread at once; what it found is dropped.
    ~TRelationBlobSearch();
    TRelationBlobSearch(const TRelationBlobSearch&) = delete;
    TRelationBlobSearch& operator=(const TRelationBlobSearch&) = delete;

    int32_t Relation() const { return FRelation; }
    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // The pages found; only once Done().
    const std::vector<int32_t>& Found() const { return FFound; }

  private:
    int32_t FRelation;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::vector<int32_t> FFound;
    std::thread FThread;
};

} // namespace morvane
