#include "records.hpp"

#include <array>
#include <charconv>
#include <ctime>
#include <optional>

#include "gattlink/handle.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/names.hpp"
#include "json_text.hpp"

namespace tessaly_cli {

namespace {

std::optional<std::string_view> name_of(std::string_view uuid) {
    auto parsed = gattlink::Uuid::parse(uuid);
    return parsed ? gattlink::uuid_name(*parsed) : std::nullopt;
}

std::string json_name(std::string_view uuid) {
    const auto name = name_of(uuid);
    return name ? json_string(*name) : "null";
}

// "UUID Name", or the UUID alone.
std::string named(std::string_view uuid) {
    std::string out(uuid);
    if (const auto name = name_of(uuid)) out.append(" ").append(*name);
    return out;
}

std::vector<std::string_view> property_names(const gattlink::BleCharProperties& properties) {
    std::vector<std::string_view> names;
    if (properties.read) names.emplace_back("read");
    if (properties.write) names.emplace_back("write");
    if (properties.write_without_response) names.emplace_back("write-without-response");
    if (properties.notify) names.emplace_back("notify");
    if (properties.indicate) names.emplace_back("indicate");
    return names;
}

std::string handle_json(std::uint16_t handle) {
    return std::to_string(handle);
}

std::string characteristic_json(const gattlink::BleAttributeCharacteristic& characteristic) {
    const auto& uuid = characteristic.uuid;
    std::string out = R"({"uuid":)" + json_string(uuid) + R"(,"name":)" + json_name(uuid) + R"(,"handle":)" +
                      handle_json(characteristic.handle) + R"(,"value_handle":)" +
                      handle_json(characteristic.value_handle) + R"(,"properties":[)";
    const auto names = property_names(characteristic.properties);
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + json_string(names[i]);
    out += R"(],"descriptors":[)";
    for (std::size_t i = 0; i < characteristic.descriptors.size(); ++i) {
        const auto& descriptor = characteristic.descriptors[i];
        out += (i ? "," : "") +
               (R"({"uuid":)" + json_string(descriptor.uuid) + R"(,"name":)" + json_name(descriptor.uuid) +
                R"(,"handle":)" + handle_json(descriptor.handle) + "}");
    }
    return out + "]}";
}

std::string characteristic_text(const gattlink::BleAttributeCharacteristic& characteristic) {
    std::string out =
        "  " + gattlink::handle_text(characteristic.value_handle) + " " + named(characteristic.uuid) + " [";
    const auto names = property_names(characteristic.properties);
    for (std::size_t i = 0; i < names.size(); ++i) out.append(i ? ", " : "").append(names[i]);
    return out + "]";
}

void append_time(std::string& out, std::chrono::system_clock::time_point at) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    std::array<char, 24> digits{};
    auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), micros / 1000);
    out.append(digits.data(), end);
    const auto fraction = static_cast<int>(micros % 1000);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + fraction / 100));
    out.push_back(static_cast<char>('0' + fraction / 10 % 10));
    out.push_back(static_cast<char>('0' + fraction % 10));
}

// "2026-12-16T09:10:00.123Z".
std::string utc_time(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
    const auto fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    return std::string(text.data(), length) + "." + fraction + "Z";
}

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
    if (json) {
        return R"({"name":)" + json_string(adapter.id) + R"(,"address":)" + json_string(adapter.address) +
               R"(,"powered":)" + (adapter.powered ? "true" : "false") + "}";
    }
    return adapter.id + " " + adapter.address + (adapter.powered ? " powered" : " off");
}

std::string device_line(const gattlink::BleDevice& device, bool json) {
    if (json) return gattlink::to_json(device);
    std::string rssi = device.rssi == -128 ? "?" : std::to_string(device.rssi);
    std::string out = device.id + " " + std::string(rssi.size() < 4 ? 4 - rssi.size() : 0, ' ') + rssi;
    if (!device.name.empty()) out += " " + printable(device.name);
    return out;
}

std::vector<std::string> service_lines(const gattlink::BleAttributeService& service, bool json) {
    if (json) {
        std::string out = R"({"uuid":)" + json_string(service.uuid) + R"(,"name":)" +
                          json_name(service.uuid) + R"(,"primary":)" +
                          (service.is_primary ? "true" : "false") + R"(,"handle":)" +
                          handle_json(service.handle) + R"(,"end_handle":)" +
                          handle_json(service.end_handle) + R"(,"characteristics":[)";
        for (std::size_t i = 0; i < service.characteristics.size(); ++i) {
            out += (i ? "," : "") + characteristic_json(service.characteristics[i]);
        }
        return {out + "]}"};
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

std::expected<std::string, std::string> value_line(std::string_view id, std::string_view uuid,
                                                   std::uint16_t handle, std::span<const std::uint8_t> value,
                                                   Format format, bool json) {
    if (!json) return format_text(format, value);
    std::string out = R"({"id":)" + json_string(id) + R"(,"uuid":)" + json_string(uuid) + R"(,"handle":)" +
                      handle_json(handle) + R"(,"value":)" + json_string(gattlink::bytes_to_hex(value));
    if (format != Format::hex) {
        auto reading = format_json(format, value);
        if (!reading) return std::unexpected(reading.error());
        out += "," + json_string(format_name(format)) + ":" + *reading;
    }
    return out + "}";
}

std::string written_line(std::string_view id, std::string_view uuid, std::uint16_t handle,
                         std::span<const std::uint8_t> value, gattlink::central::WriteType type) {
    const bool request = type == gattlink::central::WriteType::WithResponse;
    return R"({"id":)" + json_string(id) + R"(,"uuid":)" + json_string(uuid) + R"(,"handle":)" +
           handle_json(handle) + R"(,"value":)" + json_string(gattlink::bytes_to_hex(value)) + R"(,"type":)" +
           (request ? R"("request")" : R"("command")") + "}";
}

NotificationLines::NotificationLines(std::string_view id, std::string_view uuid, std::uint16_t handle,
                                     Format format, bool json)
    : json_prefix_(R"({"t":)"),
      json_middle_(R"(,"id":)" + json_string(id) + R"(,"uuid":)" + json_string(uuid) + R"(,"handle":)" +
                   handle_json(handle) + R"(,"value":")"),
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
        auto text = format_text(format_, bytes);
        if (!text) return std::unexpected(text.error());
        out.append(*text);
        return {};
    }
    out.append(json_prefix_);
    append_time(out, at);
    out.append(json_middle_).append(hex).push_back('"');
    if (!plain_hex) {
        auto reading = format_json(format_, bytes);
        if (!reading) return std::unexpected(reading.error());
        out.append(",\"").append(format_name(format_)).append("\":").append(*reading);
    }
    out.push_back('}');
    return {};
}

}  // namespace tessaly_cli
