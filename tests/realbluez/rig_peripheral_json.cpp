/*
 * Builds the JSON object that the peripheral script is started with from a contract peripheral.
 * The GATT tree is walked from services down to descriptors, and each level fills its own array
 * before it is placed in its parent. The advertisement is gathered separately from the same spec.
 * UUIDs travel as strings and byte values as hex, and nothing is kept between calls.
 */
#include "rig_peripheral_json.hpp"

#include "gattlink/hex.hpp"

namespace realbluez {
namespace {

namespace property = gattlink::central::property;

// Tests the bits in table order, so kNotify together with kRead gives ["read", "notify"] whichever
// was set first. A bit without a row in the table is dropped silently.
nlohmann::json flags_of(std::uint8_t properties) {
    const std::pair<std::uint8_t, const char*> names[] = {
        {property::kRead, "read"},         {property::kWriteWithoutResponse, "write-without-response"},
        {property::kWrite, "write"},       {property::kNotify, "notify"},
        {property::kIndicate, "indicate"},
    };
    // Starting from array() makes a characteristic without known bits give [] instead of null.
    nlohmann::json flags = nlohmann::json::array();
    for (const auto& [bit, name] : names) {
        if (properties & bit) flags.push_back(name);
    }
    return flags;
}

}  // namespace

nlohmann::json peripheral_description(const central_contract::PeripheralSpec& peripheral,
                                      const std::string& adapter) {
    const auto client_config = gattlink::Uuid::from_u16(0x2902);
    nlohmann::json services = nlohmann::json::array();
    for (const auto& service : peripheral.services) {
        nlohmann::json characteristics = nlohmann::json::array();
        for (const auto& characteristic : service.characteristics) {
            nlohmann::json descriptors = nlohmann::json::array();
            for (const auto& descriptor : characteristic.descriptors) {
                if (descriptor.uuid == client_config) continue;
                descriptors.push_back({{"uuid", descriptor.uuid.to_string()},
                                       {"flags", {"read"}},
                                       {"value", gattlink::bytes_to_hex(descriptor.value)}});
            }
            characteristics.push_back({{"uuid", characteristic.uuid.to_string()},
                                       {"flags", flags_of(characteristic.properties)},
                                       {"value", gattlink::bytes_to_hex(characteristic.value)},
                                       {"descriptors", descriptors}});
        }
        services.push_back({{"uuid", service.uuid.to_string()},
                            {"primary", service.primary},
                            {"characteristics", characteristics}});
    }
    const auto& advertised = peripheral.advertised;
    // Starts as an object so that an empty advertisement is sent as {} and not null. The keys
    // below appear only when the spec has something for them.
    nlohmann::json advertise = nlohmann::json::object();
    if (!advertised.service_uuids.empty()) {
        for (const auto& uuid : advertised.service_uuids)
            advertise["service_uuids"].push_back(uuid.to_string());
    }
    // JSON object keys are strings, so the company number is written in decimal: 0x0102 becomes
    // "258". A second entry with the same number replaces the first.
    for (const auto& data : advertised.manufacturer_data)
        advertise["manufacturer_data"][std::to_string(data.company_id)] = gattlink::bytes_to_hex(data.value);
    for (const auto& data : advertised.service_data)
        advertise["service_data"][data.uuid.to_string()] = gattlink::bytes_to_hex(data.value);
    if (advertised.appearance) advertise["appearance"] = *advertised.appearance;
    // Sent as a bare true: no level goes with it.
    if (advertised.tx_power) advertise["tx_power"] = true;
    return {{"adapter", adapter},
            {"first_handle", kFirstHandle},
            {"name", peripheral.name ? nlohmann::json(*peripheral.name) : nlohmann::json()},
            {"advertise", advertise},
            {"services", services}};
}

}  // namespace realbluez
