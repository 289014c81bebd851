/*
 * Turns what was heard of a device into plain records: device_details gives everything for one
 * device, device_summary the short form for a list. Both take names from the lookup tables, and
 * both send times through epoch_ms. Values that were not heard stay empty instead of getting a
 * default.
 */
#include "device_details.hpp"

#include <chrono>
#include <utility>

#include "gattlink/hex.hpp"
#include "gattlink/names.hpp"

namespace gattlink {
namespace {

// Copies the name, so the record owns its text and does not lean on the table's storage.
std::optional<std::string> text(std::optional<std::string_view> name) {
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

// The reserved pattern names no kind.
std::optional<std::string> random_kind(const Address& address) {
    const auto kind = random_address_kind(address);
    return kind ? std::optional<std::string>(random_kind_name(*kind)) : std::nullopt;
}

std::string company_text(std::uint16_t company_id) {
    // An unknown company still gets a text, its number in hex, so the summary shows one entry for
    // each manufacturer record.
    if (auto name = company_name(company_id)) return std::string(*name);
    return hex16_text(company_id);
}

}  // namespace

std::int64_t epoch_ms(central::WallClock::time_point time) {
    // The cast cuts off the fraction: 1,999,900 microseconds become 1999 milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::optional<std::int64_t> epoch_ms(const std::optional<central::WallClock::time_point>& time) {
    return time ? std::optional(epoch_ms(*time)) : std::nullopt;
}

BleDeviceDetails device_details(std::string id, const Address& address, const central::AdvertisingData& data,
                                const central::Sightings& sightings) {
    BleDeviceDetails details;
    details.id = std::move(id);
    if (data.address_type) details.address_type = central::address_type_name(*data.address_type);
    // An empty address type compares unequal to Random, so an address whose type was not heard
    // gets no kind.
    if (data.address_type == central::AddressType::Random) details.random_kind = random_kind(address);
    details.tx_power = data.tx_power;
    if (data.appearance)
        details.appearance = BleAppearance{*data.appearance, text(appearance_name(*data.appearance))};
    for (const auto& entry : data.manufacturer_data) {
        // The number is kept beside the optional name, so an unknown company can still be told
        // apart.
        details.manufacturer_data.push_back(
            {entry.company_id, text(company_name(entry.company_id)), bytes_to_hex(entry.value)});
    }
    for (const auto& entry : data.service_data) {
        details.service_data.push_back(
            {entry.uuid.to_string(), text(uuid_name(entry.uuid)), bytes_to_hex(entry.value)});
    }
    for (const auto& uuid : data.service_uuids)
        details.service_uuids.push_back({uuid.to_string(), text(uuid_name(uuid))});
    for (const auto& sample : sightings.rssi)
        details.rssi_history.push_back({epoch_ms(sample.time), sample.rssi});
    details.first_seen = epoch_ms(sightings.first_seen);
    details.last_seen = epoch_ms(sightings.last_seen);
    for (const auto& structure : data.structures)
        details.advertising_data.push_back({structure.type, bytes_to_hex(structure.value)});
    if (data.flags) details.advertising_flags = bytes_to_hex(*data.flags);
    details.connectable = data.connectable;
    return details;
}

BleDeviceSummary device_summary(BleDevice device, const central::AdvertisingData& data,
                                std::optional<central::WallClock::time_point> last_seen) {
    // The lists start empty and are filled below, while the device is moved in whole.
    BleDeviceSummary summary{std::move(device), epoch_ms(last_seen), {}, {}, {}};
    for (const auto& entry : data.manufacturer_data)
        summary.companies.push_back(company_text(entry.company_id));
    for (const auto& uuid : data.service_uuids) {
        auto name = uuid_name(uuid);
        // Names and UUID texts are added in pairs, so the same index in both lists means the same
        // service. A service without a name shows its UUID in both.
        summary.services.push_back(name ? std::string(*name) : uuid.to_string());
        summary.service_uuids.push_back(uuid.to_string());
    }
    return summary;
}

}  // namespace gattlink
