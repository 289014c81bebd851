#include "gattlink/advertising.hpp"
#include "gattlink/json.hpp"
#include "record_members.hpp"

namespace gattlink {

void append_json(std::string& out, const BleAppearance& appearance) {
    json::Object object(out);
    object.key("value").value(appearance.value).key("name").value(appearance.name);
    object.end();
}

void append_json(std::string& out, const BleManufacturerData& data) {
    json::Object object(out);
    object.key("company_id").value(data.company_id).key("company").value(data.company);
    object.key("value").value(data.value);
    object.end();
}

void append_json(std::string& out, const BleServiceData& data) {
    json::Object object(out);
    object.key("uuid").value(data.uuid).key("name").value(data.name).key("value").value(data.value);
    object.end();
}

void append_json(std::string& out, const BleNamedUuid& uuid) {
    json::Object object(out);
    object.key("uuid").value(uuid.uuid).key("name").value(uuid.name);
    object.end();
}

void append_json(std::string& out, const BleAdStructure& structure) {
    json::Object object(out);
    object.key("type").value(structure.type).key("value").value(structure.value);
    object.end();
}

void append_json(std::string& out, const BleRssiSample& sample) {
    json::Object object(out);
    object.key("t").value(sample.t).key("rssi").value(sample.rssi);
    object.end();
}

void append_json(std::string& out, const BleDeviceDetails& details) {
    json::Object object(out);
    object.key("id").value(details.id).key("address_type").value(details.address_type);
    if (details.random_kind) object.key("random_kind").value(*details.random_kind);
    object.key("tx_power").value(details.tx_power).key("appearance").value(details.appearance);
    object.key("manufacturer_data").value(details.manufacturer_data);
    object.key("service_data").value(details.service_data);
    object.key("service_uuids").value(details.service_uuids);
    object.key("rssi_history").value(details.rssi_history);
    object.key("first_seen").value(details.first_seen).key("last_seen").value(details.last_seen);
    object.key("advertising_data").value(details.advertising_data);
    object.key("advertising_flags").value(details.advertising_flags);
    object.key("connectable").value(details.connectable);
    object.end();
}

// get_devices' record, then the members that follow it.
void append_json(std::string& out, const BleDeviceSummary& summary) {
    json::Object object(out);
    append_members(object, summary.device);
    object.key("last_seen").value(summary.last_seen).key("companies").value(summary.companies);
    object.key("services").value(summary.services).key("service_uuids").value(summary.service_uuids);
    object.end();
}

// As [id, rssi, last_seen]: a crowd's every poll carries thousands of them.
void append_json(std::string& out, const BleDeviceSignal& signal) {
    json::Array array(out);
    array.value(signal.id).value(signal.rssi).value(signal.last_seen);
    array.end();
}

void append_json(std::string& out, const BleDeviceListing& listing) {
    json::Object object(out);
    object.key("version").value(listing.version).key("complete").value(listing.complete);
    object.key("devices").value(listing.devices).key("removed").value(listing.removed);
    object.key("signal").value(listing.signal);
    object.end();
}

}  // namespace gattlink
