// Saving a connected device as a profile and opening profiles as twins (save_device_profile,
// open_device_profile, tessaly-dev --twin).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/notification_log.hpp"
#include "gattlink/sim/central.hpp"
#include "gattlink/sim/twin.hpp"

namespace tessaly {

// Profile files and twin identifiers are gattlink's, shared with tessaly-cli.
using gattlink::kMaxProfileBytes;
using gattlink::load_device_profile;
using gattlink::sim::twin_id;

// Captures the device with the notifications the log kept for it and writes the profile into
// `folder` as "tessaly-profile-{id}.json" (never over an existing file); answers the file's path.
gattlink::Result<std::string> save_device_profile(gattlink::BleManager& manager,
                                                  const gattlink::NotificationLog& log, std::string_view id,
                                                  const std::filesystem::path& folder);

// Adds the profile's twin to `twins` under a free identifier (twin_id against the listed devices and the
// twins); answers that identifier.
gattlink::Result<std::string> open_device_profile(gattlink::BleManager& manager,
                                                  gattlink::sim::SimCentral& twins,
                                                  const gattlink::DeviceProfile& profile);

}  // namespace tessaly
