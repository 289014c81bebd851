// The records the library hands out and the events it pushes, with their compact JSON forms
// (written by json_writer.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gattlink {

struct BleDevice {
    std::string id;
    std::string name;          // empty when no local name is known
    std::int16_t rssi = -128;  // -128 when no signal strength is known
    std::string address;       // "AA:BB:CC:DD:EE:FF"
    bool connected = false;

    friend bool operator==(const BleDevice&, const BleDevice&) = default;
};

struct BleCharProperties {
    bool read = false;
    bool write = false;
    bool write_without_response = false;
    bool notify = false;
    bool indicate = false;

    friend bool operator==(const BleCharProperties&, const BleCharProperties&) = default;
};

struct BleCharacteristic {
    std::string uuid;
    BleCharProperties properties;
    std::optional<std::string> value;  // hex value text; discovery leaves it absent

    friend bool operator==(const BleCharacteristic&, const BleCharacteristic&) = default;
};

struct BleService {
    std::string uuid;
    bool is_primary = false;
    std::vector<BleCharacteristic> characteristics;

    friend bool operator==(const BleService&, const BleService&) = default;
};

struct BleDescriptor {
    std::string uuid;                // canonical 36-character lower-case text
    std::vector<std::string> flags;  // as the central names them ("read", "write", "encrypt-read", ...)

    friend bool operator==(const BleDescriptor&, const BleDescriptor&) = default;
};

// The attribute tree in handle order, as the peripheral declared it (BleManager::discover_attributes).
// Handles are the peripheral's attribute handles (gattlink/central.hpp), 0 where the central does not
// know them.
struct BleAttributeDescriptor {
    std::uint16_t handle = 0;
    std::string uuid;
    std::vector<std::string> flags;

    friend bool operator==(const BleAttributeDescriptor&, const BleAttributeDescriptor&) = default;
};

struct BleAttributeCharacteristic {
    std::uint16_t handle = 0;  // the declaration's
    std::uint16_t value_handle = 0;
    std::string uuid;
    BleCharProperties properties;
    std::vector<BleAttributeDescriptor> descriptors;

    friend bool operator==(const BleAttributeCharacteristic&, const BleAttributeCharacteristic&) = default;
};

struct BleAttributeService {
    std::string uuid;
    bool is_primary = false;
    std::uint16_t handle = 0;  // the first of its range
    std::uint16_t end_handle = 0;
    std::vector<BleAttributeCharacteristic> characteristics;

    friend bool operator==(const BleAttributeService&, const BleAttributeService&) = default;
};

struct BleLinkInfo {
    std::optional<std::uint16_t> mtu;  // absent when unknown or not connected

    friend bool operator==(const BleLinkInfo&, const BleLinkInfo&) = default;
};

// Where a device's pairing stands.
struct BlePairingState {
    bool paired = false;
    bool bonded = false;
    bool trusted = false;

    friend bool operator==(const BlePairingState&, const BlePairingState&) = default;
};

// A device the adapter has paired or bonded with, and where its pairing stands.
struct BlePairedDevice {
    std::string id;
    std::string name;
    std::string address;
    BlePairingState pairing;
    friend bool operator==(const BlePairedDevice&, const BlePairedDevice&) = default;
};

// An adapter as the page names it.
struct BleAdapter {
    std::string id;
    std::string alias;
    std::string address;
    bool powered = false;

    friend bool operator==(const BleAdapter&, const BleAdapter&) = default;
};

// Whether Bluetooth can be used, and with which adapter. `state` is "on" (the selected adapter is
// powered), "off", "blocked" (rfkill), "no_adapter", "no_service" (bluetoothd is not running) or
// "no_bus" (the system bus cannot be reached).
struct BleAdapterState {
    std::string state;
    std::vector<BleAdapter> adapters;     // in the central's order
    std::optional<std::string> selected;  // the adapter in use, when there is one

    friend bool operator==(const BleAdapterState&, const BleAdapterState&) = default;
};

