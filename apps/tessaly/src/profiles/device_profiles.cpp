/*
 * Moves device profiles between the manager, disk and the simulated central. Saving captures a
 * device together with its logged notifications, reserves a path and writes the JSON there;
 * opening gathers the identifiers in use, picks a free one and adds a twin under it. Both answer
 * with text, a path or an identifier, or pass on an error.
 */
#include "device_profiles.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/downloads.hpp"

namespace tessaly {

namespace {

gattlink::Error save_error(std::string reason) {
    return {gattlink::ErrorKind::other, "Failed to save device profile: " + std::move(reason)};
}

// An identifier as a file name: address colons and anything else but letters and digits become "-".
std::string file_name_for(std::string_view id) {
    std::string name = "tessaly-profile-";
    // Works byte by byte, so AA:BB gives tessaly-profile-AA-BB.json. The cast is needed because
    // isalnum is undefined for negative char values.
    for (const char c : id) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return name + ".json";
}

}  // namespace

gattlink::Result<std::string> save_device_profile(gattlink::BleManager& manager,
                                                  const gattlink::NotificationLog& log, std::string_view id,
                                                  const std::filesystem::path& folder) {
    auto profile = manager.capture_device_profile(id, log.for_device(id));
    if (!profile) return std::unexpected(profile.error());
    auto path = host::reserve_download_path(folder, file_name_for(id));
    if (!path) return std::unexpected(save_error(path.error()));
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file << gattlink::device_profile_json(*profile);
    // Closed before the check, so that a failure while flushing the last bytes is noticed too.
    file.close();
    if (!file) {
        // Read before the removal below, which may set errno itself.
        const std::string reason = std::strerror(errno);
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
        return std::unexpected(save_error(path->string() + ": " + reason));
    }
    return path->string();
}

gattlink::Result<std::string> open_device_profile(gattlink::BleManager& manager,
                                                  gattlink::sim::SimCentral& twins,
                                                  const gattlink::DeviceProfile& profile) {
    // Both the manager's devices and the twins count as taken, so the new identifier collides with
    // neither.
    std::vector<std::string> taken;
    for (const auto& device : manager.get_devices()) taken.push_back(device.id);
    for (const auto& twin : twins.peripherals()) taken.push_back(twin->id());
    auto id = twin_id(profile.id, taken);
    gattlink::sim::add_twin(twins, profile, id);
    return id;
}

}  // namespace tessaly
