// Captures a connected peripheral as a device profile (BleManager::capture_device_profile).
#pragma once

#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/device_profile.hpp"

namespace gattlink {

// Reads what the peripheral advertises, its discovered GATT tree, the value of every readable
// characteristic and every descriptor; a value that cannot be read is left absent. Fails only when
// the peripheral is not connected or its advertisement cannot be had.
central::Result<DeviceProfile> capture_profile(central::Peripheral& peripheral,
                                               std::vector<ProfileNotification> notifications);

}  // namespace gattlink
