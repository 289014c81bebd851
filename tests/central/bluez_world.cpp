/*
 * Stages peripherals, adapters and failures for the contract cases by changing a fake bluetoothd,
 * so that a real BlueZ central sees them over D-Bus. Adding a peripheral exports its device,
 * services, characteristics and descriptors and records their object paths by address, and by UUID
 * or value handle. Later calls find their object through those maps, so a peripheral has to be
 * added before it can be dropped, notified, failed or asked for its writes. An unknown key throws
 * instead of being ignored. A planned failure is given as the central should show it and is
 * translated back into the D-Bus error that leads there.
 */
#include "bluez_world.hpp"

#include <stdexcept>

#include "gattlink/bluez.hpp"

namespace central_contract {

namespace central = gattlink::central;
using gattlink::ErrorKind;

namespace {

// Turns property bits into BlueZ's flag names, in the order of the table: kNotify | kRead gives
// "read", "notify". Bits that are not in the table are left out, and 0 gives an empty list.
std::vector<std::string> flags_of(std::uint8_t properties) {
    const std::pair<std::uint8_t, const char*> names[] = {
        {central::property::kRead, "read"},
        {central::property::kWriteWithoutResponse, "write-without-response"},
        {central::property::kWrite, "write"},
        {central::property::kNotify, "notify"},
        {central::property::kIndicate, "indicate"},
    };
    std::vector<std::string> flags;
    for (const auto& [bit, name] : names) {
        if (properties & bit) flags.emplace_back(name);
    }
    return flags;
}

// A D-Bus error that bluetoothd could answer and that the central shows as `shown`.
std::pair<std::string, std::string> bluez_failure(const central::Error& shown) {
    // Kinds with a fixed message here are those whose shown text differs from what bluetoothd
    // says: "Permission denied" is injected as "Not permitted". The others pass the shown text
    // through as the message.
    switch (shown.kind) {
        case ErrorKind::permission:
            return {"org.bluez.Error.NotPermitted", "Not permitted"};
        case ErrorKind::not_connected:
            return {"org.bluez.Error.NotConnected", "Not Connected"};
        case ErrorKind::not_found:
            return {"org.bluez.Error.DoesNotExist", "Does Not Exist"};
        case ErrorKind::not_supported:
            // The central's text wraps the daemon's message, so what follows the first ": " is
            // sent: "The operation is not supported: notify" becomes "notify". The text has to
            // contain that separator.
            return {"org.bluez.Error.NotSupported", shown.text.substr(shown.text.find(": ") + 2)};
        case ErrorKind::timeout:
            return {"org.freedesktop.DBus.Error.NoReply", "Did not receive a reply"};
        case ErrorKind::in_progress:
            return {"org.bluez.Error.InProgress", shown.text};
        case ErrorKind::not_ready:
            return {"org.bluez.Error.NotReady", shown.text};
        case ErrorKind::authentication:
            return {"org.bluez.Error.AuthenticationFailed", shown.text};
        case ErrorKind::invalid_argument:
            return {"org.bluez.Error.InvalidArguments", shown.text};
        default:
            // Kinds without a D-Bus name of their own keep their text, such as "Operation failed
            // with ATT error: 0x0e".
            return {"org.bluez.Error.Failed", shown.text};
    }
}

}  // namespace

// Sets one Device1 property for each part the peripheral advertises. A part that is absent or
// empty is not set at all, so the central meets a missing property and not an empty one. The
// device must already be exported.
void BluezWorld::advertise(const std::string& device, const central::AdvertisingData& advertised) {
    const auto set = [&](const char* name, const sdbus::Variant& value) {
        bus_.set_property(device, "org.bluez.Device1", name, value);
    };
    if (advertised.address_type) {
        set("AddressType",
            sdbus::Variant(
                std::string(*advertised.address_type == central::AddressType::Public ? "public" : "random")));
    }
    if (advertised.tx_power) set("TxPower", sdbus::Variant(*advertised.tx_power));
    if (advertised.appearance) set("Appearance", sdbus::Variant(*advertised.appearance));
    if (!advertised.manufacturer_data.empty()) {
        // The map orders entries by company ID, whatever order they were advertised in: 0x0059,
        // 0x004C, 0xFFFF goes out as 0x004C, 0x0059, 0xFFFF. emplace keeps the first of two
        // entries with one ID.
        std::map<std::uint16_t, sdbus::Variant> entries;
        for (const auto& data : advertised.manufacturer_data)
            entries.emplace(data.company_id, sdbus::Variant(data.value));
        set("ManufacturerData", sdbus::Variant(entries));
    }
    if (!advertised.service_data.empty()) {
        // Keyed by the UUID's text; as above, a second entry for the same UUID is dropped.
        std::map<std::string, sdbus::Variant> entries;
        for (const auto& data : advertised.service_data)
            entries.emplace(data.uuid.to_string(), sdbus::Variant(data.value));
        set("ServiceData", sdbus::Variant(entries));
    }
    if (!advertised.service_uuids.empty()) {
        // A list and not a map, so the advertised order and any repeats go out unchanged.
        std::vector<std::string> uuids;
        for (const auto& uuid : advertised.service_uuids) uuids.push_back(uuid.to_string());
        set("UUIDs", sdbus::Variant(uuids));
    }
    if (!advertised.structures.empty()) {
        std::map<std::uint8_t, sdbus::Variant> entries;
        for (const auto& structure : advertised.structures)
            entries.emplace(structure.type, sdbus::Variant(structure.value));
        set("AdvertisingData", sdbus::Variant(entries));
    }
    if (advertised.flags) set("AdvertisingFlags", sdbus::Variant(*advertised.flags));
}

BluezWorld::BluezWorld() {
    // The adapter is exported before the central is made, so it is there when the central first
    // looks.
    bus_.add_adapter("hci0");
    central_ = gattlink::bluez::make_bluez_central();
}

namespace {

// The fake bluetoothd's name for what a pairing asks.
std::string pairing_request(gattlink::central::PairingPrompt prompt) {
    using gattlink::central::PairingPrompt;
    // The switch has no default, so a compiler can point out a prompt that is added later.
    // DisplayPinCode leaves the switch and reaches the throw.
    switch (prompt) {
        case PairingPrompt::DisplayPasskey:
            return "display";
        case PairingPrompt::Confirm:
            return "confirm";
        case PairingPrompt::EnterPasskey:
            return "passkey";
        case PairingPrompt::EnterPinCode:
            return "pin";
        case PairingPrompt::DisplayPinCode:
            break;
    }
    throw std::logic_error("the fake bluetoothd does not show PIN codes");
}

}  // namespace

// Exports the device first and then walks down its services, characteristics and descriptors,
// since each object is added under the path returned for its parent.
void BluezWorld::add(const PeripheralSpec& peripheral) {
    const auto device = bus_.add_device("hci0", peripheral.address, peripheral.name, peripheral.rssi);
    device_paths_[peripheral.address] = device;
    // This is the private overload, which takes an object path; the public one takes an address
    // and an RSSI.
    advertise(device, peripheral.advertised);
    if (peripheral.mtu) bus_.set_link_mtu(device, *peripheral.mtu);
    if (peripheral.pairing)
        bus_.plan_pairing(device, pairing_request(*peripheral.pairing), peripheral.passkey);
    // Numbered as the simulated peripheral numbers them; bluetoothd names its objects after the handles.
    std::uint16_t handle = 0x0001;
    // A service takes one handle, a characteristic two (declaration, then value) and a descriptor
    // one. A first service with one characteristic and one descriptor takes 1, 2 and 3, and 4, so
    // the next service starts at 5.
    for (const auto& service : peripheral.services) {
        const auto service_path =
            bus_.add_service(device, handle++, service.uuid.to_string(), service.primary);
        for (const auto& characteristic : service.characteristics) {
            const auto path = bus_.add_characteristic(
                service_path, {handle, characteristic.uuid.to_string(), flags_of(characteristic.properties),
                               characteristic.value});
            // Keyed by the value's handle, one past the declaration's, so this must come before
            // handle moves on.
            value_paths_.emplace(std::pair(peripheral.address, static_cast<std::uint16_t>(handle + 1)), path);
            handle += 2;
            // try_emplace keeps the first path, so a UUID found in two services stands for the one
            // exported first. The others are reached through their value handles.
            characteristic_paths_.try_emplace({peripheral.address, characteristic.uuid}, path);
            for (const auto& descriptor : characteristic.descriptors) {
                const auto descriptor_path = bus_.add_descriptor(path, handle++, descriptor.uuid.to_string(),
                                                                 descriptor.value, descriptor.flags);
                // Keyed by the characteristic, so its later descriptors do not replace the first
                // one, which is the one fail_next() uses.
                descriptor_paths_.try_emplace({peripheral.address, characteristic.uuid}, descriptor_path);
            }
        }
    }
}

void BluezWorld::drop(const std::string& address) {
    bus_.remove_le_device(device_paths_.at(address));
}

// Setting RSSI alone stands for hearing the device once more.
void BluezWorld::advertise(const std::string& address, std::int16_t rssi) {
    bus_.set_property(device_paths_.at(address), "org.bluez.Device1", "RSSI", sdbus::Variant(rssi));
}

void BluezWorld::remove_adapter() {
    bus_.remove_adapter("hci0");
}

void BluezWorld::add_adapter(const std::string& name) {
    bus_.add_adapter(name);
}

// bluez5's adapters: the fixture's alias, an address from the name's last digit.
central::AdapterInfo BluezWorld::adapter_info(const std::string& name) const {
    // The name must end in a digit. "hci0" gives 00:01:02:03:04:05 and "hci1" gives
    // 01:02:03:04:05:06; the two characters of an octet are its decimal digits.
    const int first = name.back() - '0';
    std::string address;
    for (int i = 0; i < 6; ++i) {
        if (i != 0) address += ':';
        const int octet = first + i;
        address += static_cast<char>('0' + octet / 10);
        address += static_cast<char>('0' + octet % 10);
    }
    // The last two fields are the adapter's power, on, and its block, off.
    return {name, "tessaly-test", address, true, false};
}

void BluezWorld::switch_power(bool powered) {
    bus_.set_property("/org/bluez/hci0", "org.bluez.Adapter1", "Powered", sdbus::Variant(powered));
}

void BluezWorld::stop_service() {
    bus_.stop_bluetoothd();
}

void BluezWorld::start_service() {
    bus_.start_bluetoothd();
    // Puts back the adapter alone; a case that needs peripherals after a restart has to add them
    // again.
    bus_.add_adapter("hci0");
}

void BluezWorld::drop_link(const std::string& address) {
    bus_.drop_link(device_paths_.at(address));
}

void BluezWorld::fail_next(const std::string& address, const Uuid& characteristic, Operation operation,
                           const central::Error& as_shown) {
    const auto [name, message] = bluez_failure(as_shown);
    // Connect is a call on the device object, so the characteristic is ignored there. Reading a
    // characteristic and reading a descriptor are both ReadValue and differ in the object path;
    // the descriptor is the characteristic's first.
    switch (operation) {
        case Operation::connect:
            return bus_.inject_error(device_paths_.at(address), "Connect", name, message);
        case Operation::read:
            return bus_.inject_error(characteristic_path(address, characteristic), "ReadValue", name,
                                     message);
        case Operation::write:
            return bus_.inject_error(characteristic_path(address, characteristic), "WriteValue", name,
                                     message);
        case Operation::subscribe:
            return bus_.inject_error(characteristic_path(address, characteristic), "StartNotify", name,
                                     message);
        case Operation::unsubscribe:
            return bus_.inject_error(characteristic_path(address, characteristic), "StopNotify", name,
                                     message);
        case Operation::read_descriptor:
            return bus_.inject_error(descriptor_paths_.at({address, characteristic}), "ReadValue", name,
                                     message);
    }
}

void BluezWorld::notify(const std::string& address, const Uuid& characteristic,
                        const std::vector<Bytes>& values) {
    bus_.notify(characteristic_path(address, characteristic), values);
}

std::vector<ReceivedWrite> BluezWorld::writes(const std::string& address, const Uuid& characteristic) {
    return writes_of(characteristic_path(address, characteristic));
}

void BluezWorld::notify_at(const std::string& address, std::uint16_t value_handle,
                           const std::vector<Bytes>& values) {
    bus_.notify(value_path(address, value_handle), values);
}

std::vector<ReceivedWrite> BluezWorld::writes_at(const std::string& address, std::uint16_t value_handle) {
    return writes_of(value_path(address, value_handle));
}

std::vector<ReceivedWrite> BluezWorld::writes_of(const std::string& path) {
    std::vector<ReceivedWrite> received;
    for (const auto& write : bus_.writes(path)) {
        // A "command" is a write without response; any other type counts as a write with response.
        received.push_back({write.value, write.type == "command" ? central::WriteType::WithoutResponse
                                                                 : central::WriteType::WithResponse});
    }
    return received;
}

const std::string& BluezWorld::value_path(const std::string& address, std::uint16_t value_handle) const {
    // The returned reference points into the map, whose entries stay in place when others are
    // added.
    auto found = value_paths_.find({address, value_handle});
    if (found == value_paths_.end()) {
        throw std::logic_error("no characteristic with value handle " + std::to_string(value_handle) +
                               " on " + address);
    }
    return found->second;
}

const std::string& BluezWorld::characteristic_path(const std::string& address,
                                                   const Uuid& characteristic) const {
    auto found = characteristic_paths_.find({address, characteristic});
    if (found == characteristic_paths_.end()) {
        // Names the UUID and the address, so that a mistake in a case shows up as such and not as
        // a failure of the central.
        throw std::logic_error("no characteristic " + characteristic.to_string() + " on " + address);
    }
    return found->second;
}

}  // namespace central_contract
