// One entry of a session recording and its line in the recording's file.
//
// A recording is JSON Lines: one object per log entry, members in this order,
//   {"timestamp":1765877400123456,"direction":"rx","device":"AA:BB:CC:DD:EE:01",
//    "uuid":"00002a37-0000-1000-8000-00805f9b34fb","handle":12,"value":"06 42","message":"Notify …: 06 42"}
// "timestamp" is microseconds since the Unix epoch; "direction" is "tx", "rx", "info" or "error" as
// in the page's log; "handle" is the characteristic's value handle (or a descriptor's handle), which
// tells two instances with one UUID apart; "device", "uuid", "handle" and "value" are null when the
// entry has none.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

struct RecordingEntry {
    std::int64_t timestamp_us = 0;
    std::string direction;
    std::optional<std::string> device;
    std::optional<std::string> uuid;
    std::optional<std::uint16_t> handle;
    std::optional<std::string> value;
    std::string message;

    friend bool operator==(const RecordingEntry&, const RecordingEntry&) = default;
};

// The entry's "handle": absent or null, or a whole number from 1 to 65535.
std::expected<std::optional<std::uint16_t>, std::string> entry_handle(const nlohmann::json& entry);

// The directions the page's log knows.
bool is_log_direction(std::string_view direction);

// Appends the entry's line, its line feed included.
void append_recording_line(std::string& out, const RecordingEntry& entry);

// Appends the line of a notification as the page logs it: "Notify {uuid}: {value}", received. A
// handle of 0 (the central did not know it) is written as null.
void append_notification_line(std::string& out, std::int64_t timestamp_us, std::string_view device,
                              std::string_view uuid, std::uint16_t handle, std::string_view value);

// The entry of one line (without its line feed), or why it is not one.
std::expected<RecordingEntry, std::string> parse_recording_line(std::string_view line);

}  // namespace tessaly
