/*
 * Exercises the queue that carries emissions and replies to the page in sending order. A push
 * reports whether the caller must schedule a drain; the drain then calls next until it gives Idle,
 * running actions and handing over batches. After each batch delivery_finished has to be called,
 * because next gives Idle while a delivery is in flight. The constructor takes first the room for
 * pending emissions, then the largest number of them in one batch.
 */
#include "host/outbox.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host {
namespace {

// Drains like the window layer: runs actions, "delivers" batches by recording them, and returns
// what reached the page in order.
std::vector<std::string> drain(Outbox& outbox) {
    // Only deliveries are recorded here; what an action does is up to the action. Without
    // delivery_finished the following next would give Idle and the loop would return with items
    // still queued.
    std::vector<std::string> delivered;
    for (;;) {
        auto step = outbox.next();
        if (step.kind == Outbox::Step::Kind::Idle) return delivered;
        if (step.kind == Outbox::Step::Kind::Run) {
            step.action();
            continue;
        }
        delivered.push_back("deliver " + step.emissions);
        outbox.delivery_finished();
    }
}

// Drains like the window layer into `log`, where the actions may write too: each batch as the page gets it.
void drain_into(Outbox& outbox, std::vector<std::string>& log) {
    // Sharing one log between actions and batches is what makes their relative order visible.
    for (;;) {
        auto step = outbox.next();
        if (step.kind == Outbox::Step::Kind::Idle) return;
        if (step.kind == Outbox::Step::Kind::Run) {
            step.action();
        } else {
            log.push_back(step.emissions);
            outbox.delivery_finished();
        }
    }
}

// Only the first push asks for a drain, as the later ones are covered by it. A reply closes the
// batch before it: 1 and 2 travel together, 3 goes alone between replies 1 and 2, and 4 follows
// reply 3.
TEST(Outbox, CarriesConsecutiveEmissionsInOneDeliveryAndKeepsRepliesInOrder) {
    Outbox outbox(64, 64);
    std::vector<std::string> answered;
    const struct {
        const char* emission;  // or null for a reply
        bool schedules;
    } pushes[] = {
        {"1", true},      {"2", false},     {nullptr, false}, {"3", false},
        {nullptr, false}, {nullptr, false}, {"4", false},
    };
    int reply = 0;
    for (const auto& push : pushes) {
        // The counter rises only when the reply branch is taken, so the replies are numbered 1 to
        // 3 whatever emissions lie between them.
        const bool schedules = push.emission ? outbox.push_emission(push.emission, true)
                                             : outbox.push_action([&answered, n = ++reply] {
                                                   answered.push_back("reply " + std::to_string(n));
                                               });
        EXPECT_EQ(schedules, push.schedules) << (push.emission ? push.emission : "reply");
    }
    std::vector<std::string> order = drain(outbox);
    EXPECT_EQ(order, (std::vector<std::string>{"deliver [1,2]", "deliver [3]", "deliver [4]"}));
    EXPECT_EQ(answered, (std::vector<std::string>{"reply 1", "reply 2", "reply 3"}));
    // Drained and idle: the next item needs a new drain.
    EXPECT_TRUE(outbox.push_emission("5", true));
}

TEST(Outbox, InterleavesRepliesBetweenDeliveriesInSendingOrder) {
    Outbox outbox(64, 64);
    std::vector<std::string> log;
    outbox.push_emission("\"a\"", true);
    outbox.push_action([&log] { log.push_back("reply"); });
    outbox.push_emission("\"b\"", true);
    drain_into(outbox, log);
    EXPECT_EQ(log, (std::vector<std::string>{R"(["a"])", "reply", R"(["b"])"}));
}

// Seven emissions with a batch limit of 3 give batches of 3, 3 and 1.
TEST(Outbox, SplitsALongRunOfEmissionsIntoBatchesInOrder) {
    Outbox outbox(64, 3);
    for (const char* emission : {"1", "2", "3", "4", "5", "6", "7"}) outbox.push_emission(emission, true);
    EXPECT_EQ(drain(outbox), (std::vector<std::string>{"deliver [1,2,3]", "deliver [4,5,6]", "deliver [7]"}));
}

// An emission pushed during a delivery is queued at once but handed out only after
// delivery_finished.
TEST(Outbox, HoldsNothingBackWhileADeliveryIsInFlight) {
    Outbox outbox(64, 64);
    outbox.push_emission("1", true);
    auto first = outbox.next();
    ASSERT_EQ(first.kind, Outbox::Step::Kind::Deliver);
    EXPECT_FALSE(outbox.push_emission("2", true));  // the finishing delivery drains it
    EXPECT_EQ(outbox.next().kind, Outbox::Step::Kind::Idle);
    outbox.delivery_finished();
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"deliver [2]"});
}

