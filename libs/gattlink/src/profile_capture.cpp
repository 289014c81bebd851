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
    ProfileCharacteristic out{.uuid = characteristic.uuid,
                              .properties = characteristic.properties,
                              .value = std::nullopt,
                              .descriptors = {},
                              .handle = characteristic.declaration_handle,
                              .value_handle = characteristic.value_handle};
    if (characteristic.properties & central::property::kRead)
        out.value = value_or_none(peripheral.read(characteristic));
    for (const auto& descriptor : characteristic.descriptors) {
        out.descriptors.push_back({descriptor.uuid, descriptor.flags,
                                   value_or_none(peripheral.read_descriptor(descriptor)), descriptor.handle});
    }
    return out;
}

// A saved profile must open again, so each notification names a characteristic of the tree that
// notifies or indicates: the one at its value handle, or (where the central did not know the handle)
// the first with its UUID. Any other is left out.
std::vector<ProfileNotification> nameable_notifications(const DeviceProfile& profile,
                                                        std::vector<ProfileNotification> notifications) {
    const auto sender = [&](const ProfileNotification& notification) -> const ProfileCharacteristic* {
        for (const auto& service : profile.services) {
            for (const auto& characteristic : service.characteristics) {
                const bool sends =
                    characteristic.properties & (central::property::kNotify | central::property::kIndicate);
                const bool named = notification.value_handle == 0
                                       ? characteristic.uuid == notification.characteristic
                                       : characteristic.value_handle == notification.value_handle;
                if (sends && named && characteristic.uuid == notification.characteristic)
                    return &characteristic;
            }
        }
        return nullptr;
    };
    std::vector<ProfileNotification> kept;
    kept.reserve(notifications.size());
    for (auto& notification : notifications) {
        const auto* characteristic = sender(notification);
        if (!characteristic) continue;
        notification.value_handle = characteristic->value_handle;
        kept.push_back(std::move(notification));
    }
    // Offsets count from the first notification kept.
    if (!kept.empty()) {
        const auto first = kept.front().offset;
        for (auto& notification : kept) notification.offset -= first;
    }
    return kept;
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
    if (*properties) {
        if ((*properties)->local_name) profile.name = central::valid_utf8(*(*properties)->local_name);
        profile.rssi = (*properties)->rssi;
    }
    profile.advertising = std::move(*advertising);
    profile.mtu = peripheral.mtu();
    for (const auto& service : central::in_handle_order(peripheral.services())) {
        ProfileService captured{service.uuid, service.primary, {}, service.handle, service.end_handle};
        for (const auto& characteristic : service.characteristics)
            captured.characteristics.push_back(capture_characteristic(peripheral, characteristic));
        profile.services.push_back(std::move(captured));
    }
    profile.notifications = nameable_notifications(profile, std::move(notifications));
    return profile;
}

}  // namespace gattlink
