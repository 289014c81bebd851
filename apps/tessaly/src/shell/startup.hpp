// What runs once the window exists: the setup hook, the event forwarder and the adapter start-up.
#pragma once

#include <stop_token>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"
#include "host/app.hpp"
#include "runtime/channel.hpp"

namespace tessaly {

inline constexpr const char* kBleEventName = "ble-event";

// Emits every event of the channel as "ble-event", one at a time and in order, until every sender
// is gone. A failed emission is not retried: the event is gone.
void forward_events(runtime::Receiver<gattlink::BleEvent>& events, host::App& app, std::stop_token stop);

// Starts the adapter once; a failure is only logged: "BLE init failed: {error}".
void start_adapter(gattlink::BleManager& manager);

// Registers the update and process components, then starts the event forwarder (owning `events`) and a
// task that reads the user's earlier choice of adapter, starts the adapter start-up task and then watches
// the adapters and links (BleManager::watch), each on a thread of its own. A task that cannot start
// fails the setup. The servings' events go to the page from then on, and the profiles in `served` are
// served (one that cannot be is logged: "Cannot serve {id}: {error}").
host::SetupHook make_setup_hook(runtime::Receiver<gattlink::BleEvent> events,
                                std::vector<gattlink::DeviceProfile> served = {});

}  // namespace tessaly