// The queue is full at 2, so the sender has to wait if it runs before next. If it runs later it
// finds room, and the outcome is the same. Joining before delivery_finished shows that taking the
// batch makes the room, not finishing it.
TEST(Outbox, AWaitingSenderGetsInOnceThePageHasTakenTheQueue) {
    Outbox outbox(2, 64);
    outbox.push_emission("1", true);
    outbox.push_emission("2", true);
    std::thread sender([&outbox] { outbox.push_emission("3", true); });
    auto first = outbox.next();
    EXPECT_EQ(first.emissions, "[1,2]");
    sender.join();
    outbox.delivery_finished();
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"deliver [3]"});
    EXPECT_EQ(outbox.pending_emissions(), 0u);
}

// Passing false skips the wait, so pending emissions may exceed the room: 2 are held where 1 fits.
TEST(Outbox, TheMainThreadNeverWaitsForRoom) {
    Outbox outbox(1, 64);
    outbox.push_emission("1", false);
    outbox.push_emission("2", false);
    EXPECT_EQ(outbox.pending_emissions(), 2u);
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"deliver [1,2]"});
}

// Emissions of `payloads` to listener 7, pushed together.
Emissions to_listener_7(std::initializer_list<std::string_view> payloads) {
    // Payloads go in as JSON text, so "1" becomes [[7],1] in a batch.
    constexpr std::uint64_t kListener[] = {7};
    Emissions emissions;
    for (const auto payload : payloads) emissions.add(kListener, payload);
    return emissions;
}

// Runs and single emissions merge until a reply or the limit of 3 cuts them: 3, 4 and 5 fill one
// batch, then 6 to 9 split into three and one.
TEST(Outbox, CarriesRunsOfEmissionsPushedTogetherInOrderWithRepliesAndSplitsThemIntoBatches) {
    Outbox outbox(64, 3);
    std::vector<std::string> log;
    EXPECT_TRUE(outbox.push_emissions(to_listener_7({"1", "2"}), true));
    EXPECT_FALSE(outbox.push_action([&log] { log.push_back("reply"); }));
    EXPECT_FALSE(outbox.push_emissions(to_listener_7({"3", "4"}), true));
    EXPECT_FALSE(outbox.push_emission("5", true));
    EXPECT_FALSE(outbox.push_emissions(to_listener_7({"6", "7", "8", "9"}), true));
    EXPECT_FALSE(outbox.push_emissions(to_listener_7({}), true));
    // 2 + 2 + 1 + 4 emissions; the reply and the empty run add nothing.
    EXPECT_EQ(outbox.pending_emissions(), 9u);
    drain_into(outbox, log);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "[[[7],1],[[7],2]]",
                       "reply",
                       "[[[7],3],[[7],4],5]",
                       "[[[7],6],[[7],7],[[7],8]]",
                       "[[[7],9]]",
                   }));
    EXPECT_EQ(outbox.pending_emissions(), 0u);
}

// The waiting run of 3 is larger than the room of 2, yet it enters undivided once the queue has
// been taken. Were it held until it fitted, join would hang.
TEST(Outbox, AWaitingRunGetsInWholeOnceThePageHasTakenTheQueue) {
    Outbox outbox(2, 64);
    outbox.push_emissions(to_listener_7({"1", "2"}), true);
    std::thread sender([&outbox] { outbox.push_emissions(to_listener_7({"3", "4", "5"}), true); });
    auto first = outbox.next();
    EXPECT_EQ(first.emissions, "[[[7],1],[[7],2]]");
    sender.join();
    outbox.delivery_finished();
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"deliver [[[7],3],[[7],4],[[7],5]]"});
    EXPECT_EQ(outbox.pending_emissions(), 0u);
}

}  // namespace
}  // namespace host
