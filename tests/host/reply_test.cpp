/*
 * Checks that a Reply gives its sink exactly one answer, whether it is answered, answered twice,
 * dropped, moved or overwritten. Each Reply owns a RecordingSink, while the test keeps a shared
 * pointer to the Answers behind it, so the record can still be read once the Reply is gone.
 */
#include "host/reply.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "host_harness.hpp"

namespace host {
namespace {

using testing::Answer;
using testing::Answers;
using testing::RecordingSink;

TEST(Reply, AnswersEachCallExactlyOnce) {
    const struct {
        const char* name;
        std::function<void(Reply&)> use;
        Answer answer;
    } cases[] = {
        {"resolve", [](Reply& r) { r.resolve_json("[1]"); }, testing::ok("[1]")},
        {"resolve null", [](Reply& r) { r.resolve_null(); }, testing::ok("null")},
        {"reject", [](Reply& r) { r.reject("Device not found: x"); }, testing::error("Device not found: x")},
        {"resolve then reject",
         [](Reply& r) {
             r.resolve_json("true");
             r.reject("late");
         },
         testing::ok("true")},
        {"reject then resolve",
         [](Reply& r) {
             r.reject("first");
             r.resolve_null();
         },
         testing::error("first")},
        {"dropped unanswered", [](Reply&) {}, testing::error("Command start_scan ended without a reply")},
        {"moved, then answered by the new owner",
         [](Reply& r) {
             // The moved-from `r` is destroyed later by the caller and must stay silent then, or
             // the call would get a second answer.
             Reply moved = std::move(r);
             moved.resolve_null();
         },
         testing::ok("null")},
        {"moved and dropped", [](Reply& r) { Reply moved = std::move(r); },
         testing::error("Command start_scan ended without a reply")},
    };
    for (const auto& c : cases) {
        auto answers = std::make_shared<Answers>();
        {
            // The inner scope destroys the reply before the check, since a reply nobody answered
            // sends its rejection only when it is dropped.
            Reply reply("start_scan", std::make_unique<RecordingSink>(answers));
            c.use(reply);
        }
        // Comparing the whole list catches a missing answer as well as a second one.
        EXPECT_EQ(answers->all(), std::vector<Answer>{c.answer}) << c.name;
    }
}

TEST(Reply, AssigningOverAnUnansweredReplyRejectsIt) {
    auto first = std::make_shared<Answers>();
    auto second = std::make_shared<Answers>();
    Reply reply("get_devices", std::make_unique<RecordingSink>(first));
    // The old call is rejected at the assignment, because its sink is lost there. The temporary on
    // the right has given up its sink and must not answer the new call.
    reply = Reply("is_scanning", std::make_unique<RecordingSink>(second));
    EXPECT_EQ(first->all(), std::vector<Answer>{testing::error("Command get_devices ended without a reply")});
    reply.resolve_json("false");
    EXPECT_EQ(second->all(), std::vector<Answer>{testing::ok("false")});
}

}  // namespace
}  // namespace host
