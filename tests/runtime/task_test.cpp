// Tasks: cancellation reaches the task at each wait it makes; handles report completion.
#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <vector>

#include "runtime/channel.hpp"

namespace runtime {
namespace {

// The task receives until told to stop; every receive is a wait that takes its token.
TEST(Task, SeesItsStopTokenAtTheNextWait) {
    auto [tx, rx] = channel<int>(4);
    // The task sends each value back through this second channel, which lets the test know that a
    // value was handled before it sends the next.
    auto [seen_tx, seen_rx] = channel<int>(4);
    std::vector<ChannelError> endings;
    TaskHandle task = spawn([&, seen = std::move(seen_tx)](std::stop_token stop) mutable {
        for (;;) {
            auto value = rx.recv(stop);
            if (!value) {
                endings.push_back(value.error());
                // A second wait after the stop request gives up at once as well.
                endings.push_back(rx.recv(stop).error());
                return;
            }
            ASSERT_TRUE(seen.send(*value, stop).has_value());
        }
    });

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tx.send(i).has_value());
        EXPECT_EQ(seen_rx.recv().value(), i) << "the task keeps working until it is cancelled";
    }
    EXPECT_FALSE(task.cancelled());
    task.cancel();
    // `endings` has no lock, so it may be read only after the task has finished.
    task.wait();

    EXPECT_TRUE(task.cancelled());
    EXPECT_TRUE(task.finished());
    EXPECT_EQ(endings, (std::vector{ChannelError::Cancelled, ChannelError::Cancelled}));
}

TEST(Task, CancelledBeforeItWaitsGivesUpAtItsFirstWait) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_TRUE(tx.send(0).has_value());  // full: the task's send has to wait
    std::latch cancelled(1);
    // A default std::expected<void, E> holds success, so the failure checked below can only come
    // from the task's send.
    std::expected<void, ChannelError> outcome;
    TaskHandle task = spawn([&, tx = tx](std::stop_token stop) mutable {
        // The latch holds the task back until cancel() has been called, so the token is already
        // stopped when send first looks at it.
        cancelled.wait();
        outcome = tx.send(1, stop);
    });
    task.cancel();
    cancelled.count_down();
    task.wait();

    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), ChannelError::Cancelled);
}

TEST(Task, ReleasesWhatItCapturedBeforeReportingCompletion) {
    auto resource = std::make_shared<int>(5);
    std::weak_ptr<int> watcher = resource;
    std::latch go(1);
    // The move leaves the task as the only owner, so the watcher expires only when the task's
    // function object is destroyed. wait() must not return before that; the channel tests rely on
    // it to know that a captured sender is gone.
    TaskHandle task = spawn([&go, held = std::move(resource)](std::stop_token) { go.wait(); });
    EXPECT_FALSE(watcher.expired());
    go.count_down();
    task.wait();
    EXPECT_TRUE(watcher.expired());
}

// With no task behind the handle, wait() returns at once, and cancel() leaves nothing that
// cancelled() could report.
TEST(Task, HandleWithoutATaskIsFinishedAndNotCancelled) {
    TaskHandle none;
    none.cancel();
    none.wait();
    EXPECT_TRUE(none.finished());
    EXPECT_FALSE(none.cancelled());
}

TEST(Task, DroppedHandleLeavesTheTaskRunning) {
    auto [tx, rx] = channel<int>(1);
    std::latch dropped(1);
    {
        // The handle is destroyed while the task still waits on the latch. A handle that joined in
        // its destructor would block here forever, as the latch opens only after this scope.
        TaskHandle handle = spawn([&dropped, tx = std::move(tx)](std::stop_token stop) mutable {
            dropped.wait();
            ASSERT_TRUE(tx.send(9, stop).has_value());
        });
    }
    dropped.count_down();
    EXPECT_EQ(rx.recv().value(), 9);
    // This receive waits until the task has ended and its captured sender is gone.
    EXPECT_EQ(rx.recv().error(), ChannelError::Closed);
}

}  // namespace
}  // namespace runtime
