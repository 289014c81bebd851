// The records of what devices advertise, as the page's get_device_details and get_device_listing
// answer them, with their compact JSON forms (advertising_json.cpp). Times are milliseconds since the
// epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gattlink/types.hpp"

namespace gattlink {

struct BleAppearance {
    std::uint16_t value = 0;
    std::optional<std::string> name;
    friend bool operator==(const BleAppearance&, const BleAppearance&) = default;
};

struct BleManufacturerData {
    std::uint16_t company_id = 0;
    std::optional<std::string> company;
    std::string value;  // hex value text
    friend bool operator==(const BleManufacturerData&, const BleManufacturerData&) = default;
};

struct BleServiceData {
    std::string uuid;
    std::optional<std::string> name;
    std::string value;  // hex value text
    friend bool operator==(const BleServiceData&, const BleServiceData&) = default;
};

struct BleNamedUuid {
    std::string uuid;
    std::optional<std::string> name;
    friend bool operator==(const BleNamedUuid&, const BleNamedUuid&) = default;
};

// One AD structure as received: its type and the bytes after it as hex value text.
struct BleAdStructure {
    std::uint8_t type = 0;
    std::string value;
    friend bool operator==(const BleAdStructure&, const BleAdStructure&) = default;
};

struct BleRssiSample {
    std::int64_t t = 0;
    std::int16_t rssi = 0;
    friend bool operator==(const BleRssiSample&, const BleRssiSample&) = default;
};

struct BleDeviceDetails {
    std::string id;
    std::optional<std::string> address_type;  // "public" or "random"
    // "static", "resolvable" or "non-resolvable"; the JSON form leaves the member out when absent.
    std::optional<std::string> random_kind;
    std::optional<std::int16_t> tx_power;
    std::optional<BleAppearance> appearance;
    std::vector<BleManufacturerData> manufacturer_data;
    std::vector<BleServiceData> service_data;
    std::vector<BleNamedUuid> service_uuids;
    std::vector<BleRssiSample> rssi_history;  // the last 60 s, oldest first
    std::optional<std::int64_t> first_seen;
    std::optional<std::int64_t> last_seen;
    // The AD structures as the central passed them on, by type (empty when it passes none on), the
    // Flags structure's bytes as hex value text, and whether the device invites connections; the last
    // two absent where the central does not say.
    std::vector<BleAdStructure> advertising_data;
    std::optional<std::string> advertising_flags;
    std::optional<bool> connectable;
    friend bool operator==(const BleDeviceDetails&, const BleDeviceDetails&) = default;
};

// One row of the incremental listing: get_devices' members, then when the device was last heard, the
// companies of its manufacturer data (the name, or "0x" and four upper-case hex digits), its
// advertised services (the name, or the UUID text) and their UUID texts.
struct BleDeviceSummary {
    BleDevice device;
    std::optional<std::int64_t> last_seen;
    std::vector<std::string> companies;
    std::vector<std::string> services;
    std::vector<std::string> service_uuids;
    friend bool operator==(const BleDeviceSummary&, const BleDeviceSummary&) = default;
};

// A listed device whose only change is its signal: its RSSI and when it was last heard.
struct BleDeviceSignal {
    std::string id;
    std::int16_t rssi = -128;
    std::optional<std::int64_t> last_seen;
    friend bool operator==(const BleDeviceSignal&, const BleDeviceSignal&) = default;
};

// `devices` holds the new devices and those whose name, address, connection, companies or services
// changed; `signal` those whose RSSI or last_seen alone moved (always empty in a complete listing).
struct BleDeviceListing {
    std::uint64_t version = 0;
    bool complete = false;
    std::vector<BleDeviceSummary> devices;
    std::vector<std::string> removed;
    std::vector<BleDeviceSignal> signal;
    friend bool operator==(const BleDeviceListing&, const BleDeviceListing&) = default;
};

void append_json(std::string& out, const BleAppearance& appearance);
void append_json(std::string& out, const BleManufacturerData& data);
void append_json(std::string& out, const BleServiceData& data);
void append_json(std::string& out, const BleNamedUuid& uuid);
void append_json(std::string& out, const BleAdStructure& structure);
void append_json(std::string& out, const BleRssiSample& sample);
void append_json(std::string& out, const BleDeviceSignal& signal);
void append_json(std::string& out, const BleDeviceDetails& details);
void append_json(std::string& out, const BleDeviceSummary& summary);
void append_json(std::string& out, const BleDeviceListing& listing);

}  // namespace gattlink
