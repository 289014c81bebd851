// The device profile file capture writes (one given with --twin is read by gattlink::load_device_profile).
#pragma once

#include <filesystem>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"

namespace tessaly_cli {

// A new file for a profile, created before the capture starts so that a name already taken fails at once.
// Removed again unless a profile was written into it. Errors: "Failed to save device profile: {path}:
// {reason}".
class ProfileFile {
  public:
    // An existing file (or a link planted in its place) is left alone.
    static gattlink::Result<ProfileFile> create(std::filesystem::path path);
    ProfileFile(ProfileFile&& other) noexcept;
    ProfileFile& operator=(ProfileFile&&) = delete;
    ~ProfileFile();

    gattlink::Result<void> write(const gattlink::DeviceProfile& profile);

  private:
    ProfileFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void discard();

    std::filesystem::path path_;
    int fd_ = -1;  // open until the profile is written
};

}  // namespace tessaly_cli
