// Diagnostic records: the back end's target "tessaly" and the BLE library's "gattlink::manager".
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace tessaly {

// Sends both targets to standard error with their level and source position. Call once, first.
void install_log_sinks();

// The back end's logger (target "tessaly"); without install_log_sinks() it writes nowhere.
std::shared_ptr<spdlog::logger> logger();

}  // namespace tessaly
