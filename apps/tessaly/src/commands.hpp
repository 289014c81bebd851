// The eleven commands the page invokes, each a thin wrapper over one BleManager operation.
#pragma once

#include <string_view>

#include "app_state.hpp"
#include "host/app.hpp"

namespace tessaly {

// Extracts the command's arguments, runs its BleManager operation and answers the call. Blocks
// until the manager answers; run on a task.
using CommandBody = void (*)(AppState& state, host::Invocation& invocation);

// The body of the command named exactly `name`, or null.
CommandBody find_command(std::string_view name);

// The invoke handler: starts a known command as a detached task and reports it handled.
bool dispatch_command(const host::AppHandle& app, host::Invocation& invocation);

}  // namespace tessaly
