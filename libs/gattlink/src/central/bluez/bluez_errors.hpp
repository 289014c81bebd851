// The one translation from a failed BlueZ call to the central's error: its kind and display text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "gattlink/error.hpp"

namespace gattlink::bluez {

// What a call says when bluetoothd is not on the bus.
inline constexpr std::string_view kServiceUnavailable = "The Bluetooth service (org.bluez) is not running";
// What a call says once the connection to the system bus has broken.
inline constexpr std::string_view kBusLost = "The connection to the system bus was lost";

// `name` and `message` are the D-Bus error's; `timeout` is the time limit the call was given.
Error bluez_error(std::string_view name, std::string_view message, std::chrono::seconds timeout);

// bluetoothd refuses every operation a characteristic does not offer with one text ("Operation is not
// supported"); such a refusal is worded by the operation's own name ("The operation is not supported:
// notify"), other errors pass unchanged.
Error naming_operation(Error error, std::string_view operation);

// "Timed out after 25s" for a limit of 25 seconds.
Error timed_out_after(std::chrono::seconds limit);
Error service_unavailable();
Error bus_lost();

}  // namespace gattlink::bluez
