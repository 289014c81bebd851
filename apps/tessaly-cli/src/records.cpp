#include "records.hpp"

#include <array>
#include <charconv>
#include <ctime>
#include <optional>

#include "gattlink/handle.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/json.hpp"
#include "gattlink/names.hpp"

namespace tessaly_cli {

namespace {

// Empty both for text that is not a UUID and for a UUID without a known name, so callers need a
// single fallback.
std::optional<std::string_view> name_of(std::string_view uuid) {
    auto parsed = gattlink::Uuid::parse(uuid);
    return parsed ? gattlink::uuid_name(*parsed) : std::nullopt;
}

// "UUID Name", or the UUID alone.
std::string named(std::string_view uuid) {
    std::string out(uuid);
    if (const auto name = name_of(uuid)) out.append(" ").append(*name);
    return out;
}

// In the order of the record's members: read, write, write-without-response, notify, indicate.
std::vector<std::string_view> property_names(const gattlink::BleCharProperties& properties) {
    namespace property = gattlink::central::property;
    const std::pair<bool, std::uint8_t> flags[] = {
        {properties.read, property::kRead},
        {properties.write, property::kWrite},
        {properties.write_without_response, property::kWriteWithoutResponse},
        {properties.notify, property::kNotify},
        {properties.indicate, property::kIndicate}};
    std::vector<std::string_view> names;
    for (const auto& [set, bit] : flags) {
        if (set) names.push_back(property::names(bit).front());
    }
    return names;
}

// {"uuid","name",...}: the UUID and its name, or null.
gattlink::json::Object& named_json(gattlink::json::Object& object, std::string_view uuid) {
    return object.key("uuid").value(uuid).key("name").value(name_of(uuid));
}

void descriptor_json(std::string& out, const gattlink::BleAttributeDescriptor& descriptor) {
    gattlink::json::Object object(out);
    named_json(object, descriptor.uuid).key("handle").value(descriptor.handle);
    object.end();
}

void characteristic_json(std::string& out, const gattlink::BleAttributeCharacteristic& characteristic) {
    gattlink::json::Object object(out);
    named_json(object, characteristic.uuid).key("handle").value(characteristic.handle);
    object.key("value_handle").value(characteristic.value_handle);
    object.key("properties").value(property_names(characteristic.properties));
    object.key("descriptors").values(characteristic.descriptors, descriptor_json);
    object.end();
}

std::string characteristic_text(const gattlink::BleAttributeCharacteristic& characteristic) {
    std::string out =
        "  " + gattlink::handle_text(characteristic.value_handle) + " " + named(characteristic.uuid) + " [";
    const auto names = property_names(characteristic.properties);
    for (std::size_t i = 0; i < names.size(); ++i) out.append(i ? ", " : "").append(names[i]);
    return out + "]";
}

// Milliseconds since the epoch with the microseconds as a fraction: "1797412955093.045".
std::string_view time_text(std::array<char, 32>& text, std::chrono::system_clock::time_point at) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    char* end = std::to_chars(text.data(), text.data() + text.size() - 4, micros / 1000).ptr;
    const auto fraction = static_cast<int>(micros % 1000);
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 100);
    *end++ = static_cast<char>('0' + fraction / 10 % 10);
    *end++ = static_cast<char>('0' + fraction % 10);
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

// "2026-12-16T09:10:00.123Z".
std::string utc_time(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
    // Adding 1000 and dropping the first digit keeps the leading zeros: 45 becomes 1045 and then
    // "045". This counts on a time that is not before the epoch.
    const auto fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    return std::string(text.data(), length) + "." + fraction + "Z";
}

// The name alone goes through printable(); the text before it is taken as it is.
std::string with_name(std::string text, const std::optional<std::string>& name) {
    if (name) text.append(" ").append(printable(*name));
    return text;
}

}  // namespace

std::vector<std::string> details_lines(const gattlink::BleDeviceDetails& details, bool json) {
    if (json) return {gattlink::to_json(details)};
    std::vector<std::string> lines{"id: " + details.id};
    if (details.address_type) {
        lines.push_back("address type: " + *details.address_type +
                        (details.random_kind ? " (" + *details.random_kind + ")" : ""));
    }
    if (details.tx_power) lines.push_back("tx power: " + std::to_string(*details.tx_power) + " dBm");
    if (details.appearance) {
        lines.push_back(
            with_name("appearance: " + std::to_string(details.appearance->value), details.appearance->name));
    }
    for (const auto& data : details.manufacturer_data) {
        // The company name goes in before the colon, so the line reads as id, name, colon, value,
        // and stays well formed when the name is unknown.
        lines.push_back(
            with_name("manufacturer data: " + gattlink::hex16_text(data.company_id), data.company) + ": " +
            data.value);
    }
    for (const auto& data : details.service_data) {
        lines.push_back(with_name("service data: " + data.uuid, data.name) + ": " + data.value);
    }
    for (const auto& service : details.service_uuids) {
        lines.push_back(with_name("service: " + service.uuid, service.name));
    }
    if (!details.rssi_history.empty()) {
        // The 60 seconds are not measured here: the count is the full length of rssi_history, and
        // the wording depends on that list holding just this span.
        const auto count = details.rssi_history.size();
        lines.push_back("rssi: " + std::to_string(details.rssi_history.back().rssi) + " dBm (" +
                        std::to_string(count) + (count == 1 ? " reading" : " readings") +
                        " in the last 60 s)");
    }
    if (details.first_seen) lines.push_back("first seen: " + utc_time(*details.first_seen));
    if (details.last_seen) lines.push_back("last seen: " + utc_time(*details.last_seen));
    return lines;
}

