/*
 * Collects the description of a simulated peripheral through chained setters and turns it into a
 * SimPeripheral in build(). Setters for advertised values create the advertisement if it is
 * missing. The order of service() and characteristic() calls matters, because a characteristic
 * joins the service added last. Echoes and notifiers are stored as plans until build() has a
 * peripheral to apply them to.
 */
#include "gattlink/sim/builder.hpp"

#include <unordered_map>
#include <utility>

#include "gattlink/address.hpp"

namespace gattlink::sim {

// The text becomes the id even if it does not parse as an address; address_ then keeps its
// default.
PeripheralBuilder::PeripheralBuilder(std::string_view address) : id_(address) {
    if (auto parsed = parse_address(address)) address_ = *parsed;
}

// Replaces the id alone; the address parsed by the constructor stays.
PeripheralBuilder& PeripheralBuilder::id(std::string id) {
    id_ = std::move(id);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::name(std::string raw_name) {
    if (!advertisement_) advertisement_.emplace();
    advertisement_->raw_name = std::move(raw_name);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::rssi(std::int16_t rssi) {
    if (!advertisement_) advertisement_.emplace();
    advertisement_->rssi = rssi;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::rssi_drift(std::int16_t amplitude) {
    if (!advertisement_) advertisement_.emplace();
    advertisement_->rssi_drift = amplitude;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::address_type(central::AddressType type) {
    advertised().address_type = type;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::tx_power(std::int16_t dbm) {
    advertised().tx_power = dbm;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::appearance(std::uint16_t value) {
    advertised().appearance = value;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::manufacturer_data(std::uint16_t company_id,
                                                        std::vector<std::uint8_t> value) {
    advertised().manufacturer_data.push_back({company_id, std::move(value)});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::service_data(const Uuid& uuid, std::vector<std::uint8_t> value) {
    advertised().service_data.push_back({uuid, std::move(value)});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::advertised_service(const Uuid& uuid) {
    advertised().service_uuids.push_back(uuid);
    return *this;
}

// The shared way into the advertisement's data, creating the advertisement on demand. The
// reference is valid until no_properties() discards it.
central::AdvertisingData& PeripheralBuilder::advertised() {
    if (!advertisement_) advertisement_.emplace();
    return advertisement_->data;
}

// Discards everything advertised so far, name and signal strength included. A later name(), rssi()
// or advertised-data setter starts a new, otherwise default advertisement, so order matters.
PeripheralBuilder& PeripheralBuilder::no_properties() {
    advertisement_.reset();
    return *this;
}

PeripheralBuilder& PeripheralBuilder::connected(bool connected) {
    connected_ = connected;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::services_resolved(bool resolved) {
    services_resolved_ = resolved;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::mtu(std::uint16_t mtu) {
    mtu_ = mtu;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::pairing(PairingPlan plan) {
    pairing_ = plan;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::service(const Uuid& uuid, bool primary) {
    services_.push_back({uuid, primary, {}});
    return *this;
}

// Adds to the service most recently added. Each descriptor is split in two: its description goes
// into the record and its value into descriptor_values, at the same index.
PeripheralBuilder& PeripheralBuilder::characteristic(const Uuid& uuid, std::uint8_t properties,
                                                     std::vector<std::uint8_t> value,
                                                     std::vector<DescriptorSpec> descriptors) {
    // Without a service yet, one with the Generic Access UUID is added to hold the characteristic.
    if (services_.empty()) service(Uuid::from_u16(0x1800));
    auto& service = services_.back();
    central::Characteristic record{uuid, service.uuid, properties, {}, {}};
    // The handle names the instance, so equal UUIDs in two services stay apart.
    record.handle = "service" + std::to_string(services_.size() - 1) + "/char" +
                    std::to_string(service.characteristics.size());
    std::vector<std::vector<std::uint8_t>> descriptor_values;
    for (auto& descriptor : descriptors) {
        // Numbered by the descriptors already in the record: the second descriptor of the first
        // characteristic in the second service gets "service1/char0/desc1".
        const std::string handle = record.handle + "/desc" + std::to_string(record.descriptors.size());
        record.descriptors.push_back({descriptor.uuid, std::move(descriptor.flags), handle});
        descriptor_values.push_back(std::move(descriptor.value));
    }
    service.characteristics.push_back({std::move(record), std::move(value), std::move(descriptor_values)});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::echo(const Uuid& rx, const Uuid& tx) {
    echoes_.emplace_back(rx, tx);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::notifier(const Uuid& characteristic, std::chrono::microseconds period,
                                               NotifierSource source) {
    notifiers_.push_back({characteristic, period, std::move(source)});
    return *this;
}

// Copies the collected state and leaves the builder unchanged, so it can build several separate
// peripherals.
std::shared_ptr<SimPeripheral> PeripheralBuilder::build(std::shared_ptr<CallJournal> journal) const {
    PeripheralOptions options{.id = id_,
                              .address = address_,
                              .advertisement = advertisement_,
                              .connected = connected_,
                              .services_resolved = services_resolved_,
                              .mtu = mtu_,
                              .services = {},
                              .values = {},
                              .journal = std::move(journal),
                              .pairing = pairing_};
    for (const auto& spec : services_) {
        central::Service service{spec.uuid, spec.primary, {}};
        for (const auto& characteristic : spec.characteristics) {
            service.characteristics.push_back(characteristic.record);
            // Values are stored by handle and not by UUID, so two characteristics with the same
            // UUID keep separate values.
            options.values[characteristic.record.handle] = characteristic.value;
            // Relies on descriptor_values and record.descriptors running in parallel, as
            // characteristic() fills them.
            for (std::size_t i = 0; i < characteristic.descriptor_values.size(); ++i) {
                options.values[characteristic.record.descriptors[i].handle] =
                    characteristic.descriptor_values[i];
            }
        }
        options.services.push_back(std::move(service));
    }
    auto peripheral = std::make_shared<SimPeripheral>(std::move(options));
    // Echoes and notifiers are methods of the finished peripheral, so they follow its
    // construction; echoes are set up before the first notifier starts.
    for (const auto& [rx, tx] : echoes_) peripheral->echo(rx, tx);
    for (const auto& notifier : notifiers_) {
        peripheral->start_notifier(notifier.characteristic, notifier.period, notifier.source);
    }
    return peripheral;
}

}  // namespace gattlink::sim
