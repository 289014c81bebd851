// The process's start-up and run, shared by `tessaly` and `tessaly-dev`.
#pragma once

#include <memory>
#include <vector>

#include "config.hpp"
#include "gattlink/central.hpp"
#include "gattlink/device_profile.hpp"
#include "gattlink/peripheral_server.hpp"

namespace tessaly {

struct LaunchOptions {
    bool automation = false;
    UpdateSettings updates = shipped_update_settings();
    // Twins listed beside the central's peripherals from the start.
    std::vector<gattlink::DeviceProfile> twins;
    // What serves profiles on the air (serve_device), and profiles it serves from the start.
    std::shared_ptr<gattlink::server::PeripheralServer> server;
    std::vector<gattlink::DeviceProfile> served;
};

// Builds everything in start-up order, runs the window until it closes and ends the process with
// its status (0 when the window is closed). A start-up failure ends it with its message and 101.
// The process ends without running static destructors: command and forwarder tasks may still be
// waiting on the central or the channel, and must not see their objects destroyed under them.
[[noreturn]] void run_application(std::shared_ptr<gattlink::central::Central> central,
                                  const LaunchOptions& options);

}  // namespace tessaly
