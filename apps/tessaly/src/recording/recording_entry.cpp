#include "recording_entry.hpp"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

namespace tessaly {

namespace {

constexpr std::array<std::string_view, 4> kDirections{"tx", "rx", "info", "error"};

// The inside of a JSON string; bytes from 0x80 up pass as they are (the entries' texts are UTF-8
// already).
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[static_cast<unsigned char>(c) >> 4];
                    out += kHex[static_cast<unsigned char>(c) & 0xF];
                } else {
                    out += c;
                }
        }
    }
}

void append_string(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_string(out, *text);
    } else {
        out += "null";
    }
}

void append_number(std::string& out, std::int64_t value) {
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// 0 is no handle.
void append_handle(std::string& out, std::uint16_t handle) {
    if (handle == 0) {
        out += "null";
    } else {
        append_number(out, handle);
    }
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
    out += R"({"timestamp":)";
    append_number(out, entry.timestamp_us);
    out += R"(,"direction":)";
    append_string(out, entry.direction);
    out += R"(,"device":)";
    append_optional(out, entry.device);
    out += R"(,"uuid":)";
    append_optional(out, entry.uuid);
    out += R"(,"handle":)";
    append_handle(out, entry.handle.value_or(0));
    out += R"(,"value":)";
    append_optional(out, entry.value);
    out += R"(,"message":)";
    append_string(out, entry.message);
    out += "}\n";
}

void append_notification_line(std::string& out, std::int64_t timestamp_us, std::string_view device,
                              std::string_view uuid, std::uint16_t handle, std::string_view value) {
    out += R"({"timestamp":)";
    append_number(out, timestamp_us);
    out += R"(,"direction":"rx","device":)";
    append_string(out, device);
    out += R"(,"uuid":)";
    append_string(out, uuid);
    out += R"(,"handle":)";
    append_handle(out, handle);
    out += R"(,"value":)";
    append_string(out, value);
    out += R"(,"message":)";
    out += "\"Notify ";
    append_escaped(out, uuid);
    out += ": ";
    append_escaped(out, value);
    out += "\"}\n";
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
