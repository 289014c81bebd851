/*
 * Folds D-Bus property changes into plain records and derives GATT handles and property bits from
 * BlueZ's paths and flag strings. A change is partial: the take helpers write a field only when
 * its key is present with the expected type, so the rest keeps its earlier value. Where an apply
 * overload uses the invalidated list, it does so after taking the new values, so a key in both
 * ends up absent. The functions hold no state or lock of their own; the record passed in carries
 * what must be remembered between changes.
 */
#include "bluez_objects.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "gattlink/central.hpp"

namespace gattlink::bluez {
namespace {

// A property of the wrong type is ignored rather than trusted: Variant::get throws on a mismatch.
template <class T>
bool take(const PropertyMap& changed, const char* key, T& field) {
    auto it = changed.find(key);
    // A missing key and a mismatched type look the same to the caller: false, with the field
    // untouched.
    if (it == changed.end() || !it->second.containsValueOfType<T>()) {
        return false;
    }
    field = it->second.get<T>();
    return true;
}

// Overload resolution prefers this one for optional fields. The value goes through a plain
// temporary, so a failed take neither empties nor engages the optional.
template <class T>
void take(const PropertyMap& changed, const char* key, std::optional<T>& field) {
    T value{};
    if (take(changed, key, value)) {
        field = std::move(value);
    }
}

// D-Bus object paths are a type of their own, so asking for a plain string would not match.
void take_path(const PropertyMap& changed, const char* key, std::string& field) {
    sdbus::ObjectPath path;
    if (take(changed, key, path)) {
        field = std::move(path);
    }
}

// A{qv}, a{sv} or a{yv} of byte arrays; entries of another type are left out, a dictionary of another
// type leaves the field as it was.
template <class Key>
void take_byte_map(const PropertyMap& changed, const char* key,
                   std::map<Key, std::vector<std::uint8_t>>& field) {
    std::map<Key, sdbus::Variant> entries;
    if (!take(changed, key, entries)) {
        return;
    }
    // The new dictionary replaces the old one whole: with keys 1 and 2 stored and only 2 arriving,
    // 1 is gone.
    field.clear();
    for (const auto& [name, value] : entries) {
        if (value.template containsValueOfType<std::vector<std::uint8_t>>()) {
            field.emplace(name, value.template get<std::vector<std::uint8_t>>());
        }
    }
}

bool invalidates(const std::vector<std::string>& invalidated, std::string_view key) {
    return std::ranges::find(invalidated, key) != invalidated.end();
}

}  // namespace

void apply(Adapter1& object, const PropertyMap& changed, const std::vector<std::string>&) {
    take(changed, "Address", object.address);
    std::string alias;
    if (take(changed, "Alias", alias)) {
        object.alias = central::valid_utf8(alias);
    }
    take(changed, "Powered", object.powered);
    take(changed, "Discovering", object.discovering);
    take(changed, "PowerState", object.power_state);
}

void apply(Device1& object, const PropertyMap& changed, const std::vector<std::string>& invalidated) {
    take(changed, "Address", object.address);
    take_path(changed, "Adapter", object.adapter);
    std::string name;
    if (take(changed, "Name", name)) {
        object.name = central::valid_utf8(name);
    }
    take(changed, "RSSI", object.rssi);
    // The sentinel is turned into an absent value here, so readers of the record never meet 127 as
    // a signal strength.
    if (object.rssi == kRssiUnavailable) {
        object.rssi.reset();
    }
    take(changed, "Connected", object.connected);
    take(changed, "ServicesResolved", object.services_resolved);
    // Latches on the first resolution and stays set after a disconnect. It must be updated before
    // UUIDs is looked at below, so that a change carrying both does not count merged UUIDs as
    // advertised.
    object.resolved_once = object.resolved_once || object.services_resolved;
    take(changed, "Paired", object.paired);
    take(changed, "Bonded", object.bonded);
    take(changed, "Trusted", object.trusted);
    // BlueZ may drop Name through the invalidated list; RSSI and TxPower it drops when discovery stops,
    // and what was heard last stays.
    if (invalidates(invalidated, "Name")) {
        object.name.reset();
    }
    take(changed, "AddressType", object.address_type);
    take(changed, "TxPower", object.tx_power);
    take(changed, "Appearance", object.appearance);
    take_byte_map(changed, "ManufacturerData", object.manufacturer_data);
    take_byte_map(changed, "ServiceData", object.service_data);
    // Resolving the services merges them into UUIDs (while connected, and for good), so only the lists
    // before that tell what the device advertises.
    if (take(changed, "UUIDs", object.uuids) && !object.connected && !object.resolved_once) {
        object.advertised_uuids = object.uuids;
    }
    take_byte_map(changed, "AdvertisingData", object.advertising_data);
    take(changed, "AdvertisingFlags", object.advertising_flags);
    if (invalidates(invalidated, "AdvertisingData")) {
        object.advertising_data.clear();
    }
    if (invalidates(invalidated, "AdvertisingFlags")) {
        object.advertising_flags.reset();
    }
    if (invalidates(invalidated, "ManufacturerData")) {
        object.manufacturer_data.clear();
    }
    if (invalidates(invalidated, "ServiceData")) {
        object.service_data.clear();
    }
}

// Goes by the presence of keys alone, so an RSSI of 127 counts too, while a property that is
// merely invalidated does not.
bool heard_advertising(const PropertyMap& changed) {
    return changed.contains("RSSI") || changed.contains("ManufacturerData") ||
           changed.contains("ServiceData") || changed.contains("TxPower") ||
           changed.contains("AdvertisingData");
}

void apply(GattService1& object, const PropertyMap& changed, const std::vector<std::string>&) {
    take(changed, "UUID", object.uuid);
    take_path(changed, "Device", object.device);
    take(changed, "Primary", object.primary);
}

void apply(GattCharacteristic1& object, const PropertyMap& changed,
           const std::vector<std::string>& invalidated) {
    take(changed, "UUID", object.uuid);
    take_path(changed, "Service", object.service);
    take(changed, "Flags", object.flags);
    take(changed, "Notifying", object.notifying);
    take(changed, "NotifyAcquired", object.notify_acquired);
    take(changed, "MTU", object.mtu);
    if (invalidates(invalidated, "MTU")) {
        object.mtu.reset();
    }
}

void apply(GattDescriptor1& object, const PropertyMap& changed, const std::vector<std::string>&) {
    take(changed, "UUID", object.uuid);
    take_path(changed, "Characteristic", object.characteristic);
    take(changed, "Flags", object.flags);
}

std::uint16_t handle_in_path(std::string_view path, std::string_view kind) {
    constexpr std::size_t kDigits = 4;
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The exact length forces four digits: "service000a" is 7 + 4 characters for the kind
    // "service". A descriptor's path asked for as "char" gives 0, since its last element starts
    // with "desc".
    if (name.size() != kind.size() + kDigits || !name.starts_with(kind)) return 0;
    std::uint16_t handle = 0;
    const auto digits = name.substr(kind.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), handle, 16);
    // Parsing stops at the first character that is not a hex digit, so "char00g1" is caught by the
    // end check. Four hex digits always fit 16 bits.
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return handle;
}

std::uint16_t value_handle_in_path(std::string_view path) {
    const auto declaration = handle_in_path(path, "char");
    // "char000b" gives 0x000C. No handle follows 0xFFFF, so that declaration has no value handle.
    return declaration == 0 || declaration == 0xFFFF ? 0 : std::uint16_t(declaration + 1);
}

std::uint8_t properties_from_flags(const std::vector<std::string>& flags) {
    std::uint8_t bits = 0;
    // Bits are ORed together, so order and repeated flags make no difference.
    for (const auto& flag : flags) bits |= central::property::named(flag).value_or(0);
    return bits;
}

}  // namespace gattlink::bluez
