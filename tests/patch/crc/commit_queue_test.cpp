// The queue that puts installs in place behind the worker: order, the first failure, and what happens
// to the tasks behind a failure.

#include "patch/crc/commit_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

TEST(CommitQueue, RunsTasksInOrderAndDropsThoseBehindAFailure) {
    PL_CommitQueue queue;
    std::vector<int> ran;  // written by the queue's thread only, read after WaitIdle
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    for (int i = 0; i < 5; ++i) {
        std::shared_ptr<int> capture = i == 3 ? held : nullptr;
        queue.Post([&ran, i, capture] {
            ran.push_back(i);
            return i == 2 ? EACCES : 0;
        });
    }
    held.reset();
    queue.WaitIdle();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.FirstError(), EACCES);
    // What the dropped task held is released (a writer there removes its temporary file).
    EXPECT_TRUE(watch.expired());
    // Posting after the failure runs nothing more.
    queue.Post([&ran] {
        ran.push_back(9);
        return 0;
    });
    queue.Finish();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.FirstError(), EACCES);
}

TEST(CommitQueue, FinishWaitsForEveryTaskAndTheQueueWorksAgainAfterwards) {
    PL_CommitQueue queue;
    std::atomic<int> done{0};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            queue.Post([&done] {
                ++done;
                return 0;
            });
        }
        queue.Finish();
        EXPECT_EQ(done.load(), 100 * (round + 1));
    }
    EXPECT_EQ(queue.FirstError(), 0);
}
