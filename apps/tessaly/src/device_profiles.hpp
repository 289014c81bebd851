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

// Adds the profile's twin to `twins`; answers its identifier. A profile whose identifier is already
// listed is refused ("Device already listed: {id}") and nothing changes.
gattlink::Result<std::string> open_device_profile(gattlink::BleManager& manager,
                                                  gattlink::sim::SimCentral& twins,
                                                  const gattlink::DeviceProfile& profile);

}  // namespace tessaly
