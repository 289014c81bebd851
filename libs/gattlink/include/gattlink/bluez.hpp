// The BlueZ central: Bluetooth LE through bluetoothd's D-Bus API on the system bus.
//
//   auto central = gattlink::bluez::make_bluez_central();
//   gattlink::BleManager manager(std::move(event_tx), central);
//
// Construction never fails and touches no bus; the connection is made by the first adapters() call
// (BleManager::init), whose error tells why Bluetooth is unavailable, and is retried by the next one.
//
// The peripheral server (gattlink/peripheral_server.hpp) serves profiles through GattManager1 and
// LEAdvertisingManager1; each serving has a bus connection of its own, opened by serve().
#pragma once

#include <memory>

#include "gattlink/central.hpp"
#include "gattlink/peripheral_server.hpp"

namespace gattlink::bluez {

struct BluezOptions {
    // Notifications through the sockets AcquireNotify hands out, where a characteristic offers it,
    // instead of StartNotify's value changes on the bus. Faster; but each socket is read on its own, so
    // the order between two characteristics' notifications is lost, and what a peripheral sends before
    // bluetoothd has answered is lost too. Indications always go through StartNotify.
    bool acquire_notify = false;
};

std::shared_ptr<central::Central> make_bluez_central(BluezOptions options = {});
std::shared_ptr<server::PeripheralServer> make_bluez_server();

}  // namespace gattlink::bluez
