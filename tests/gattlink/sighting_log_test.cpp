/*
 * Feeds a log with hearings at chosen times and compares the view it gives for a chosen moment.
 * The view has two parts that age differently: the RSSI samples are limited by age and by number,
 * while the first and last seen times outlive the samples they came from. Times are passed in
 * rather than read from a clock, so the edges of the span can be hit exactly.
 */
#include "gattlink/sighting_log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gattlink::central {
namespace {

using std::chrono::seconds;

const WallClock::time_point kStart = WallClock::time_point(seconds(1'800'000'000));

TEST(SightingLog, KeepsTheRssiOfTheLastMinuteAndWhenThePeripheralWasFirstAndLastHeard) {
    struct Heard {
        int at;  // seconds after kStart
        std::optional<std::int16_t> rssi;
    };
    // The span includes its far edge: a sample 60 seconds old is kept, and one 61 seconds old is
    // gone. The view depends on the moment asked for as well as on later hearings: at 89 the
    // sample from 0 is out with nothing newer having arrived, while the one from 30 is 59 seconds
    // old and stays.
    const struct {
        const char* what;
        std::vector<Heard> heard;
        int now;
        std::vector<int> kept;  // seconds of the samples kept
        std::optional<int> first, last;
    } cases[] = {
        {"never heard", {}, 0, {}, std::nullopt, std::nullopt},
        {"heard without an RSSI", {{5, std::nullopt}}, 5, {}, 5, 5},
        {"within the span", {{0, -60}, {30, -61}, {60, -62}}, 60, {0, 30, 60}, 0, 60},
        {"older ones drop as newer come", {{0, -60}, {30, -61}, {61, -62}}, 61, {30, 61}, 0, 61},
        {"older ones fall out of view as time passes", {{0, -60}, {30, -61}}, 89, {30}, 0, 30},
        {"all out of view", {{0, -60}, {30, -61}}, 200, {}, 0, 30},
        {"advertising without an RSSI moves last seen", {{0, -60}, {10, std::nullopt}}, 10, {0}, 0, 10},
        {"one value twice is two samples", {{0, -60}, {1, -60}}, 1, {0, 1}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SightingLog log;
        for (const auto& heard : c.heard) log.heard(kStart + seconds(heard.at), heard.rssi);
        const auto sightings = log.at(kStart + seconds(c.now));
        std::vector<int> kept;
        for (const auto& sample : sightings.rssi) {
            kept.push_back(static_cast<int>((sample.time - kStart) / seconds(1)));
        }
        EXPECT_EQ(kept, c.kept);
        const auto at = [](std::optional<int> second) {
            return second ? std::optional(kStart + seconds(*second)) : std::nullopt;
        };
        EXPECT_EQ(sightings.first_seen, at(c.first));
        EXPECT_EQ(sightings.last_seen, at(c.last));
    }
}

TEST(SightingLog, KeepsOnlyTheNewestWhenHeardFasterThanTenTimesASecond) {
    SightingLog log;
    const auto millis = [](int count) { return kStart + std::chrono::milliseconds(count); };
    // Hearings come every 10ms from 0 to 9990, all well within the minute, so here the limit on
    // number decides. The samples from 4000 to 9990 are the newest 600.
    for (int i = 0; i < 1000; ++i) log.heard(millis(i * 10), static_cast<std::int16_t>(-(i % 100)));
    const auto sightings = log.at(millis(9990));
    ASSERT_EQ(sightings.rssi.size(), SightingLog::kMostSamples);
    EXPECT_EQ(sightings.rssi.front().time, millis(4000));
    EXPECT_EQ(sightings.rssi.back().time, millis(9990));
    // The first hearing has lost its sample by now, yet it still sets the first seen time.
    EXPECT_EQ(sightings.first_seen, kStart);
}

}  // namespace
}  // namespace gattlink::central
