// Device profile files: reading one given with --twin and creating the one capture writes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"

namespace tessaly_cli {

inline constexpr std::uintmax_t kMaxProfileBytes = 64 * 1024 * 1024;

// The profile in the file: "Cannot read device profile {path}: {reason}" (also for a file larger than
// kMaxProfileBytes) or the reader's "Invalid device profile: {field}: {reason}".
std::expected<gattlink::DeviceProfile, std::string> read_profile_file(const std::filesystem::path& path);

// Writes the profile's JSON into a new file at `path`; an existing file is left alone. "Failed to save
// device profile: {path}: {reason}".
gattlink::Result<void> write_profile_file(const std::filesystem::path& path,
                                          const gattlink::DeviceProfile& profile);

}  // namespace tessaly_cli
