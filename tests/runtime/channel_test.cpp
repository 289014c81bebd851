// Bounded channel: order, back-pressure, cancellation of both ends, and closing.
#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.hpp"

namespace runtime {
namespace {

// A task that waits in `rx.recv` (returned once it has started) and leaves what the call returned in
// `outcome`.
TaskHandle receive_in_task(Receiver<int>& rx, std::optional<std::expected<int, ChannelError>>& outcome) {
    // Shared, so the latch outlives this function while the task may still be counting it down.
    auto receiving = std::make_shared<std::latch>(1);
    // The task holds references to `rx` and `outcome`, so the caller must keep both alive and wait
    // for the handle before it reads `outcome`.
    TaskHandle waiting = spawn([&rx, &outcome, receiving](std::stop_token stop) {
        receiving->count_down();
        outcome = rx.recv(stop);
    });
    // The latch opens just before recv, so the task may not be blocked yet when this returns. The
    // callers' checks hold either way.
    receiving->wait();
    return waiting;
}

TEST(Channel, CarriesMoreEventsThanItsCapacityCompleteAndInOrder) {
    constexpr int kEvents = 300;
    // 300 values do not fit into 256 places, so the producer can finish only if the receiver takes
    // values meanwhile.
    auto [tx, rx] = channel<int>(256);
    // The task owns the only sender. When it ends, the sender goes with it and the channel closes,
    // which is what ends the receive loop below.
    TaskHandle producer = spawn([tx = std::move(tx)](std::stop_token stop) mutable {
        for (int i = 0; i < kEvents; ++i) ASSERT_TRUE(tx.send(i, stop).has_value());
    });

    std::vector<int> received;
    for (auto value = rx.recv(); value; value = rx.recv()) received.push_back(*value);
    producer.wait();

    std::vector<int> expected(kEvents);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(rx.recv().error(), ChannelError::Closed);
}

TEST(Channel, KeepsEachSendersOrderAcrossConcurrentSenders) {
    constexpr int kSenders = 4;
    constexpr int kEach = 200;
    auto [tx, rx] = channel<std::pair<int, int>>(16);
    std::vector<TaskHandle> senders;
    for (int s = 0; s < kSenders; ++s) {
        // Each task gets its own copy of the sender. The original is destroyed after this loop; if
        // it stayed alive, the channel would never close and the receive loop would wait forever.
        senders.push_back(spawn([s, tx = tx](std::stop_token stop) mutable {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({s, i}, stop).has_value());
        }));
    }
    { auto last = std::move(tx); }

    // next[s] is the index due from sender s. Values of different senders may mix freely, but each
    // sender's own must arrive as 0, 1, 2 and so on.
    std::vector<int> next(kSenders, 0);
    for (auto value = rx.recv(); value; value = rx.recv()) {
        const auto [sender, index] = *value;
        EXPECT_EQ(index, next[sender]) << "sender " << sender;
        next[sender] = index + 1;
    }
    for (const auto& task : senders) task.wait();
    EXPECT_EQ(next, std::vector<int>(kSenders, kEach));
}

TEST(Channel, SenderBlockedOnAFullChannelGivesUpOnCancellation) {
    auto [tx, rx] = channel<std::string>(1);
    // This fills the single place, so the task's send cannot succeed until something is received.
    ASSERT_TRUE(tx.send("first").has_value());

    std::latch sending(1);
    std::optional<std::expected<void, ChannelError>> outcome;
    TaskHandle blocked = spawn([&, tx = tx](std::stop_token stop) mutable {
        sending.count_down();
        outcome = tx.send("second", stop);
    });
    sending.wait();
    // The stop request may come before or during the wait in send. The outcome is the same,
    // because the channel stays full until the task has ended.
    blocked.cancel();
    blocked.wait();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), ChannelError::Cancelled);
    EXPECT_EQ(rx.recv().value(), "first");
    // Empty rather than Closed, because `tx` is still alive in this test.
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty) << "the cancelled value must not be sent";
}

TEST(Channel, SenderBlockedOnAFullChannelSeesTheReceiverGo) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_TRUE(tx.send(1).has_value());

    std::latch sending(1);
    std::optional<std::expected<void, ChannelError>> outcome;
    TaskHandle blocked = spawn([&, tx = tx](std::stop_token stop) mutable {
        sending.count_down();
        outcome = tx.send(2, stop);
    });
    // Nobody ever takes the first value, so the loss of the receiver is the only thing that can
    // end the send.
    sending.wait();
    { auto gone = std::move(rx); }
    blocked.wait();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), ChannelError::Closed);
}

TEST(Channel, WaitingReceiverGivesUpOnCancellation) {
    // `tx` lives until the test ends, so the channel cannot close and only the cancellation can
    // end the wait.
    auto [tx, rx] = channel<int>(4);
    std::optional<std::expected<int, ChannelError>> outcome;
    TaskHandle waiting = receive_in_task(rx, outcome);
    waiting.cancel();
    waiting.wait();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), ChannelError::Cancelled);
}

TEST(Channel, ClosesOnlyOnceEverySenderIsGone) {
    auto [tx, rx] = channel<int>(8);
    // The list makes three copies, and the original is destroyed next, so exactly three senders
    // remain.
    std::vector<Sender<int>> senders{tx, tx, tx};
    { auto original = std::move(tx); }

    // The channel must read as Empty with 3, 2 and 1 senders left, and as Closed only after the
    // last pop.
    while (!senders.empty()) {
        EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty) << senders.size() << " senders left";
        senders.pop_back();
    }
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Closed);
    EXPECT_EQ(rx.recv().error(), ChannelError::Closed);
}