// The events of the event channel; each carries the "type" its JSON form starts with.
//
// Sent today: characteristic_notify and attribute_notify (the notification forwarder), adapter_state,
// connection_lost and services_discovered (the watch; the last when a discovered device's database
// changed), and the pairing's requests. The others stay in the vocabulary on purpose: the page's bridge
// decodes every one of them, so the channel's record format stays whole for the commands that will
// report through it.
namespace events {
struct ScanStarted {
    static constexpr std::string_view kTag = "scan_started";
};
struct ScanStopped {
    static constexpr std::string_view kTag = "scan_stopped";
};
struct DeviceFound {
    static constexpr std::string_view kTag = "device_found";
    BleDevice device;
};
struct DeviceUpdated {
    static constexpr std::string_view kTag = "device_updated";
    BleDevice device;
};
struct DeviceConnected {
    static constexpr std::string_view kTag = "device_connected";
    std::string id;
};
struct DeviceDisconnected {
    static constexpr std::string_view kTag = "device_disconnected";
    std::string id;
};
struct ServicesDiscovered {
    static constexpr std::string_view kTag = "services_discovered";
    std::string device_id;
    std::vector<BleService> services;
};
struct CharacteristicRead {
    static constexpr std::string_view kTag = "characteristic_read";
    std::string device_id;
    std::string char_uuid;
    std::string value;
};
struct CharacteristicWritten {
    static constexpr std::string_view kTag = "characteristic_written";
    std::string device_id;
    std::string char_uuid;
};
// A notification of a characteristic subscribed by UUID (or of one nobody subscribed). Its JSON form
// is {"type","device_id","char_uuid","value"}, as it has always been: `value_handle`, which names the
// instance for recordings and profiles, stays out of it.
struct CharacteristicNotify {
    static constexpr std::string_view kTag = "characteristic_notify";
    std::string device_id;
    std::string char_uuid;
    std::string value;
    std::uint16_t value_handle = 0;
};
struct Error {
    static constexpr std::string_view kTag = "error";
    std::string message;
};
// A notification of a characteristic subscribed by handle: `handle` is its value handle.
struct AttributeNotify {
    static constexpr std::string_view kTag = "attribute_notify";
    std::string device_id;
    std::uint16_t handle = 0;
    std::string char_uuid;
    std::string value;
};
// Sent whenever BleManager::adapter_state() answers differently from before.
struct AdapterStateChanged {
    static constexpr std::string_view kTag = "adapter_state";
    BleAdapterState state;
};
// A connected device's link dropped without a disconnect of ours (out of range, switched off).
struct ConnectionLost {
    static constexpr std::string_view kTag = "connection_lost";
    std::string id;
    std::string name;  // empty when no local name is known
};
// A pairing started by BleManager::pair asks or tells the user something. `prompt` is
// "display_passkey", "display_pin_code", "confirm", "enter_passkey" or "enter_pin_code"; the passkey
// is six digits. Questions are answered with BleManager::answer_pairing.
struct PairingRequest {
    static constexpr std::string_view kTag = "pairing_request";
    int request = 0;
    std::string id;
    std::string prompt;
    std::optional<std::string> passkey;
    std::optional<std::string> pin_code;
};
// The request needs no answer any more: answered, withdrawn, left unanswered too long, or (a
// display) its pairing ended.
struct PairingEnded {
    static constexpr std::string_view kTag = "pairing_ended";
    int request = 0;
};
}  // namespace events

using BleEvent =
    std::variant<events::ScanStarted, events::ScanStopped, events::DeviceFound, events::DeviceUpdated,
                 events::DeviceConnected, events::DeviceDisconnected, events::ServicesDiscovered,
                 events::CharacteristicRead, events::CharacteristicWritten, events::CharacteristicNotify,
                 events::Error, events::AdapterStateChanged, events::ConnectionLost, events::PairingRequest,
                 events::PairingEnded, events::AttributeNotify>;

// Appends the record's JSON text: compact, members in declaration order, none left out,
// an absent value as null. Texts must be valid UTF-8 (the central boundary guarantees it).
void append_json(std::string& out, const BleDevice& device);
void append_json(std::string& out, const BleCharProperties& properties);
void append_json(std::string& out, const BleCharacteristic& characteristic);
void append_json(std::string& out, const BleService& service);
void append_json(std::string& out, const BleDescriptor& descriptor);
void append_json(std::string& out, const BleAttributeDescriptor& descriptor);
void append_json(std::string& out, const BleAttributeCharacteristic& characteristic);
void append_json(std::string& out, const BleAttributeService& service);
void append_json(std::string& out, const BleLinkInfo& link);
void append_json(std::string& out, const BleAdapter& adapter);
void append_json(std::string& out, const BlePairingState& state);
// {"id","name","address","paired","bonded","trusted"}
void append_json(std::string& out, const BlePairedDevice& device);
void append_json(std::string& out, const std::vector<BlePairedDevice>& devices);
// {"state", "adapters", "selected"}; an adapter_state event carries the same members after its type.
void append_json(std::string& out, const BleAdapterState& state);
void append_json(std::string& out, const BleEvent& event);
void append_json(std::string& out, const std::vector<BleDevice>& devices);
void append_json(std::string& out, const std::vector<BleService>& services);
void append_json(std::string& out, const std::vector<BleDescriptor>& descriptors);
void append_json(std::string& out, const std::vector<BleAttributeService>& services);

// Convenience: the JSON text of one value.
template <class T>
std::string to_json(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

}  // namespace gattlink
