// The per-device notification log a profile takes its notifications from.
#include "gattlink/notification_log.hpp"

#include <gtest/gtest.h>

namespace gattlink {
namespace {

using namespace std::chrono_literals;
using Clock = NotificationLog::Clock;

const Uuid kBeat = Uuid::from_u16(0x2A37);
const Uuid kLevel = Uuid::from_u16(0x2A19);
constexpr std::uint16_t kBeatHandle = 0x0003;
constexpr std::uint16_t kLevelHandle = 0x0011;

TEST(NotificationLog, TimesEachDevicesNotificationsFromTheFirstKept) {
    // Times are passed in, so a day can go by without any waiting.
    const Clock::time_point start{};
    struct Case {
        const char* what;
        std::vector<std::pair<Clock::duration, std::uint8_t>> recorded;  // when, value
        std::vector<std::pair<std::chrono::microseconds, std::uint8_t>> kept;
    };
    // An entry older than the first kept one gets offset 0, never a negative one: 4ms after 5ms
    // gives 0, and 9ms gives 4000us. In the last row the newest is at 25h, so 0h is dropped, while
    // 1h is exactly a day older and stays, becoming the new zero.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"in order", {{5ms, 1}, {7ms, 2}, {7ms, 3}}, {{0us, 1}, {2000us, 2}, {2000us, 3}}},
        {"a little out of order", {{5ms, 1}, {4ms, 2}, {9ms, 3}}, {{0us, 1}, {0us, 2}, {4000us, 3}}},
        {"beyond a day before the newest", {{0h, 1}, {1h, 2}, {25h, 3}}, {{0us, 2}, {24h, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationLog log;
        for (const auto& [at, value] : c.recorded) {
            log.record("D0:5A:00:00:00:01", kBeat, kBeatHandle, {value}, start + at);
            // Recorded at the same moments for another device, and must not show up in the first
            // one's log.
            log.record("D0:5A:00:00:00:02", kLevel, kLevelHandle, {0x64}, start + at);
        }
        std::vector<ProfileNotification> expected;
        for (const auto& [offset, value] : c.kept) expected.push_back({offset, kBeat, {value}, kBeatHandle});
        EXPECT_EQ(log.for_device("D0:5A:00:00:00:01"), expected);
    }
}

TEST(NotificationLog, KeepsTheNewestOfADevice) {
    NotificationLog log;
    const Clock::time_point start{};
    // Five more than fit, so values 0 to 4 are pushed out. The first kept is 5, and its offset is
    // 0 because times count from what is kept, not from what was first recorded.
    for (std::size_t n = 0; n < NotificationLog::kPerDevice + 5; ++n)
        log.record("D0:5A:00:00:00:01", kBeat, kBeatHandle, {static_cast<std::uint8_t>(n)}, start + n * 1ms);
    const auto kept = log.for_device("D0:5A:00:00:00:01");
    ASSERT_EQ(kept.size(), NotificationLog::kPerDevice);
    EXPECT_EQ(kept.front(), (ProfileNotification{0us, kBeat, {5}, kBeatHandle}));
    EXPECT_EQ(kept.back().offset, std::chrono::microseconds((NotificationLog::kPerDevice - 1) * 1000));
    EXPECT_TRUE(log.for_device("D0:5A:00:00:00:09").empty());
}

}  // namespace
}  // namespace gattlink
