// The developer switches of tessaly-dev. The shipped tessaly has only --help, --version and its menu entry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo_scenes.hpp"

namespace tessaly::dev {

struct Switches {
    bool help = false;
    bool version = false;
    bool simulated = false;
    bool automation = false;
    std::vector<std::string> update_endpoints;  // empty: the shipped endpoint
    std::optional<std::string> update_pubkey;
    std::optional<std::string> update_ca;
    std::size_t sim_extra_devices = 0;
    std::size_t sim_crowd = 0;
    // Zero: as fast as the application takes the notifications.
    std::optional<std::uint32_t> sim_notify_hz;
    // Benchmark streams (gattlink::sim::DemoOptions::streams); a rate of zero: as fast as they are taken.
    std::size_t sim_streams = 0;
    std::uint32_t sim_stream_hz = 2000;
    std::uint64_t sim_stream_count = 0;
    // Situations to act out (demo_scenes.hpp).
    std::optional<AdapterScene> sim_adapter;
    std::optional<std::uint32_t> sim_drop_link_seconds;
    // Device profile files whose twins are listed beside the other devices.
    std::vector<std::string> twins;
    // With --simulated: device profile files served from the second simulated adapter from the start.
    std::vector<std::string> sim_serve;
};

extern const std::string_view kUsage;

// The switches after the program name, or why they are refused (print it with kUsage, exit 2).
std::expected<Switches, std::string> parse_switches(std::span<const std::string_view> args);

}  // namespace tessaly::dev
