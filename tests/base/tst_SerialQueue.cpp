/*
 * Checks that queued work runs one item after another on a thread other than the caller's, and
 * that both flush() and destruction wait for it. Plain variables written by the work items are
 * read only after flush() returns.
 */
#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace larkspan;

TEST(SerialQueueTest, RunsInOrderOffTheCallingThreadAndFlushWaits)
{
    SerialQueue queue(QStringLiteral("test-queue"));
    std::vector<int> seen; // touched only by the queue's thread until flush returns
    std::atomic<bool> offThread{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i)
        queue.enqueue([&, i] {
            if (std::this_thread::get_id() == caller)
                offThread = false;
            // Items 0, 50, 100 and 150 pause, letting the caller queue ahead of the worker.
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            seen.push_back(i);
        });
    queue.flush();
    EXPECT_TRUE(queue.isIdle());
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_TRUE(offThread);
}

TEST(SerialQueueTest, DestructionFinishesQueuedWork)
{
    std::atomic<int> done{0};
    {
        // The inner scope destroys the queue before the count is read, likely with items still
        // waiting.
        SerialQueue queue(QStringLiteral("test-queue"));
        for (int i = 0; i < 20; ++i)
            queue.enqueue([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 20);
}

TEST(SerialQueueTest, FlushFromInsideAWorkItemDoesNotDeadlock)
{
    SerialQueue queue(QStringLiteral("test-queue"));
    bool ran = false;
    queue.enqueue([&] {
        // Runs within a work item, so waiting for that same item to finish would never end.
        queue.flush();
        ran = true;
    });
    queue.flush();
    EXPECT_TRUE(ran);
}
