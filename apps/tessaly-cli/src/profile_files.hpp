// The device profile file capture writes (one given with --twin is read by gattlink::load_device_profile).
#pragma once

#include <filesystem>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"

namespace tessaly_cli {

// Writes the profile's JSON into a new file at `path`; an existing file is left alone. "Failed to save
// device profile: {path}: {reason}".
gattlink::Result<void> write_profile_file(const std::filesystem::path& path,
                                          const gattlink::DeviceProfile& profile);

}  // namespace tessaly_cli
