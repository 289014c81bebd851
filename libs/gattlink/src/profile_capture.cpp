/*
 * Builds a device profile by asking the peripheral for its connection state, advertisement and
 * properties, then walking its services down to the descriptors. An error in the first three steps
 * ends the capture and is passed on, while a failed value read only leaves that value out. The
 * notifications are supplied by the caller and stored as given.
 */
#include "profile_capture.hpp"

#include <utility>

namespace gattlink {

namespace {

// Drops the read error on purpose, so one refused attribute does not cost the whole profile.
std::optional<std::vector<std::uint8_t>> value_or_none(central::Result<std::vector<std::uint8_t>> read) {
    if (!read) return std::nullopt;
    return std::move(*read);
}

ProfileCharacteristic capture_characteristic(central::Peripheral& peripheral,
                                             const central::Characteristic& characteristic) {
    ProfileCharacteristic out{characteristic.uuid, characteristic.properties, std::nullopt, {}};
    // An absent value can thus mean either that reading is not offered or that the read failed.
    // Descriptors below are tried whatever their flags.
    if (characteristic.properties & central::property::kRead)
        out.value = value_or_none(peripheral.read(characteristic));
    for (const auto& descriptor : characteristic.descriptors) {
        out.descriptors.push_back(
            {descriptor.uuid, descriptor.flags, value_or_none(peripheral.read_descriptor(descriptor))});
    }
    return out;
}

}  // namespace

central::Result<DeviceProfile> capture_profile(central::Peripheral& peripheral,
                                               std::vector<ProfileNotification> notifications) {
    auto connected = peripheral.is_connected();
    if (!connected) return std::unexpected(connected.error());
    if (!*connected)
        return central::fail(ErrorKind::not_connected, std::string(central::errors::kNotConnected));
    auto advertising = peripheral.advertising();
    if (!advertising) return std::unexpected(advertising.error());
    auto properties = peripheral.properties();
    if (!properties) return std::unexpected(properties.error());

    DeviceProfile profile;
    profile.id = peripheral.id();
    // The outer result was checked above; this tests the optional inside it. Without properties,
    // name and rssi keep their defaults.
    if (*properties) {
        if ((*properties)->local_name) profile.name = central::valid_utf8(*(*properties)->local_name);
        profile.rssi = (*properties)->rssi;
    }
    profile.advertising = std::move(*advertising);
    profile.mtu = peripheral.mtu();
    for (const auto& service : peripheral.services()) {
        ProfileService captured{service.uuid, service.primary, {}};
        for (const auto& characteristic : service.characteristics)
            captured.characteristics.push_back(capture_characteristic(peripheral, characteristic));
        profile.services.push_back(std::move(captured));
    }
    profile.notifications = std::move(notifications);
    return profile;
}

}  // namespace gattlink
