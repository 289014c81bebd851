// A contract peripheral as the rig's test peripheral script takes it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "central/world.hpp"

namespace realbluez {

// Where a test peripheral's own services begin, above the handles bluetoothd gives its own.
inline constexpr std::uint16_t kFirstHandle = 0x0100;

// GATT's Database Hash, which every peripheral's bluetoothd serves and answers itself.
inline constexpr const char* kDatabaseHash = "00002b2a-0000-1000-8000-00805f9b34fb";

// The description peripheral.py takes, on `adapter`. Configuration descriptors are left to bluetoothd, which
// adds one to each characteristic that notifies or indicates; the RSSI and the address type are btvirt's.
nlohmann::json peripheral_description(const central_contract::PeripheralSpec& peripheral,
                                      const std::string& adapter);

}  // namespace realbluez
