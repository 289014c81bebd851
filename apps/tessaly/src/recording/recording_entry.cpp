#include "recording_entry.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "gattlink/json.hpp"

namespace tessaly {

namespace {

constexpr std::array<std::string_view, 4> kDirections{"tx", "rx", "info", "error"};

// 0 is no handle.
std::optional<std::uint16_t> handle_or_none(std::uint16_t handle) {
    return handle == 0 ? std::nullopt : std::optional(handle);
}

std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                     const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::unexpected(std::string(key) + " is not text");
    return it->get<std::string>();
}

}  // namespace

std::expected<std::optional<std::uint16_t>, std::string> entry_handle(const nlohmann::json& entry) {
    const auto it = entry.find("handle");
    if (it == entry.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 || it->get<std::uint64_t>() > 0xFFFF)
        return std::unexpected("handle is not a whole number from 1 to 65535");
    return static_cast<std::uint16_t>(it->get<std::uint64_t>());
}

bool is_log_direction(std::string_view direction) {
    for (const auto known : kDirections) {
        if (known == direction) return true;
    }
    return false;
}

void append_recording_line(std::string& out, const RecordingEntry& entry) {
    gattlink::json::Object line(out);
    line.key("timestamp").value(entry.timestamp_us).key("direction").value(entry.direction);
    line.key("device").value(entry.device).key("uuid").value(entry.uuid);
    line.key("handle").value(handle_or_none(entry.handle.value_or(0))).key("value").value(entry.value);
    line.key("message").value(entry.message);
    line.end();
    out.push_back('\n');
}

void append_notification_line(std::string& out, std::int64_t timestamp_us, std::string_view device,
                              std::string_view uuid, std::uint16_t handle, std::string_view value) {
    gattlink::json::Object line(out);
    line.key("timestamp").value(timestamp_us).key("direction").value("rx").key("device").value(device);
    line.key("uuid").value(uuid).key("handle").value(handle_or_none(handle)).key("value").value(value);
    line.key("message").value(gattlink::json::Joined{{"Notify ", uuid, ": ", value}});
    line.end();
    out.push_back('\n');
}

std::expected<RecordingEntry, std::string> parse_recording_line(std::string_view line) {
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object()) return std::unexpected("not a JSON object");
    RecordingEntry entry;
    const auto timestamp = object.find("timestamp");
    if (timestamp == object.end() || !timestamp->is_number_integer())
        return std::unexpected("timestamp is not a whole number");
    entry.timestamp_us = timestamp->get<std::int64_t>();
    const auto direction = object.find("direction");
    if (direction == object.end() || !direction->is_string() ||
        !is_log_direction(direction->get<std::string>()))
        return std::unexpected("direction is not tx, rx, info or error");
    entry.direction = direction->get<std::string>();
    const auto message = object.find("message");
    if (message == object.end() || !message->is_string()) return std::unexpected("message is not text");
    entry.message = message->get<std::string>();
    for (auto [key, field] : {std::pair{"device", &entry.device}, std::pair{"uuid", &entry.uuid},
                              std::pair{"value", &entry.value}}) {
        auto text = optional_text(object, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    auto handle = entry_handle(object);
    if (!handle) return std::unexpected(handle.error());
    entry.handle = *handle;
    return entry;
}

}  // namespace tessaly
