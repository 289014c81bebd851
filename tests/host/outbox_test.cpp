#include "host/outbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace host {
namespace {

// Drains like the window layer: runs actions, "evaluates" scripts by recording them, and returns
// what reached the page in order.
std::vector<std::string> drain(Outbox& outbox) {
    std::vector<std::string> delivered;
    for (;;) {
        auto step = outbox.next();
        if (step.kind == Outbox::Step::Kind::Idle) return delivered;
        if (step.kind == Outbox::Step::Kind::Run) {
            step.action();
            continue;
        }
        delivered.push_back("eval " + step.script);
        outbox.evaluation_finished();
    }
}

TEST(Outbox, CarriesConsecutiveScriptsInOneEvaluationAndKeepsRepliesInOrder) {
    Outbox outbox(64);
    std::vector<std::string> answered;
    const struct {
        const char* script;  // or null for a reply
        bool schedules;
    } pushes[] = {
        {"e1;", true},    {"e2;", false},   {nullptr, false}, {"e3;", false},
        {nullptr, false}, {nullptr, false}, {"e4;", false},
    };
    int reply = 0;
    for (const auto& push : pushes) {
        const bool schedules = push.script ? outbox.push_script(push.script, true)
                                           : outbox.push_action([&answered, n = ++reply] {
                                                 answered.push_back("reply " + std::to_string(n));
                                             });
        EXPECT_EQ(schedules, push.schedules) << (push.script ? push.script : "reply");
    }
    std::vector<std::string> order = drain(outbox);
    EXPECT_EQ(order, (std::vector<std::string>{"eval e1;e2;", "eval e3;", "eval e4;"}));
    EXPECT_EQ(answered, (std::vector<std::string>{"reply 1", "reply 2", "reply 3"}));
    // Drained and idle: the next item needs a new drain.
    EXPECT_TRUE(outbox.push_script("e5;", true));
}

TEST(Outbox, InterleavesRepliesBetweenEvaluationsInSendingOrder) {
    Outbox outbox(64);
    std::vector<std::string> log;
    outbox.push_script("a;", true);
    outbox.push_action([&log] { log.push_back("reply"); });
    outbox.push_script("b;", true);
    for (;;) {
        auto step = outbox.next();
        if (step.kind == Outbox::Step::Kind::Idle) break;
        if (step.kind == Outbox::Step::Kind::Run) {
            step.action();
        } else {
            log.push_back(step.script);
            outbox.evaluation_finished();
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a;", "reply", "b;"}));
}

TEST(Outbox, HoldsNothingBackWhileAnEvaluationIsInFlight) {
    Outbox outbox(64);
    outbox.push_script("a;", true);
    auto first = outbox.next();
    ASSERT_EQ(first.kind, Outbox::Step::Kind::Evaluate);
    EXPECT_FALSE(outbox.push_script("b;", true));  // the finishing evaluation drains it
    EXPECT_EQ(outbox.next().kind, Outbox::Step::Kind::Idle);
    outbox.evaluation_finished();
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"eval b;"});
}

TEST(Outbox, AWaitingSenderGetsInOnceThePageHasTakenTheQueue) {
    Outbox outbox(2);
    outbox.push_script("a;", true);
    outbox.push_script("b;", true);
    std::thread sender([&outbox] { outbox.push_script("c;", true); });
    auto first = outbox.next();
    EXPECT_EQ(first.script, "a;b;");
    sender.join();
    outbox.evaluation_finished();
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"eval c;"});
    EXPECT_EQ(outbox.pending_scripts(), 0u);
}

TEST(Outbox, TheMainThreadNeverWaitsForRoom) {
    Outbox outbox(1);
    outbox.push_script("a;", false);
    outbox.push_script("b;", false);
    EXPECT_EQ(outbox.pending_scripts(), 2u);
    EXPECT_EQ(drain(outbox), std::vector<std::string>{"eval a;b;"});
}

}  // namespace
}  // namespace host
