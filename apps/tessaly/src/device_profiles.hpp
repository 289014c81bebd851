// Saving a connected device as a profile and opening profiles as twins (save_device_profile,
// open_device_profile, tessaly-dev --twin).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/notification_log.hpp"
#include "gattlink/sim/central.hpp"

namespace tessaly {

// A profile file, at most kMaxProfileBytes; "Cannot read device profile {path}: {reason}" or the
// reader's refusal.
std::expected<gattlink::DeviceProfile, std::string> load_device_profile(const std::filesystem::path& path);
inline constexpr std::uintmax_t kMaxProfileBytes = 64 * 1024 * 1024;

// Captures the device with the notifications the log kept for it and writes the profile into
// `folder` as "tessaly-profile-{id}.json" (never over an existing file); answers the file's path.
gattlink::Result<std::string> save_device_profile(gattlink::BleManager& manager,
                                                  const gattlink::NotificationLog& log, std::string_view id,
                                                  const std::filesystem::path& folder);

// The identifier a twin of a device with this identifier gets: the identifier itself while no device
// holds it, else "{id} (twin)", "{id} (twin 2)", ... (a twin beside the device it was captured from).
std::string twin_id(const std::string& id, const std::vector<std::string>& taken);

// Adds the profile's twin to `twins` under a free identifier (twin_id against the listed devices and the
// twins); answers that identifier.
gattlink::Result<std::string> open_device_profile(gattlink::BleManager& manager,
                                                  gattlink::sim::SimCentral& twins,
                                                  const gattlink::DeviceProfile& profile);

}  // namespace tessaly
