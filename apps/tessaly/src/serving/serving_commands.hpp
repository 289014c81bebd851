// The commands of serving on the air:
//   serve_device {id, adapter?}  -> serving; the connected device (or twin) captured as a profile, with the
//                                   notifications it sent this session, and served from `adapter` (an address
//                                   or "hci1"; absent or null: the server's default)
//   stop_serving {serving}       -> null; unregisters everything; rejects "Not serving: {n}"
//   get_servings {}              -> [serving]
// where serving is {"serving": n, "device", "name": text|null, "report":
// {"type":"serving","adapter","services",
// "advertising","handles_kept","refusals":[{"part","kind","text","next_step"}]}}. While it serves, each thing
// the remote central does comes as a "serving-event"
// {"serving","device","direction","activity":{"type","time",
// "central","handle","uuid","descriptor","characteristic","value","write_type","message"}}, and the last one
// is {"serving","device","stopped":true}.
#pragma once

#include "gattlink/manager.hpp"
#include "host/invocation.hpp"

namespace tessaly {

struct AppState;

gattlink::Result<std::string> serve_device(AppState& state, host::Invocation& call);
gattlink::Result<std::string> stop_serving(AppState& state, host::Invocation& call);
gattlink::Result<std::string> get_servings(AppState& state, host::Invocation& call);

}  // namespace tessaly
