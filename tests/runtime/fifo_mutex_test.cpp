// FifoMutex: waiters are served in the order they asked, even while the holder is blocked.
#include "runtime/fifo_mutex.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace runtime {
namespace {

// Waits (without a deadline) until `count` callers hold or wait for the lock.
template <class T>
void wait_until_queued(const FifoMutex<T>& mutex, std::uint64_t count) {
    while (mutex.queued() < count) std::this_thread::yield();
}

TEST(FifoMutex, ServesWaitersInArrivalOrderWhileTheHolderBlocks) {
    constexpr int kWaiters = 8;
    FifoMutex<std::vector<int>> order;
    auto [release_tx, release_rx] = channel<int>(1);

    // The holder keeps the lock across a blocking receive, as a caller into the central does.
    std::latch holding(1);
    TaskHandle holder = spawn([&](std::stop_token stop) {
        auto guard = order.lock();
        holding.count_down();
        ASSERT_TRUE(release_rx.recv(stop).has_value());
    });
    holding.wait();

    std::vector<TaskHandle> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(spawn([&order, i](std::stop_token) { order.lock()->push_back(i); }));
        wait_until_queued(order, static_cast<std::uint64_t>(i) + 2);
    }
    ASSERT_TRUE(release_tx.send(1).has_value());
    holder.wait();
    for (const auto& waiter : waiters) waiter.wait();

    std::vector<int> expected(kWaiters);
    for (int i = 0; i < kWaiters; ++i) expected[i] = i;
    EXPECT_EQ(*order.lock(), expected);
    EXPECT_EQ(order.queued(), 0u);
}

TEST(FifoMutex, KeepsConcurrentUpdatesWhole) {
    constexpr int kTasks = 4;
    constexpr int kIncrements = 500;
    FifoMutex<int> counter;
    std::vector<TaskHandle> tasks;
    for (int t = 0; t < kTasks; ++t) {
        tasks.push_back(spawn([&counter](std::stop_token) {
            for (int i = 0; i < kIncrements; ++i) {
                auto guard = counter.lock();
                const int seen = *guard;
                std::this_thread::yield();
                *guard = seen + 1;
            }
        }));
    }
    for (const auto& task : tasks) task.wait();
    EXPECT_EQ(*counter.lock(), kTasks * kIncrements);
}

}  // namespace
}  // namespace runtime
