// BlueZ's D-Bus objects as plain records, named as BlueZ names its interfaces, and the updates
// that its property dictionaries and invalidation lists make to them.
#pragma once

#include <sdbus-c++/Types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gattlink::bluez {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapter1 = "org.bluez.Adapter1";
inline constexpr const char* kDevice1 = "org.bluez.Device1";
inline constexpr const char* kGattService1 = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristic1 = "org.bluez.GattCharacteristic1";
inline constexpr const char* kGattDescriptor1 = "org.bluez.GattDescriptor1";

using PropertyMap = std::map<std::string, sdbus::Variant>;
using InterfaceMap = std::map<std::string, PropertyMap>;

struct Adapter1 {
    std::string address;
    std::string alias;
    bool powered = false;
    bool discovering = false;
    // "on", "off", "off-enabling", "on-disabling" or "off-blocked" (rfkill); BlueZ exports it only
    // when experimental interfaces are on (before 5.73).
    std::optional<std::string> power_state;
};

struct Device1 {
    std::string address;
    std::string adapter;              // object path
    std::optional<std::string> name;  // BlueZ has none until the peripheral tells it one
    // The last RSSI heard; absent until one is heard, and when the controller measured none (HCI's
    // 127). bluetoothd drops it when discovery stops; the last one heard is kept.
    std::optional<std::int16_t> rssi;
    bool connected = false;
    bool services_resolved = false;
    bool paired = false;
    bool bonded = false;  // BlueZ exports Bonded since 5.62
    bool trusted = false;
    // What the device advertises, as bluetoothd last reported it. Entries whose value is not bytes are
    // left out; service data keeps bluetoothd's keys, UUID or not.
    std::optional<std::string> address_type;  // "public" or "random"
    std::optional<std::int16_t> tx_power;     // kept when bluetoothd drops it as discovery stops
    std::optional<std::uint16_t> appearance;
    std::map<std::uint16_t, std::vector<std::uint8_t>> manufacturer_data;
    std::map<std::string, std::vector<std::uint8_t>> service_data;
    // Device1.UUIDs as bluetoothd has it; once the services are resolved it merges them into it.
    std::vector<std::string> uuids;
    // The service UUIDs it advertised: UUIDs as they were before its services were first resolved.
    std::vector<std::string> advertised_uuids;
    bool resolved_once = false;
    // The AD structures bluetoothd passes on (AdvertisingData: the types it leaves to applications) and
    // the Flags structure's bytes (AdvertisingFlags).
    std::map<std::uint8_t, std::vector<std::uint8_t>> advertising_data;
    std::optional<std::vector<std::uint8_t>> advertising_flags;
};

// HCI's RSSI value for "not available".
inline constexpr std::int16_t kRssiUnavailable = 127;

// Whether the change tells that the device was heard advertising (a new RSSI or advertising data).
bool heard_advertising(const PropertyMap& changed);

struct GattService1 {
    std::string uuid;
    std::string device;  // object path
    bool primary = true;
};

struct GattCharacteristic1 {
    std::string uuid;
    std::string service;  // object path
    std::vector<std::string> flags;
    bool notifying = false;
    // Present only when the characteristic offers AcquireNotify.
    std::optional<bool> notify_acquired;
    // The link's ATT MTU; BlueZ has it only while connected.
    std::optional<std::uint16_t> mtu;
};

struct GattDescriptor1 {
    std::string uuid;
    std::string characteristic;      // object path
    std::vector<std::string> flags;  // BlueZ exports none for a remote descriptor
};

void apply(Adapter1& object, const PropertyMap& changed, const std::vector<std::string>& invalidated = {});
void apply(Device1& object, const PropertyMap& changed, const std::vector<std::string>& invalidated = {});
void apply(GattService1& object, const PropertyMap& changed,
           const std::vector<std::string>& invalidated = {});
void apply(GattCharacteristic1& object, const PropertyMap& changed,
           const std::vector<std::string>& invalidated = {});
void apply(GattDescriptor1& object, const PropertyMap& changed,
           const std::vector<std::string>& invalidated = {});

// The attribute handle BlueZ names a GATT object's path after: "service000a" (the service's first
// handle), "char000b" (the characteristic's declaration) or "desc000d", as the path's last element
// after `kind`; 0 when the path is not named so. BlueZ 5.66 exports no Handle property on the objects
// of a remote device, so the path is where the handle is known from.
std::uint16_t handle_in_path(std::string_view path, std::string_view kind);
// The value handle of the characteristic at `path`: the one after its declaration's (Bluetooth Core
// Vol 3 Part G 3.3), or 0.
std::uint16_t value_handle_in_path(std::string_view path);

// The Characteristic Properties byte from BlueZ's Flags strings; strings without a bit are ignored.
std::uint8_t properties_from_flags(const std::vector<std::string>& flags);

}  // namespace gattlink::bluez
