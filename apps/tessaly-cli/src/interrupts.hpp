// Ctrl+C and termination as a stop request, so a scan or a subscription ends cleanly: the
// subscription is ended, the device disconnected and the output flushed. A second signal ends the
// process at once.
#pragma once

#include <stop_token>

namespace tessaly_cli {

// Call before any other thread starts: the signals are blocked in every thread and taken by one
// watcher. A closed pipe no longer ends the process; writes see EPIPE instead.
std::stop_token watch_interrupts();

}  // namespace tessaly_cli
