// The sightings of one peripheral as a central hears its advertisements, for implementations: first and
// last heard, and the RSSI values of the last kRssiHistorySpan. Not locked: its owner's lock covers it.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "gattlink/central.hpp"

namespace gattlink::central {

class SightingLog {
  public:
    // The most RSSI values kept, newest first: ten a second over the span. A peripheral (or a
    // misbehaving stack) that reports faster keeps only its latest.
    static constexpr std::size_t kMostSamples = 600;

    // The peripheral was heard at `time`, with an RSSI value when one came with it. Times are
    // expected in the order heard; samples older than the span before `time` are dropped, and the
    // oldest beyond kMostSamples.
    void heard(WallClock::time_point time, std::optional<std::int16_t> rssi);
    // What was heard, the RSSI values within the span before `now` alone.
    Sightings at(WallClock::time_point now) const;
    std::optional<WallClock::time_point> last_seen() const { return last_seen_; }

  private:
    std::deque<RssiSample> samples_;
    std::optional<WallClock::time_point> first_seen_;
    std::optional<WallClock::time_point> last_seen_;
};

}  // namespace gattlink::central
