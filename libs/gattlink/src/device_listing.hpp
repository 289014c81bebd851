// The incremental device listing: every listing the manager makes is compared with the one before;
// the devices that changed or left are stamped with a new version, so that a caller holding an older
// version gets only what changed since: a device whose RSSI or last_seen alone moved as its signal,
// any other change as its whole summary. A device's summary is worked out again only when its
// advertisement, name, address or connection moved: in a crowd, nearly every device only drifts.
// Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gattlink/advertising.hpp"
#include "gattlink/central.hpp"

namespace gattlink {

class DeviceListing {
  public:
    // How many versions back a removal is remembered; a caller further behind gets a complete listing.
    static constexpr std::uint64_t kRemembered = 600;

    // A listed device as heard now: get_devices' record of it, its advertisement, when it was last heard.
    struct Heard {
        BleDevice device;
        central::AdvertisingData data;
        std::optional<central::WallClock::time_point> last_seen;
    };

    // Takes the devices `hear` lists now (in listing order; called without the lock) as the new state,
    // then answers what changed after `since`: everything ("complete") for 0 or a version it cannot
    // answer for. While one call hears them, another waits for that round and answers from it rather
    // than asking every device again.
    BleDeviceListing list(std::uint64_t since, const std::function<std::vector<Heard>()>& hear);

  private:
    // Under the lock.
    void take(std::vector<Heard> current);
    BleDeviceListing answer(std::uint64_t since) const;

    struct Entry {
        BleDeviceSummary summary;
        central::AdvertisingData data;  // what the summary was worked out from
        std::uint64_t changed = 0;      // the version of its last change beyond the signal
        std::uint64_t signal = 0;       // the version of its last signal change
        std::uint64_t listed = 0;       // the update that last listed it
    };
    using Entries = std::unordered_map<std::string, Entry>;

    std::mutex mutex_;
    std::condition_variable heard_rounds_;
    bool hearing_ = false;
    std::uint64_t heard_ = 0;  // rounds of hearing done
    std::uint64_t version_ = 0;
    // Versions before this one may have lost removals to forgetting.
    std::uint64_t oldest_answerable_ = 0;
    std::uint64_t updates_ = 0;
    Entries entries_;
    std::vector<Entries::pointer> order_;  // the last listing, in its order
    std::unordered_map<std::string, std::uint64_t> removed_;
    std::deque<std::pair<std::uint64_t, std::string>> removals_;  // oldest first, for forgetting
};

}  // namespace gattlink
