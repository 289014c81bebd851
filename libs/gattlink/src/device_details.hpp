// What the central heard of one device, in the page's records: names looked up, values as hex value
// text, times as milliseconds since the epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gattlink/address.hpp"
#include "gattlink/advertising.hpp"
#include "gattlink/central.hpp"

namespace gattlink {

// Milliseconds since the epoch, as the records carry times.
std::int64_t epoch_ms(central::WallClock::time_point time);
std::optional<std::int64_t> epoch_ms(const std::optional<central::WallClock::time_point>& time);

BleDeviceDetails device_details(std::string id, const Address& address, const central::AdvertisingData& data,
                                const central::Sightings& sightings);

BleDeviceSummary device_summary(BleDevice device, const central::AdvertisingData& data,
                                std::optional<central::WallClock::time_point> last_seen);

}  // namespace gattlink
