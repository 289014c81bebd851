// The BlueZ central: Bluetooth LE through bluetoothd's D-Bus API on the system bus.
//
//   auto central = gattlink::bluez::make_bluez_central();
//   gattlink::BleManager manager(std::move(event_tx), central);
//
// Construction never fails and touches no bus; the connection is made by the first adapters() call
// (BleManager::init), whose error tells why Bluetooth is unavailable, and is retried by the next one.
#pragma once

#include <memory>

#include "gattlink/central.hpp"

namespace gattlink::bluez {

std::shared_ptr<central::Central> make_bluez_central();

}  // namespace gattlink::bluez
