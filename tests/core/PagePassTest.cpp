#include "core/PagePass.h"
#include "core/uBaseTools.h"
#include "platform/Errors.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace morvane {
namespace {

using test::TDbBuilder;
using test::TTempDir;

// A database of `pages` pages of 1024 bytes, each holding its own number at byte 100, and
// `trailing` bytes of a last page cut short.
std::string NumberedPages(const TTempDir& dir, int pages, size_t trailing = 0) {
    TDbBuilder b(1024);
    for (int p = 1; p < pages; ++p)
        b.Typed(p, 5).Put32(p, 100, 0xA0000000u + static_cast<uint32_t>(p));
    return b.Write(dir.File("numbered-" + std::to_string(pages)), trailing);
}

uint32_t NumberAt(const uint8_t* page) {
    uint32_t v = 0;
    std::memcpy(&v, page + 100, 4);
    return v;
}

TEST(PagePass, HandsOnEveryPageOnceInOrderWhateverTheRunsAndRange) {
    TTempDir dir;
    struct Case {
        int Pages;
        int64_t RunBytes; // a page, a few pages that do not divide the file, more than the file
        int Buffers;
        int64_t First, Count;
        bool Inline = false; // read on the caller's thread
    } cases[] = {
        {1, 1024, 2, 0, -1},           {37, 1024, 2, 0, -1},      {37, 3 * 1024, 3, 0, -1},
        {37, 1 << 20, 8, 0, -1},       {200, 7 * 1024, 8, 0, -1}, {200, 7 * 1024, 2, 13, 100},
        {200, 500, 4, 199, 1},         {200, 4096, 4, 50, 0},     {200, 7 * 1024, 1, 13, 100, true},
        {37, 1 << 20, 1, 0, -1, true}, {1, 1024, 1, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pages " + std::to_string(c.Pages) + ", run " + std::to_string(c.RunBytes) + ", from " +
                     std::to_string(c.First) + ", count " + std::to_string(c.Count) +
                     (c.Inline ? ", inline" : ""));
        TBaseFile file;
        file.Lazy = true;
        TAnalyser* a = file.Open(NumberedPages(dir, c.Pages));
        ASSERT_NE(a, nullptr);
        TPagePass pass(a->Store(), c.First, c.Count, {c.RunBytes, c.Buffers, c.Inline});
        const int64_t expected = c.Count < 0 ? c.Pages - c.First : c.Count;
        EXPECT_EQ(pass.Count(), expected);
        const auto caller = std::this_thread::get_id();
        int64_t next = c.First, lastDone = 0, lastTotal = -1;
        pass.Run(
            [&](int64_t first, int64_t count, const uint8_t* bytes) {
                EXPECT_EQ(std::this_thread::get_id(), caller); // decoded on the caller's thread
                EXPECT_EQ(first, next);
                EXPECT_GE(count, 1);
                EXPECT_LE(count, pass.PagesPerRun());
                for (int64_t k = 0; k < count; ++k) {
                    const int64_t p = first + k;
                    const uint8_t* page = bytes + k * 1024;
                    if (p == 0)
                        EXPECT_EQ(page[0], 1); // the header
                    else
                        EXPECT_EQ(NumberAt(page), 0xA0000000u + static_cast<uint32_t>(p)) << "page " << p;
                }
                next = first + count;
            },
            [&](int64_t done, int64_t total) {
                EXPECT_GE(done, lastDone);
                lastDone = done;
                lastTotal = total;
            });
        EXPECT_EQ(next, c.First + expected);
        EXPECT_EQ(lastDone, expected);
        EXPECT_EQ(lastTotal, expected);
    }
}

TEST(PagePass, ReadsEachPageOfTheStoreOnceAndAPartPageAsZeros) {
    TTempDir dir;
    TBaseFile file;
    file.Lazy = true;
    // 50 whole pages and 300 bytes of a 51st: the store counts whole pages only.
    TAnalyser* a = file.Open(NumberedPages(dir, 50, 300));
    ASSERT_NE(a, nullptr);
    const int64_t before = a->Store().PagesRead();
    int64_t seen = 0;
    ReadEveryPage(a->Store(), [&](int64_t page, const uint8_t* bytes) {
        EXPECT_EQ(page, seen);
        ++seen;
        if (page > 0) {
            EXPECT_EQ(NumberAt(bytes), 0xA0000000u + static_cast<uint32_t>(page));
        }
    });
    EXPECT_EQ(seen, a->Store().PageCount());
    EXPECT_EQ(a->Store().PagesRead() - before, seen); // nothing read twice
}

// A pass that looks at the start of each page takes pages the kernel holds where they lie, in
// runs larger than it reads: the same bytes, each page counted once; nothing past the last page.
TEST(PagePass, PagesTheKernelHoldsAreLookedAtWhereTheyLieAsTheyWouldBeRead) {
    TTempDir dir;
    for (const size_t trailing : {size_t(0), size_t(300)}) {
        SCOPED_TRACE(trailing ? "a part page at the end" : "whole pages");
        TBaseFile file;
        file.Lazy = true;
        const std::string path = NumberedPages(dir, 300, trailing);
        TAnalyser* a = file.Open(path);
        ASSERT_NE(a, nullptr);
        // Read once, so that the kernel holds every page.
        ReadEveryPage(a->Store(), [](int64_t, const uint8_t*) {});
        const int64_t before = a->Store().PagesRead();
        TPagePass pass(a->Store(), 0, -1, {7 * 1024, 1, true, true});
        int64_t next = 0, widest = 0;
        pass.Run([&](int64_t first, int64_t count, const uint8_t* bytes) {
            EXPECT_EQ(first, next);
            widest = std::max(widest, count);
            for (int64_t k = 0; k < count; ++k) {
                if (first + k > 0) {
                    EXPECT_EQ(NumberAt(bytes + k * 1024), 0xA0000000u + static_cast<uint32_t>(first + k));
                }
            }
            next = first + count;
        });
        EXPECT_EQ(next, 300);
        EXPECT_EQ(a->Store().PagesRead() - before, 300);
        EXPECT_GT(widest, pass.PagesPerRun()); // mapped
        // A part page is no page of the store's, and no run reaches into it.
        EXPECT_FALSE(a->Store().MapResidentPages(299, 2).Mapped());
    }
}

TEST(PagePass, WhatTheSinkRaisesStopsTheReadingAndComesOut) {
    TTempDir dir;
    TBaseFile file;
    file.Lazy = true;
    TAnalyser* a = file.Open(NumberedPages(dir, 300));
    ASSERT_NE(a, nullptr);
    int64_t reached = 0;
    TPagePass pass(a->Store(), 0, -1, {2048, 2});
    EXPECT_THROW(pass.Run([&](int64_t first, int64_t count, const uint8_t*) {
        reached = first + count;
        if (first >= 10) throw EError("enough");
    }),
                 EError);
    EXPECT_EQ(reached, 12); // the batch that raised was the last
    // Read ahead of the decoding by the buffers in flight at most, not to the end.
    EXPECT_LT(a->Store().PagesRead(), 300);

    // Stopped from the sink: no batch after it, and no error.
    TPagePass stopped(a->Store(), 0, -1, {2048, 4});
    int64_t batches = 0;
    stopped.Run([&](int64_t, int64_t, const uint8_t*) {
        if (++batches == 3) stopped.Stop();
    });
    EXPECT_EQ(batches, 3);
}

TEST(PagePass, AnOpeningsScanAndTheCheckSeeThePagesAsTheStoreReadsThem) {
    TTempDir dir;
    const std::string path = NumberedPages(dir, 120);
    TBaseFile file;
    int64_t visited = 0;
    TAnalyser* a = file.Open(path, {}, {}, [&](const TAnalyser&, int64_t page, const uint8_t* bytes) {
        EXPECT_EQ(page, visited++);
        if (page > 0) {
            EXPECT_EQ(NumberAt(bytes), 0xA0000000u + static_cast<uint32_t>(page));
        }
    });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(visited, 120);
    for (int p = 1; p < 120; ++p)
        EXPECT_EQ(a->PageTable().EntryType(p), 5) << p;
}

} // namespace
} // namespace morvane