std::string adapter_line(const gattlink::central::AdapterInfo& adapter, bool json) {
    if (!json) return adapter.id + " " + adapter.address + (adapter.powered ? " powered" : " off");
    std::string out;
    gattlink::json::Object object(out);
    object.key("name").value(adapter.id).key("address").value(adapter.address);
    object.key("powered").value(adapter.powered);
    object.end();
    return out;
}

std::string device_line(const gattlink::BleDevice& device, bool json) {
    if (json) return gattlink::to_json(device);
    // The value -128 marks a signal strength that is not known.
    std::string rssi = device.rssi == -128 ? "?" : std::to_string(device.rssi);
    // Right-aligns the signal in four columns: "-58" gets one space besides the separator, "?"
    // gets three and "-100" none. The size is compared first because the subtraction is unsigned
    // and would wrap for longer text.
    std::string out = device.id + " " + std::string(rssi.size() < 4 ? 4 - rssi.size() : 0, ' ') + rssi;
    if (!device.name.empty()) out += " " + printable(device.name);
    return out;
}

std::vector<std::string> service_lines(const gattlink::BleAttributeService& service, bool json) {
    if (json) {
        std::string out;
        gattlink::json::Object object(out);
        named_json(object, service.uuid).key("primary").value(service.is_primary);
        object.key("handle").value(service.handle).key("end_handle").value(service.end_handle);
        object.key("characteristics").values(service.characteristics, characteristic_json);
        object.end();
        return {out};
    }
    std::vector<std::string> lines{gattlink::handle_text(service.handle) + "-" +
                                   gattlink::handle_text(service.end_handle) + " " + named(service.uuid) +
                                   (service.is_primary ? "" : " (secondary)")};
    for (const auto& characteristic : service.characteristics) {
        lines.push_back(characteristic_text(characteristic));
        for (const auto& descriptor : characteristic.descriptors) {
            lines.push_back("    " + gattlink::handle_text(descriptor.handle) + " " + named(descriptor.uuid));
        }
    }
    return lines;
}

// {"id","uuid","handle","value", ...}: what a value line and a notification line begin with.
gattlink::json::Object& value_json(gattlink::json::Object& object, std::string_view id, std::string_view uuid,
                                   std::uint16_t handle, std::string_view hex) {
    return object.key("id").value(id).key("uuid").value(uuid).key("handle").value(handle).key("value").value(
        hex);
}

std::expected<std::string, std::string> value_line(std::string_view id, const ValueMeaning& characteristic,
                                                   std::uint16_t handle, std::span<const std::uint8_t> value,
                                                   Format format, bool json) {
    if (!json) return format_text(format, value, characteristic);
    std::string out;
    gattlink::json::Object object(out);
    value_json(object, id, characteristic.uuid.to_string(), handle, gattlink::bytes_to_hex(value));
    if (format != Format::hex) {
        auto reading = format_json(format, value, characteristic);
        if (!reading) return std::unexpected(reading.error());
        object.key(format_name(format)).value(gattlink::json::Raw{*reading});
    }
    object.end();
    return out;
}

std::string written_line(std::string_view id, std::string_view uuid, std::uint16_t handle,
                         std::span<const std::uint8_t> value, gattlink::central::WriteType type) {
    const bool request = type == gattlink::central::WriteType::WithResponse;
    std::string out;
    gattlink::json::Object object(out);
    value_json(object, id, uuid, handle, gattlink::bytes_to_hex(value))
        .key("type")
        .value(request ? "request" : "command");
    object.end();
    return out;
}

NotificationLines::NotificationLines(std::string_view id, ValueMeaning characteristic, std::uint16_t handle,
                                     Format format, bool json)
    : id_(id),
      meaning_(std::move(characteristic)),
      uuid_(meaning_.uuid.to_string()),
      handle_(handle),
      format_(format),
      json_(json) {}

std::expected<void, std::string> NotificationLines::append(std::string& out,
                                                           std::chrono::system_clock::time_point at,
                                                           std::string_view hex) const {
    const bool plain_hex = format_ == Format::hex;
    std::vector<std::uint8_t> bytes;
    if (!plain_hex) {
        auto decoded = gattlink::hex_to_bytes(hex);
        if (!decoded) return std::unexpected(decoded.error());
        bytes = std::move(*decoded);
    }
    if (!json_) {
        if (plain_hex) {
            out.append(hex);
            return {};
        }
        auto text = format_text(format_, bytes, meaning_);
        if (!text) return std::unexpected(text.error());
        out.append(*text);
        return {};
    }
    std::array<char, 32> time{};
    gattlink::json::Object object(out);
    object.key("t").value(gattlink::json::Raw{time_text(time, at)});
    value_json(object, id_, uuid_, handle_, hex);
    if (!plain_hex) {
        auto reading = format_json(format_, bytes, meaning_);
        if (!reading) return std::unexpected(reading.error());
        object.key(format_name(format_)).value(gattlink::json::Raw{*reading});
    }
    object.end();
    return {};
}

}  // namespace tessaly_cli
