// What the central heard of one device, in the page's records: names looked up, values as hex value
// text, times as milliseconds since the epoch.
#pragma once

#include <string>

#include "gattlink/address.hpp"
#include "gattlink/advertising.hpp"
#include "gattlink/central.hpp"

namespace gattlink {

BleDeviceDetails device_details(std::string id, const Address& address, const central::AdvertisingData& data,
                                const central::Sightings& sightings);

BleDeviceSummary device_summary(BleDevice device, const central::AdvertisingData& data,
                                const central::Sightings& sightings);

}  // namespace gattlink
