/*
 * Records the first and last sighting and a history of signal samples limited by age and number.
 * heard() prunes the front as it appends; at() filters by age again, since samples also age
 * between sightings.
 */
#include "gattlink/sighting_log.hpp"

namespace gattlink::central {

void SightingLog::heard(WallClock::time_point time, std::optional<std::int16_t> rssi) {
    if (!first_seen_) first_seen_ = time;
    last_seen_ = time;
    if (rssi) samples_.push_back({time, *rssi});
    while (!samples_.empty() &&
           (samples_.front().time < time - kRssiHistorySpan || samples_.size() > kMostSamples)) {
        samples_.pop_front();
    }
}

Sightings SightingLog::at(WallClock::time_point now) const {
    Sightings sightings{{}, first_seen_, last_seen_};
    for (const auto& sample : samples_) {
        if (sample.time >= now - kRssiHistorySpan) sightings.rssi.push_back(sample);
    }
    return sightings;
}

}  // namespace gattlink::central
