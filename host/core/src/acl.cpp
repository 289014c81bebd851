/*
 * Decides by exact command name whether a window may call a host command; a window without a
 * permission entry is granted none.
 */
#include "host/acl.hpp"

namespace host {

bool command_allowed(const Config& config, std::string_view window, std::string_view command) {
    if (!command.starts_with(kPluginPrefix)) return true;
    const auto granted = config.permissions.find(window);
    return granted != config.permissions.end() && granted->second.contains(command);
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace host
