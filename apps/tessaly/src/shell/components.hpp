// The update and process components the setup hook registers ("plugin:updater|…",
// "plugin:process|…"). This is where host/updater and host/process plug into the application.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "host/app.hpp"

namespace tessaly {

// Answered by "check" and "download_and_install" in a copy that is not a release folder: such a copy is
// updated by whoever installed it, and never asks the update service.
inline constexpr const char* kUpdatedByPackageManager =
    "This copy of Tessaly is updated by the system's package manager";

// "install_kind" ("release-folder" or "package"), "check" and "download_and_install", built from the
// "updater" settings of the configuration. Only a release folder (`app_folder` holds the marker file)
// checks for and installs updates itself.
std::expected<host::Component, std::string> make_update_component(const host::AppHandle& app,
                                                                  const std::filesystem::path& app_folder);

// "restart": starts this executable again with the same arguments, then ends this process.
std::expected<host::Component, std::string> make_process_component(const host::AppHandle& app);

}  // namespace tessaly
