// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/workers.h"

#include "common/usable_cpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

TEST(Workers, ThreadCountFromTheEnvironment) {
    const struct {
        const char* text;
        int threads;
    } cases[] = {{"1", 1}, {"3", 3}, {"15", 15}, {"0", 1}, {"-4", 1}, {"1000", max_threads}};
    for (const auto& c : cases) {
        setenv("VELVANE_THREADS", c.text, 1);
        EXPECT_EQ(threads_from_environment(5), c.threads) << c.text;
    }
    for (const char* text : {"", "eight", "4x"}) {
        setenv("VELVANE_THREADS", text, 1);
        EXPECT_EQ(threads_from_environment(5), 5) << text;
    }
    unsetenv("VELVANE_THREADS");
    EXPECT_EQ(threads_from_environment(5), 5);
}

// One thread for each so many pixels, rounded up, within the cap and the
// usable CPUs.
TEST(Workers, DefaultThreadsFollowTheFrameArea) {
    const int cpus = usable_cpus();
    const struct {
        int width, height, pixels_per_thread, cap, threads;
    } cases[] = {
        {720, 576, 110000, 8, 4},  // 414,720 pixels
        {720, 576, 414720, 0, 1},    {720, 576, 414719, 0, 2},        {1, 1, 110000, 8, 1},
        {1920, 1080, 110000, 0, 19}, {1920, 1080, 110000, 8, 8},      {720, 576, 0, 0, cpus},
        {720, 576, 0, 3, 3},         {7680, 4320, 1, 0, max_threads},
    };
    for (const auto& c : cases) {
        const int want = std::min({c.threads, cpus, max_threads});
        EXPECT_EQ(default_threads(c.width, c.height, c.pixels_per_thread, c.cap), std::max(1, want))
            << c.width << "x" << c.height << " at " << c.pixels_per_thread << ", cap " << c.cap;
    }
}

// Every item runs once, the side task once, and both are finished when
// run_items returns; a pool serves many jobs in a row.
TEST(Workers, EveryItemOnceAndAllDoneOnReturn) {
    for (int threads : {1, 2, 3, 8, 15}) {
        WorkerPool* pool = create_workers(threads);
        EXPECT_EQ(thread_count(pool), threads);
        for (int items : {0, 1, 2, 7, 100}) {
            for (int round = 0; round < 20; ++round) {
                // One slot more than there are items must stay at zero; it would show an index one
                // past the end.
                std::vector<std::atomic<int>> runs(std::size_t(items) + 1);
                int side = 0;
                for_each_item_beside(
                    pool, items, [&](int i) { runs[std::size_t(i)].fetch_add(1); },
                    [&] { ++side; });
                EXPECT_EQ(side, 1);
                for (int i = 0; i < items; ++i) ASSERT_EQ(runs[std::size_t(i)].load(), 1);
                EXPECT_EQ(runs[std::size_t(items)].load(), 0);
            }
        }
        release_workers(pool);
    }
}

// A call ends once its items are done, without waiting for workers that
// have not woken for it yet; those must find nothing of it to take later.
// Many short calls with fewer items than workers: each item checks that its
// own call is the one running.
TEST(Workers, ItemsRunOnlyInsideTheirCall) {
    for (int threads : {2, 3, 8, 15}) {
        WorkerPool* pool = create_workers(threads);
        std::atomic<int> current{-1}, strays{0};
        for (int call = 0; call < 3000; ++call) {
            const int items = call % 5;
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(items));
            current.store(call);
            for_each_item(pool, items, [&, call](int i) {
                if (current.load() != call) strays.fetch_add(1);
                runs[std::size_t(i)].fetch_add(1);
            });
            current.store(-1);
            for (int i = 0; i < items; ++i)
                ASSERT_EQ(runs[std::size_t(i)].load(), 1) << threads << " threads, call " << call;
        }
        EXPECT_EQ(strays.load(), 0) << threads << " threads";
        release_workers(pool);
    }
}

// A pool released right after a call its workers are still waking for:
// every worker must still see the stop and end, so release returns.
TEST(Workers, ReleasedWhileWorkersWakeForTheLastCall) {
    for (int round = 0; round < 2000; ++round) {
        WorkerPool* pool = create_workers(4);
        std::atomic<int> runs{0};
        for_each_item(pool, 1, [&](int) { runs.fetch_add(1); });
        release_workers(pool);
        ASSERT_EQ(runs.load(), 1) << "round " << round;
    }
}

TEST(Workers, OneThreadRunsTheSideFirstThenTheItemsInOrder) {
    EXPECT_EQ(create_workers(1), nullptr);
    EXPECT_EQ(thread_count(nullptr), 1);
    std::vector<int> order;
    for_each_item_beside(
        nullptr, 3, [&](int i) { order.push_back(i); }, [&] { order.push_back(-1); });
    EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2}));
}

TEST(Workers, BandsCoverTheRowsInOrder) {
    for (int rows : {0, 1, 17, 577})
        for (int bands : {1, 2, 3, 8, 15}) {
            int next = 0;
            for (int b = 0; b < bands; ++b) {
                const RowBand band = row_band(rows, bands, b);
                EXPECT_EQ(band.begin, next);
                // Equal ends are allowed, since one row in three bands must leave two of them
                // empty.
                EXPECT_GE(band.end, band.begin);
                next = band.end;
            }
            EXPECT_EQ(next, rows);
        }
}

}  // namespace
