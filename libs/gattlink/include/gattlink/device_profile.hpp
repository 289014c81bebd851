// A device profile: what one peripheral advertised, its whole GATT tree with the values read at
// capture time, and the notifications it sent during the session, as a JSON document
// (docs/device-profile.md). The simulated central turns a profile back into a peripheral (a twin).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/central.hpp"

namespace gattlink {

inline constexpr int kDeviceProfileVersion = 2;
// The notifications of a profile span at most this long (a replay's clock stays far from overflowing).
inline constexpr std::chrono::hours kProfileNotificationSpan{24};

// Handles are the peripheral's attribute handles (see gattlink/central.hpp); a version 1 profile, which
// has none, is numbered as a simulated peripheral numbers its attributes.
struct ProfileDescriptor {
    Uuid uuid;
    std::vector<std::string> flags;
    std::optional<std::vector<std::uint8_t>> value;  // absent when it could not be read
    std::uint16_t handle = 0;
    friend bool operator==(const ProfileDescriptor&, const ProfileDescriptor&) = default;
};

struct ProfileCharacteristic {
    Uuid uuid;
    std::uint8_t properties = 0;                     // central::property bits
    std::optional<std::vector<std::uint8_t>> value;  // absent when not readable or the read failed
    std::vector<ProfileDescriptor> descriptors;
    std::uint16_t handle = 0;  // the declaration's
    std::uint16_t value_handle = 0;
    friend bool operator==(const ProfileCharacteristic&, const ProfileCharacteristic&) = default;
};

struct ProfileService {
    Uuid uuid;
    bool primary = true;
    std::vector<ProfileCharacteristic> characteristics;
    std::uint16_t handle = 0;
    std::uint16_t end_handle = 0;
    friend bool operator==(const ProfileService&, const ProfileService&) = default;
};

// One notification, `offset` after the first one the profile holds.
struct ProfileNotification {
    std::chrono::microseconds offset{0};
    Uuid characteristic;
    std::vector<std::uint8_t> value;
    std::uint16_t value_handle = 0;  // of the characteristic that sent it
    friend bool operator==(const ProfileNotification&, const ProfileNotification&) = default;
};

struct DeviceProfile {
    int version = kDeviceProfileVersion;
    std::string id;
    std::optional<std::string> name;
    std::optional<std::int16_t> rssi;
    central::AdvertisingData advertising;
    std::optional<std::uint16_t> mtu;
    std::vector<ProfileService> services;            // in handle order
    std::vector<ProfileNotification> notifications;  // by offset, ascending
    friend bool operator==(const DeviceProfile&, const DeviceProfile&) = default;
};

// The profile's JSON text (pretty-printed, members in the documented order).
std::string device_profile_json(const DeviceProfile& profile);

// Reads a profile; a malformed one is refused with "Invalid device profile: {field}: {reason}", for
// example "Invalid device profile: services[0].characteristics[2].uuid: not a UUID".
std::expected<DeviceProfile, std::string> parse_device_profile(std::string_view text);

// A regular file (or a symlink to one) of at most kMaxProfileBytes: "Cannot read device profile {path}:
// {reason}" for any other file and every read error ("not a regular file", "larger than 64 MiB",
// "Input/output error"), or the reader's refusal.
std::expected<DeviceProfile, std::string> load_device_profile(const std::filesystem::path& path);
inline constexpr std::uintmax_t kMaxProfileBytes = 64 * 1024 * 1024;

}  // namespace gattlink