TEST(Channel, QueuedValuesOutliveTheirSenders) {
    auto [tx, rx] = channel<int>(8);
    ASSERT_TRUE(tx.send(1).has_value());
    ASSERT_TRUE(tx.send(2).has_value());
    { auto gone = std::move(tx); }

    // Closing does not discard what is queued: both values come out first, and only then is Closed
    // reported.
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_EQ(rx.recv().value(), 2);
    EXPECT_EQ(rx.recv().error(), ChannelError::Closed);
}

TEST(Channel, WaitingReceiverWakesClosedWhenTheLastSenderLeavesAnotherThread) {
    auto [tx, rx] = channel<int>(4);
    std::optional<std::expected<int, ChannelError>> outcome;
    TaskHandle waiting = receive_in_task(rx, outcome);
    // The sender lives in a task; when the task ends, its captured sender goes with it.
    TaskHandle last_sender = spawn([tx = std::move(tx)](std::stop_token) {});
    // A finished task has already released its captures, so the last sender is gone once this
    // returns and the receiver must wake without any cancellation.
    last_sender.wait();
    waiting.wait();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), ChannelError::Closed);
}

TEST(Channel, BatchesLargerThanTheCapacityArriveWholeAndInOrder) {
    constexpr int kBatches = 3;
    constexpr int kEach = 10;
    auto [tx, rx] = channel<int>(4);
    TaskHandle producer = spawn([tx = std::move(tx)](std::stop_token stop) mutable {
        std::vector<int> batch;
        for (int b = 0; b < kBatches; ++b) {
            for (int i = 0; i < kEach; ++i) batch.push_back(b * kEach + i);
            ASSERT_TRUE(tx.send_all(batch, stop).has_value());
            EXPECT_TRUE(batch.empty()) << "batch " << b;
        }
    });

    std::vector<int> received;
    std::vector<int> taken;
    std::expected<void, ChannelError> outcome;
    while ((outcome = rx.recv_all(taken))) {
        EXPECT_FALSE(taken.empty());
        received.insert(received.end(), taken.begin(), taken.end());
    }
    producer.wait();

    std::vector<int> expected(kBatches * kEach);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(outcome.error(), ChannelError::Closed);
    EXPECT_TRUE(taken.empty());
}

TEST(Channel, ReceivingAllTakesEveryQueuedValueAtOnce) {
    auto [tx, rx] = channel<std::string>(8);
    ASSERT_TRUE(tx.send("a").has_value());
    std::vector<std::string> batch{"b", "c"};
    ASSERT_TRUE(tx.send_all(batch).has_value());
    ASSERT_TRUE(tx.send("d").has_value());

    std::vector<std::string> taken{"left over"};
    ASSERT_TRUE(rx.recv_all(taken).has_value());
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty);

    // After values taken one at a time, the rest still come whole and in order.
    batch = {"e", "f", "g"};
    ASSERT_TRUE(tx.send_all(batch).has_value());
    EXPECT_EQ(rx.recv().value(), "e");
    ASSERT_TRUE(tx.send("h").has_value());
    ASSERT_TRUE(rx.recv_all(taken).has_value());
    EXPECT_EQ(taken, (std::vector<std::string>{"f", "g", "h"}));
}

TEST(Channel, AChannelKeptFullWhileTakenOneAtATimeKeepsItsOrder) {
    constexpr int kCapacity = 4;
    constexpr int kValues = 40;
    auto [tx, rx] = channel<int>(kCapacity);
    int sent = 0;
    while (sent < kCapacity) ASSERT_TRUE(tx.send(sent++).has_value());
    for (int expected = 0; expected < kValues; ++expected) {
        EXPECT_EQ(rx.recv().value(), expected);
        if (sent < kValues) ASSERT_TRUE(tx.send(sent++).has_value());
    }
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty);
}

TEST(Channel, ABatchSenderOnAFullChannelGivesUpOnCancellationWithTheRestUnsent) {
    auto [tx, rx] = channel<int>(2);
    std::optional<std::expected<void, ChannelError>> outcome;
    // What fits goes in whenever the stop comes; the rest waits for room until then.
    TaskHandle sending = spawn([&, tx = tx](std::stop_token stop) mutable {
        std::vector<int> batch{1, 2, 3, 4};
        outcome = tx.send_all(batch, stop);
    });
    sending.cancel();
    sending.wait();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), ChannelError::Cancelled);
    std::vector<int> taken;
    ASSERT_TRUE(rx.recv_all(taken).has_value());
    EXPECT_EQ(taken, (std::vector<int>{1, 2}));
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty) << "what did not fit must not be sent";
}

TEST(Channel, ABatchForAGoneReceiverIsClosedAndLetGo) {
    auto [tx, rx] = channel<int>(2);
    { auto gone = std::move(rx); }
    std::vector<int> batch{1, 2, 3};
    EXPECT_EQ(tx.send_all(batch).error(), ChannelError::Closed);
    EXPECT_TRUE(batch.empty());
}

TEST(Channel, AReceiverWaitingForABatchGivesUpOnCancellation) {
    auto [tx, rx] = channel<int>(4);
    std::optional<std::expected<void, ChannelError>> outcome;
    TaskHandle waiting = spawn([&](std::stop_token stop) {
        std::vector<int> taken;
        outcome = rx.recv_all(taken, stop);
    });
    waiting.cancel();
    waiting.wait();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), ChannelError::Cancelled);
}

}  // namespace
}  // namespace runtime
