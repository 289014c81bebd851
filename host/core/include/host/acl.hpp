// Which commands a window's page may call.
#pragma once

#include <string>
#include <string_view>

#include "host/config.hpp"

namespace host {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// True for the application's own commands, and for a host command the window's permission set
// grants.
bool command_allowed(const Config& config, std::string_view window, std::string_view command);

// "Command {name} not allowed by ACL"
std::string not_allowed_text(std::string_view command);

}  // namespace host
