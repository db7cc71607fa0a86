// SPDX-License-Identifier: GPL-2.0-or-later
// The queue between the host's threads: a batch only delays when a waiting
// consumer is woken, never which frames it takes or when it may take them.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "host/run/frame_queue.h"

namespace {

host::Frame numbered(std::int64_t k) {
    host::Frame f;
    f.pixels.assign(4, std::uint32_t(k));
    f.number = k;
    return f;
}

// On one thread: a pop that waited for a batch would give up at once.
TEST(FrameQueue, FramesThereAreTakenWithoutWaitingForABatch) {
    host::FrameQueue queue(4, 3);
    const auto never_wait = [] { return true; };
    host::Frame f;
    ASSERT_TRUE(queue.push(numbered(0)));
    ASSERT_TRUE(queue.pop(f, never_wait));
    EXPECT_EQ(f.number, 0);
    ASSERT_TRUE(queue.push(numbered(1)));
    ASSERT_TRUE(queue.push(numbered(2)));
    for (std::int64_t k : {1, 2}) {
        ASSERT_TRUE(queue.pop(f, never_wait));
        EXPECT_EQ(f.number, k);
    }
    ASSERT_TRUE(queue.push(numbered(3)));
    queue.close();
    ASSERT_TRUE(queue.pop(f, never_wait));
    EXPECT_EQ(f.number, 3);
    EXPECT_FALSE(queue.pop(f, never_wait));
}

// A consumer asleep on the empty queue is woken by a whole batch, by a full
// queue (a batch larger than the queue is the queue), and by the end.
TEST(FrameQueue, AWaitingConsumerIsWokenByABatchOrTheEnd) {
    for (const std::size_t batch : {std::size_t(2), std::size_t(9)}) {
        host::FrameQueue queue(3, batch);
        std::vector<std::int64_t> taken;
        std::thread consumer([&] {
            host::Frame f;
            while (queue.pop(f)) taken.push_back(f.number);
        });
        for (std::int64_t k = 0; k < 10; ++k) ASSERT_TRUE(queue.push(numbered(k)));
        queue.close();
        consumer.join();
        EXPECT_EQ(taken, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << batch;
    }
}

}  // namespace
