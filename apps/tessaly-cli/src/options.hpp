// tessaly-cli's command line: one subcommand and its arguments, read with CLI11.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "value_format.hpp"

namespace tessaly_cli {

enum class Subcommand { adapters, scan, info, gatt, read, write, notify, capture, serve };

// A characteristic as the command line names it: by handle, or by UUID (canonical 36-character text).
struct Target {
    std::string uuid;
    std::optional<std::uint16_t> handle;
};

struct Options {
    Subcommand subcommand = Subcommand::adapters;
    bool json = false;
    bool simulated = false;
    // BlueZ: notifications through AcquireNotify's sockets where offered.
    bool acquire_notify = false;
    // With --simulated: the heart-rate sensor's notifications per second; 0 is as fast as they are taken.
    std::optional<std::uint32_t> sim_notify_hz;
    // Device profile files whose twins are listed beside the central's devices.
    std::vector<std::string> twins;
    // How long a subcommand that names a device scans for it when it is not listed yet.
    std::chrono::milliseconds scan_timeout{10'000};

    std::string id;
    Target target;  // read, write, notify
    Format format = Format::hex;
    std::vector<std::uint8_t> value;  // write
    bool without_response = false;    // write
    // scan: how long to scan; notify: when to stop (absent: until interrupted or --count is reached);
    // capture: how long to record notifications first (absent: none are recorded); serve: when to stop
    // serving (absent: until interrupted).
    std::optional<std::chrono::milliseconds> duration;
    std::optional<std::uint64_t> count;  // notify
    std::string output;                  // capture: the profile file to create
    std::string profile;                 // serve: the device profile file to serve
    std::optional<std::string> adapter;  // serve: the adapter to serve from (address or identifier)
};

// A command line answered without running anything (help, version, usage errors): what to print
// and the exit status.
struct Finish {
    int status = 0;
    std::string out;
    std::string err;
};

inline constexpr int kUsageStatus = 2;

// Reads argv (the program name first).
std::expected<Options, Finish> read_options(int argc, const char* const* argv);

// The UUID forms the command line takes: any of gattlink's text forms, or a 16- or 32-bit
// Bluetooth SIG number ("2a37", "0000180d", "0x0000180d"). The error is the application's text
// ("Invalid UUID: ...").
std::expected<std::string, std::string> command_line_uuid(std::string_view text);

// What names a characteristic on the command line: "0x" and one to four hex digits is a handle
// ("0x000b"), anything else a UUID as command_line_uuid reads it.
std::expected<Target, std::string> command_line_target(std::string_view text);

}  // namespace tessaly_cli
