// The commands the page invokes: thin wrappers over one BleManager operation each, the UUID names (the
// library's table and the user's own), the page's preferences, the adapter choice, device profiles, and the
// session recording's commands (recording_commands.hpp).
#pragma once

#include <string>
#include <string_view>

#include "app_state.hpp"
#include "host/app.hpp"

namespace tessaly {

// The event that follows a command's rejection: {"command", "kind", "text"}, where "text" is the
// rejection's text and "kind" the gattlink::ErrorKind's name.
inline constexpr std::string_view kCommandErrorEvent = "command-error";

// Extracts the command's arguments and runs its BleManager operation: the JSON text of the value
// to resolve with, or the error to reject with. Blocks until the manager answers; run on a task.
using CommandBody = gattlink::Result<std::string> (*)(AppState& state, host::Invocation& invocation);

// The body of the command named exactly `name`, or null.
CommandBody find_command(std::string_view name);

// The invoke handler: starts a known command as a detached task and reports it handled.
bool dispatch_command(const host::AppHandle& app, host::Invocation& invocation);

}  // namespace tessaly
