#include "sim/builder.hpp"

#include <cstdio>
#include <unordered_map>
#include <utility>

namespace gattlink::sim {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::array<std::uint8_t, 6>> parse_address(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    std::array<std::uint8_t, 6> address{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int high = hex_digit(text[i * 3]);
        const int low = hex_digit(text[i * 3 + 1]);
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return std::nullopt;
        address[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

std::string format_address(const std::array<std::uint8_t, 6>& address) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return text;
}

PeripheralBuilder::PeripheralBuilder(std::string_view address) : id_(address) {
    if (auto parsed = parse_address(address)) address_ = *parsed;
}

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

PeripheralBuilder& PeripheralBuilder::service(const Uuid& uuid, bool primary) {
    services_.push_back({uuid, primary, {}});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::characteristic(const Uuid& uuid, std::uint8_t properties,
                                                     std::vector<std::uint8_t> value,
                                                     std::vector<Uuid> descriptors) {
    if (services_.empty()) service(Uuid::from_u16(0x1800));
    auto& service = services_.back();
    central::Characteristic record{uuid, service.uuid, properties, std::move(descriptors), {}};
    // The handle names the instance, so equal UUIDs in two services stay apart.
    record.handle = "service" + std::to_string(services_.size() - 1) + "/char" +
                    std::to_string(service.characteristics.size());
    service.characteristics.push_back({std::move(record), std::move(value)});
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

std::shared_ptr<SimPeripheral> PeripheralBuilder::build(std::shared_ptr<CallJournal> journal) const {
    std::vector<central::Service> services;
    std::unordered_map<std::string, std::vector<std::uint8_t>> values;
    for (const auto& spec : services_) {
        central::Service service{spec.uuid, spec.primary, {}};
        for (const auto& characteristic : spec.characteristics) {
            service.characteristics.push_back(characteristic.record);
            values[characteristic.record.handle] = characteristic.value;
        }
        services.push_back(std::move(service));
    }
    auto peripheral =
        std::make_shared<SimPeripheral>(id_, address_, advertisement_, connected_, services_resolved_,
                                        std::move(services), std::move(values), std::move(journal));
    for (const auto& [rx, tx] : echoes_) peripheral->echo(rx, tx);
    for (const auto& notifier : notifiers_) {
        peripheral->start_notifier(notifier.characteristic, notifier.period, notifier.source);
    }
    return peripheral;
}

}  // namespace gattlink::sim
