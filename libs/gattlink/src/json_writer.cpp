// The records' exact forms: compact, members in declaration order, none left out, an absent value as
// null. Their bytes are pinned by types_test.cpp.
#include <string_view>
#include <vector>

#include "gattlink/json.hpp"
#include "gattlink/types.hpp"
#include "record_members.hpp"

namespace gattlink {
namespace {

// Room for the fixed parts of a record (keys, quotes, braces); texts are added on top.
constexpr std::size_t kRecordOverhead = 96;

// The members after "type".
void append_members(json::Object&, const events::ScanStarted&) {}
void append_members(json::Object&, const events::ScanStopped&) {}

// The device becomes a nested object under "device"; its members do not mix with the event's
// "type".
void append_members(json::Object& out, const events::DeviceFound& event) {
    out.key("device").value(event.device);
}
void append_members(json::Object& out, const events::DeviceUpdated& event) {
    out.key("device").value(event.device);
}
void append_members(json::Object& out, const events::DeviceConnected& event) {
    out.key("id").value(event.id);
}
void append_members(json::Object& out, const events::DeviceDisconnected& event) {
    out.key("id").value(event.id);
}
void append_members(json::Object& out, const events::ServicesDiscovered& event) {
    out.key("device_id").value(event.device_id).key("services").value(event.services);
}
void append_members(json::Object& out, const events::CharacteristicRead& event) {
    out.key("device_id").value(event.device_id).key("char_uuid").value(event.char_uuid);
    out.key("value").value(event.value);
}
void append_members(json::Object& out, const events::CharacteristicWritten& event) {
    out.key("device_id").value(event.device_id).key("char_uuid").value(event.char_uuid);
}
void append_members(json::Object& out, const events::CharacteristicNotify& event) {
    out.key("device_id").value(event.device_id).key("char_uuid").value(event.char_uuid);
    out.key("value").value(event.value);
}
// The handle goes along with the UUID because two characteristics of one device may share a UUID,
// and the handle tells them apart.
void append_members(json::Object& out, const events::AttributeNotify& event) {
    out.key("device_id").value(event.device_id).key("handle").value(event.handle);
    out.key("char_uuid").value(event.char_uuid).key("value").value(event.value);
}
void append_members(json::Object& out, const events::Error& event) {
    out.key("message").value(event.message);
}
// Shared by the plain BleAdapterState record and the AdapterStateChanged event, so a member added
// here appears in both.
void append_members(json::Object& out, const BleAdapterState& state) {
    out.key("state").value(state.state).key("adapters").value(state.adapters);
    out.key("selected").value(state.selected);
}
// The state is written flat: "state", "adapters" and "selected" stand right beside "type", with no
// object around them.
void append_members(json::Object& out, const events::AdapterStateChanged& event) {
    append_members(out, event.state);
}
void append_members(json::Object& out, const events::ConnectionLost& event) {
    out.key("id").value(event.id).key("name").value(event.name);
}
void append_members(json::Object& out, const events::PairingRequest& event) {
    out.key("request").value(event.request).key("id").value(event.id).key("prompt").value(event.prompt);
    out.key("passkey").value(event.passkey).key("pin_code").value(event.pin_code);
}
void append_members(json::Object& out, const events::PairingEnded& event) {
    out.key("request").value(event.request);
}

// How much text an event carries, so its JSON is written into one allocation; notifications
// are the hot path.
std::size_t text_size(const auto&) {
    // The fallback for events without an overload of their own below. The result is used for a
    // reservation and nothing else, so an estimate of zero may cost another allocation but never
    // changes the JSON.
    return 0;
}
// Escapes are not counted. A 17-byte id, a 36-byte UUID and a 40-digit value make 93, and with
// kRecordOverhead 189 bytes are reserved.
std::size_t text_size(const events::CharacteristicRead& event) {
    return event.device_id.size() + event.char_uuid.size() + event.value.size();
}
std::size_t text_size(const events::CharacteristicNotify& event) {
    return event.device_id.size() + event.char_uuid.size() + event.value.size();
}
// The handle is not counted here; its text has to fit into kRecordOverhead along with the keys.
std::size_t text_size(const events::AttributeNotify& event) {
    return event.device_id.size() + event.char_uuid.size() + event.value.size();
}

}  // namespace

// Stands outside the unnamed namespace and writes no braces, so code in another source file can
// put a device's members into an object it has opened itself and add more after them.
void append_members(json::Object& out, const BleDevice& device) {
    out.key("id").value(device.id).key("name").value(device.name).key("rssi").value(device.rssi);
    out.key("address").value(device.address).key("connected").value(device.connected);
}

void append_json(std::string& out, const BleDevice& device) {
    // reserve() takes a total capacity, not an increment, so the text already in `out` is part of
    // the sum; without it, appending to a long text would reserve nothing useful.
    out.reserve(out.size() + kRecordOverhead + device.id.size() + device.name.size() + device.address.size());
    json::Object object(out);
    append_members(object, device);
    object.end();
}

// Writes all five flags, false ones too, so a reader need not treat a missing key as false.
void append_json(std::string& out, const BleCharProperties& properties) {
    json::Object object(out);
    object.key("read").value(properties.read).key("write").value(properties.write);
    object.key("write_without_response").value(properties.write_without_response);
    object.key("notify").value(properties.notify).key("indicate").value(properties.indicate);
    object.end();
}

void append_json(std::string& out, const BleCharacteristic& characteristic) {
    json::Object object(out);
    object.key("uuid").value(characteristic.uuid).key("properties").value(characteristic.properties);
    object.key("value").value(characteristic.value);
    object.end();
}

// Nesting runs through value(): a service writes its characteristics, and each of those its
// properties, by the overloads in this file. A change to an inner record therefore shows in the
// outer ones.
void append_json(std::string& out, const BleService& service) {
    json::Object object(out);
    object.key("uuid").value(service.uuid).key("is_primary").value(service.is_primary);
    object.key("characteristics").value(service.characteristics);
    object.end();
}

// The form for lookups by UUID, without a handle; BleAttributeDescriptor below is the one that
// carries it.
void append_json(std::string& out, const BleDescriptor& descriptor) {
    json::Object object(out);
    object.key("uuid").value(descriptor.uuid).key("flags").value(descriptor.flags);
    object.end();
}

void append_json(std::string& out, const BleAttributeDescriptor& descriptor) {
    json::Object object(out);
    object.key("handle").value(descriptor.handle).key("uuid").value(descriptor.uuid);
    object.key("flags").value(descriptor.flags);
    object.end();
}

// Both handles are written because they differ in GATT: one belongs to the characteristic's
// declaration, the other to the attribute that holds its value. Subscriptions in the manager are
// tracked by the value handle.
void append_json(std::string& out, const BleAttributeCharacteristic& characteristic) {
    json::Object object(out);
    object.key("handle").value(characteristic.handle).key("value_handle").value(characteristic.value_handle);
    object.key("uuid").value(characteristic.uuid).key("properties").value(characteristic.properties);
    object.key("descriptors").value(characteristic.descriptors);
    object.end();
}

void append_json(std::string& out, const BleAttributeService& service) {
    json::Object object(out);
    object.key("uuid").value(service.uuid).key("is_primary").value(service.is_primary);
    object.key("handle").value(service.handle).key("end_handle").value(service.end_handle);
    object.key("characteristics").value(service.characteristics);
    object.end();
}

void append_json(std::string& out, const BleLinkInfo& link) {
    json::Object object(out);
    object.key("mtu").value(link.mtu);
    object.end();
}

void append_json(std::string& out, const BleAdapter& adapter) {
    json::Object object(out);
    object.key("id")
        .value(adapter.id)
        .key("alias")
        .value(adapter.alias)
        .key("address")
        .value(adapter.address);
    object.key("powered").value(adapter.powered);
    object.end();
}

void append_json(std::string& out, const BleAdapterState& state) {
    json::Object object(out);
    append_members(object, state);
    object.end();
}

void append_json(std::string& out, const BlePairingState& state) {
    json::Object object(out);
    object.key("paired").value(state.paired).key("bonded").value(state.bonded);
    object.key("trusted").value(state.trusted);
    object.end();
}

// The pairing is flattened: `device.pairing` gives three members beside "id" and "name", not a
// nested object. Its keys match those of BlePairingState above, so a key renamed in one place has
// to be renamed in the other.
void append_json(std::string& out, const BlePairedDevice& device) {
    json::Object object(out);
    object.key("id").value(device.id).key("name").value(device.name).key("address").value(device.address);
    object.key("paired").value(device.pairing.paired).key("bonded").value(device.pairing.bonded);
    object.key("trusted").value(device.pairing.trusted);
    object.end();
}

void append_json(std::string& out, const std::vector<BlePairedDevice>& devices) {
    json::append_value(out, devices);
}

// The visitor picks the overloads at compile time. A new event alternative needs a kTag and an
// append_members overload, or this does not build; a missing text_size overload goes unnoticed,
// since the generic one then answers zero.
void append_json(std::string& out, const BleEvent& event) {
    out.reserve(out.size() + kRecordOverhead +
                std::visit([](const auto& alternative) { return text_size(alternative); }, event));
    json::Object object(out);
    std::visit(
        [&object](const auto& alternative) {
            // Written before the members, so "type" is the first key of an event and a reader can
            // choose the form before it meets the rest.
            object.key("type").value(alternative.kTag);
            append_members(object, alternative);
        },
        event);
    object.end();
}

void append_json(std::string& out, const std::vector<BleDevice>& devices) {
    json::append_value(out, devices);
}

void append_json(std::string& out, const std::vector<BleService>& services) {
    json::append_value(out, services);
}

void append_json(std::string& out, const std::vector<BleDescriptor>& descriptors) {
    json::append_value(out, descriptors);
}

void append_json(std::string& out, const std::vector<BleAttributeService>& services) {
    json::append_value(out, services);
}

}  // namespace gattlink
