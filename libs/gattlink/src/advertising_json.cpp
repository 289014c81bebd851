#include <charconv>
#include <string_view>

#include "gattlink/advertising.hpp"
#include "json_string.hpp"

namespace gattlink {
namespace {

void append_number(std::string& out, std::int64_t number) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, end);
}

void append_key(std::string& out, std::string_view key) {
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_json_string(out, *text);
    } else {
        out.append("null");
    }
}

template <class Number>
void append_number_or_null(std::string& out, const std::optional<Number>& number) {
    if (number) {
        append_number(out, *number);
    } else {
        out.append("null");
    }
}

template <class Item, class Write>
void append_array(std::string& out, const std::vector<Item>& items, Write write) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        write(items[i]);
    }
    out.push_back(']');
}

}  // namespace

void append_json(std::string& out, const BleDeviceDetails& details) {
    out.push_back('{');
    append_key(out, "id");
    append_json_string(out, details.id);
    out.push_back(',');
    append_key(out, "address_type");
    append_text_or_null(out, details.address_type);
    if (details.random_kind) {
        out.push_back(',');
        append_key(out, "random_kind");
        append_json_string(out, *details.random_kind);
    }
    out.push_back(',');
    append_key(out, "tx_power");
    append_number_or_null(out, details.tx_power);
    out.push_back(',');
    append_key(out, "appearance");
    if (details.appearance) {
        out.push_back('{');
        append_key(out, "value");
        append_number(out, details.appearance->value);
        out.push_back(',');
        append_key(out, "name");
        append_text_or_null(out, details.appearance->name);
        out.push_back('}');
    } else {
        out.append("null");
    }
    out.push_back(',');
    append_key(out, "manufacturer_data");
    append_array(out, details.manufacturer_data, [&](const BleManufacturerData& data) {
        out.push_back('{');
        append_key(out, "company_id");
        append_number(out, data.company_id);
        out.push_back(',');
        append_key(out, "company");
        append_text_or_null(out, data.company);
        out.push_back(',');
        append_key(out, "value");
        append_json_string(out, data.value);
        out.push_back('}');
    });
    out.push_back(',');
    append_key(out, "service_data");
    append_array(out, details.service_data, [&](const BleServiceData& data) {
        out.push_back('{');
        append_key(out, "uuid");
        append_json_string(out, data.uuid);
        out.push_back(',');
        append_key(out, "name");
        append_text_or_null(out, data.name);
        out.push_back(',');
        append_key(out, "value");
        append_json_string(out, data.value);
        out.push_back('}');
    });
    out.push_back(',');
    append_key(out, "service_uuids");
    append_array(out, details.service_uuids, [&](const BleNamedUuid& uuid) {
        out.push_back('{');
        append_key(out, "uuid");
        append_json_string(out, uuid.uuid);
        out.push_back(',');
        append_key(out, "name");
        append_text_or_null(out, uuid.name);
        out.push_back('}');
    });
    out.push_back(',');
    append_key(out, "rssi_history");
    append_array(out, details.rssi_history, [&](const BleRssiSample& sample) {
        out.push_back('{');
        append_key(out, "t");
        append_number(out, sample.t);
        out.push_back(',');
        append_key(out, "rssi");
        append_number(out, sample.rssi);
        out.push_back('}');
    });
    out.push_back(',');
    append_key(out, "first_seen");
    append_number_or_null(out, details.first_seen);
    out.push_back(',');
    append_key(out, "last_seen");
    append_number_or_null(out, details.last_seen);
    out.push_back(',');
    append_key(out, "advertising_data");
    append_array(out, details.advertising_data, [&](const BleAdStructure& structure) {
        out.push_back('{');
        append_key(out, "type");
        append_number(out, structure.type);
        out.push_back(',');
        append_key(out, "value");
        append_json_string(out, structure.value);
        out.push_back('}');
    });
    out.push_back(',');
    append_key(out, "advertising_flags");
    append_text_or_null(out, details.advertising_flags);
    out.push_back(',');
    append_key(out, "connectable");
    out.append(!details.connectable ? "null" : *details.connectable ? "true" : "false");
    out.push_back('}');
}

void append_json(std::string& out, const BleDeviceSummary& summary) {
    // get_devices' record, reopened to add the members that follow it.
    append_json(out, summary.device);
    out.pop_back();
    out.push_back(',');
    append_key(out, "last_seen");
    append_number_or_null(out, summary.last_seen);
    out.push_back(',');
    append_key(out, "companies");
    append_array(out, summary.companies,
                 [&](const std::string& company) { append_json_string(out, company); });
    out.push_back(',');
    append_key(out, "services");
    append_array(out, summary.services,
                 [&](const std::string& service) { append_json_string(out, service); });
    out.push_back(',');
    append_key(out, "service_uuids");
    append_array(out, summary.service_uuids, [&](const std::string& uuid) { append_json_string(out, uuid); });
    out.push_back('}');
}

void append_json(std::string& out, const BleDeviceListing& listing) {
    out.push_back('{');
    append_key(out, "version");
    append_number(out, static_cast<std::int64_t>(listing.version));
    out.push_back(',');
    append_key(out, "complete");
    out.append(listing.complete ? "true" : "false");
    out.push_back(',');
    append_key(out, "devices");
    append_array(out, listing.devices, [&](const BleDeviceSummary& summary) { append_json(out, summary); });
    out.push_back(',');
    append_key(out, "removed");
    append_array(out, listing.removed, [&](const std::string& id) { append_json_string(out, id); });
    out.push_back(',');
    // Each as [id, rssi, last_seen]: a crowd's every poll carries thousands of them.
    append_key(out, "signal");
    append_array(out, listing.signal, [&](const BleDeviceSignal& signal) {
        out.push_back('[');
        append_json_string(out, signal.id);
        out.push_back(',');
        append_number(out, signal.rssi);
        out.push_back(',');
        append_number_or_null(out, signal.last_seen);
        out.push_back(']');
    });
    out.push_back('}');
}

}  // namespace gattlink
