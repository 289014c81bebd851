/*
 * Builds simulated twins of recorded devices. twin_builder carries a profile's identity,
 * advertising and attributes over to a PeripheralBuilder, add_twin puts the result into a central
 * and attaches a replay of the recorded notifications, and add_twins does so for a whole set while
 * choosing ids against those already taken.
 */
#include "gattlink/sim/twin.hpp"

#include <algorithm>
#include <utility>

#include "sim/replay_listener.hpp"

namespace gattlink::sim {

std::chrono::microseconds replay_round(const DeviceProfile& profile) {
    return gattlink::replay_round(profile.notifications);
}

// Fields the profile lacks are not passed on, so the builder's own defaults stand for them.
PeripheralBuilder twin_builder(const DeviceProfile& profile) {
    PeripheralBuilder builder(profile.id);
    if (profile.name) builder.name(*profile.name);
    if (profile.rssi) builder.rssi(*profile.rssi);
    const auto& data = profile.advertising;
    if (data.address_type) builder.address_type(*data.address_type);
    if (data.tx_power) builder.tx_power(*data.tx_power);
    if (data.appearance) builder.appearance(*data.appearance);
    for (const auto& entry : data.manufacturer_data) builder.manufacturer_data(entry.company_id, entry.value);
    for (const auto& entry : data.service_data) builder.service_data(entry.uuid, entry.value);
    for (const auto& uuid : data.service_uuids) builder.advertised_service(uuid);
    for (const auto& structure : data.structures)
        builder.advertising_structure(structure.type, structure.value);
    if (data.flags) builder.advertising_flags(*data.flags);
    if (data.connectable) builder.connectable(*data.connectable);
    if (profile.mtu) builder.mtu(*profile.mtu);
    // The captured handles, so the twin's attributes are numbered as the device's were.
    for (const auto& service : profile.services) {
        // Each at() directly precedes the attribute it numbers, and ends_at() comes after the
        // service's last characteristic; keep that order when adding attributes.
        builder.at(service.handle).service(service.uuid, service.primary);
        for (const auto& characteristic : service.characteristics) {
            std::vector<DescriptorSpec> descriptors;
            for (const auto& descriptor : characteristic.descriptors)
                descriptors.push_back({descriptor.uuid,
                                       descriptor.value.value_or(std::vector<std::uint8_t>{}),
                                       descriptor.flags, descriptor.handle});
            builder.at(characteristic.handle)
                .characteristic(characteristic.uuid, characteristic.properties,
                                characteristic.value.value_or(std::vector<std::uint8_t>{}),
                                std::move(descriptors));
        }
        builder.ends_at(service.end_handle);
    }
    return builder;
}

std::shared_ptr<SimPeripheral> add_twin(SimCentral& central, const DeviceProfile& profile,
                                        std::optional<std::string> id) {
    auto builder = twin_builder(profile);
    // Must come before the peripheral is added: SimCentral::add copies the id into its forget
    // callback.
    if (id) builder.id(std::move(*id));
    auto peripheral = central.add(builder);
    if (!profile.notifications.empty())
        central.keep_alive(
            std::make_shared<ProfileReplay>(profile.notifications, replay_listener(peripheral)));
    return peripheral;
}

void add_twins(SimCentral& twins, const std::vector<DeviceProfile>& profiles,
               const central::Central& beside) {
    std::vector<std::string> taken;
    // With a central that is not simulated the cast gives null, and the ids are then checked only
    // against the twins made here.
    if (const auto* simulated = dynamic_cast<const SimCentral*>(&beside)) {
        for (const auto& peripheral : simulated->peripherals()) taken.push_back(peripheral->id());
    }
    for (const auto& profile : profiles) {
        auto id = twin_id(profile.id, taken);
        // Recorded before the id is moved away, so that a later profile with the same id is
        // checked against this one.
        taken.push_back(id);
        add_twin(twins, profile, std::move(id));
    }
}

}  // namespace gattlink::sim
