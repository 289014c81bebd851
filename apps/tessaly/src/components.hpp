// The update and process components the setup hook registers ("plugin:updater|…",
// "plugin:process|…"). This is where host/updater and host/process plug into the application.
#pragma once

#include <expected>
#include <string>

#include "host/app.hpp"

namespace tessaly {

// "check" and "download_and_install", built from the "updater" settings of the configuration.
std::expected<host::Component, std::string> make_update_component(const host::AppHandle& app);

// "restart": starts this executable again with the same arguments, then ends this process.
std::expected<host::Component, std::string> make_process_component(const host::AppHandle& app);

}  // namespace tessaly
