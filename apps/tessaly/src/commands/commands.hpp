// The commands the page invokes: thin wrappers over one BleManager operation each, the UUID names (the
// library's table and the user's own), the page's preferences, the adapter choice, device profiles, the
// session recording's commands (recording_commands.hpp) and serving on the air (serving_commands.hpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_state.hpp"
#include "host/app.hpp"

namespace tessaly {

// The attribute commands address each instance by its handle, so two characteristics (or descriptors)
// with one UUID stay apart. "handle" is a JSON number from 1 to 65535; other arguments are text.
//   discover_attributes   {id}                               -> [service], the tree in handle order:
//       service        {"uuid","is_primary","handle","end_handle","characteristics":[characteristic]}
//       characteristic {"handle","value_handle","uuid","properties":{"read","write",
//                       "write_without_response","notify","indicate"},"descriptors":[descriptor]}
//       descriptor     {"handle","uuid","flags"}
//     "handle" of a characteristic is its declaration's; "value_handle" names it in the commands below.
//   read_attribute        {deviceId, handle}                 -> hex value text
//   write_attribute       {deviceId, handle, value, type?}   -> null; type "request" or "command", or
//                                                               absent/null to let the properties choose
//   subscribe_attribute   {deviceId, handle}                 -> null
//   unsubscribe_attribute {deviceId, handle}                 -> null
//   read_descriptor_at    {deviceId, handle}                 -> hex value text (a descriptor's handle)
// A characteristic's value handle or declaration handle both name it. Errors are those of the UUID
// commands, with "Characteristic not found: 0x000b" / "Descriptor not found: 0x000d" for a handle that
// names nothing, and "invalid args `handle` for command `{command}`: invalid value: number `70000`,
// expected a handle from 1 to 65535".
// A subscription made by subscribe_attribute sends each notification as one "ble-event"
//   {"type":"attribute_notify","device_id","handle","char_uuid","value"}   ("handle": the value handle)
// until the characteristic is subscribed again by UUID (unsubscribe_attribute keeps that, so a
// notification still on its way comes the same way); one made by subscribe_characteristic sends
// characteristic_notify as ever, and so does a characteristic nobody subscribed. The UUID commands take the
// first instance with the UUID in handle order.

// The adapter's paired devices, trust, the twins and the version:
//   get_paired_devices  {}                  -> [{"id","name","address","paired","bonded","trusted"}], the
//                                              listed devices paired or bonded with, in the listing's order
//   set_trusted         {id, trusted}       -> null; "Failed to set trust: {reason}" (Device1.Trusted)
//   get_twins           {}                  -> [id], the twins listed beside the devices
//   get_app_version     {}                  -> "1.0.0"

// The event that follows a command's rejection: {"command", "kind", "text"}, where "text" is the
// rejection's text and "kind" the gattlink::ErrorKind's name.
inline constexpr std::string_view kCommandErrorEvent = "command-error";

// Extracts the command's arguments and runs its BleManager operation: the JSON text of the value
// to resolve with, or the error to reject with. Blocks until the manager answers; run on a task.
using CommandBody = gattlink::Result<std::string> (*)(AppState& state, host::Invocation& invocation);

// The body of the command named exactly `name`, or null.
CommandBody find_command(std::string_view name);

// Every command's name, in the table's order (tests/wire holds a sample exchange of each).
std::vector<std::string_view> command_names();

// The invoke handler: starts a known command in its lane and reports it handled. A command that cannot
// start (no thread to run it) is rejected with the host's "Command {name} could not start: {reason}".
bool dispatch_command(const host::AppHandle& app, host::Invocation& invocation);

}  // namespace tessaly
