/*
 * Finds a relation's blob pages. FindRelationBlobPages reads each holder page, takes the blob
 * pages its records list directly, collects the pointer pages they name, then reads each distinct
 * pointer page once and adds the pages it lists. TRelationBlobSearch runs this on its own thread
 * and publishes FFound by a release store to FDone, matched by the acquire load in Done(). Its
 * destructor sets FStop and joins, so the thread never outlives the object.
 */
#include "records/RelationBlobSearch.h"

#include "core/PageStore.h"
#include "pages/BlobPage.h"
#include "pages/ListedBlobPages.h"

#include <algorithm>
#include <exception>

namespace morvane {

std::vector<int32_t> FindRelationBlobPages(const TPageStore& store, int pageSize,
                                           const std::vector<int32_t>& holders,
                                           const std::vector<bool>& isBlobPage,
                                           const std::atomic<bool>* stop) {
    std::vector<int32_t> found;
    // One buffer is reused for every read.
    std::vector<uint8_t> bytes(static_cast<size_t>(pageSize));
    auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
    // Pages outside the vector count as not blob pages, so a bad page number is never read.
    auto blob = [&](uint32_t page) { return page < isBlobPage.size() && isBlobPage[page]; };
    // A read that throws counts as unreadable, and that page is passed over.
    auto read = [&](int64_t page) {
        try {
            store.ReadPage(page, bytes.data());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::vector<uint32_t> pointers;
    for (const int32_t page : holders) {
        if (stopped()) return found;
        if (page < 0 || !read(page)) continue;
        const TListedBlobPages listed = ListedBlobPages(bytes);
        for (const uint32_t p : listed.Pages)
            if (blob(p)) found.push_back(static_cast<int32_t>(p));
        pointers.insert(pointers.end(), listed.Pointers.begin(), listed.Pointers.end());
    }
    // Sorted and deduplicated so a pointer page named by several records is read once.
    std::sort(pointers.begin(), pointers.end());
    pointers.erase(std::unique(pointers.begin(), pointers.end()), pointers.end());
    for (const uint32_t pointer : pointers) {
        if (stopped()) return found;
        if (!blob(pointer) || !read(pointer)) continue;
        // The pointer page itself is one of the relation's blob pages.
        found.push_back(static_cast<int32_t>(pointer));
        const TBlobPageHeader header = DecodeBlobHeader(bytes.data(), bytes.size());
        if (!header.IsPointerPage()) continue;
        for (const uint32_t p : BlobPointerPages(bytes.data(), bytes.size(), header))
            if (blob(p)) found.push_back(static_cast<int32_t>(p));
    }
    // Both levels may name the same page, hence the final sort and deduplication.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

TRelationBlobSearch::TRelationBlobSearch(const TPageStore& store, int pageSize, int32_t relation,
                                         std::vector<int32_t> holders, std::vector<bool> isBlobPage)
    : FRelation(relation) {
    // FThread is declared after FStop, FDone and FFound, so they exist before the thread starts.
    // The vectors move into the thread, but store is held by reference and must outlive this
    // object.
    FThread = std::thread([this, &store, pageSize, holders = std::move(holders),
                           isBlobPage = std::move(isBlobPage)] {
        try {
            FFound = FindRelationBlobPages(store, pageSize, holders, isBlobPage, &FStop);
        } catch (const std::exception&) {
            // Out of memory at worst: the relation's other pages are listed all the same.
        }
        // Set even after an exception, so Done() becomes true with FFound possibly empty.
        FDone.store(true, std::memory_order_release);
    });
}

TRelationBlobSearch::~TRelationBlobSearch() {
    // The search checks the flag before each holder and pointer page, so the join waits for at
    // most one page's work.
    FStop.store(true, std::memory_order_relaxed);
    if (FThread.joinable()) FThread.join();
}

} // namespace morvane
