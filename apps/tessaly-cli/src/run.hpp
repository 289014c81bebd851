// Runs one subcommand: its lines on standard output, an error's text on standard error.
#pragma once

#include <memory>
#include <stop_token>

#include "gattlink/central.hpp"
#include "gattlink/peripheral_server.hpp"
#include "line_output.hpp"
#include "options.hpp"

namespace tessaly_cli {

inline constexpr int kFailureStatus = 1;
// Interrupted before the subcommand could do its work (a scan or a subscription that is
// interrupted has done it, and succeeds).
inline constexpr int kInterruptedStatus = 130;

// The exit status: 0, kFailureStatus, kUsageStatus or kInterruptedStatus. `server` serves the serve
// subcommand's profile; the others use `central`.
int run(const Options& options, std::shared_ptr<gattlink::central::Central> central,
        std::shared_ptr<gattlink::server::PeripheralServer> server, LineOutput& out,
        std::stop_token interrupted);

}  // namespace tessaly_cli
