// The lines tessaly-cli prints: plain text for people, or one compact JSON object per line.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/advertising.hpp"
#include "gattlink/central.hpp"
#include "gattlink/types.hpp"
#include "value_format.hpp"

namespace tessaly_cli {

// "hci0 AA:BB:CC:DD:EE:FF powered" (or "off"); JSON {"name","address","powered"}.
std::string adapter_line(const gattlink::central::AdapterInfo& adapter, bool json);

// "AA:BB:CC:DD:EE:FF  -58 Name" (signal "?" when unknown, no name when none); JSON as the
// application's device listing has it: {"id","name","rssi","address","connected"}.
std::string device_line(const gattlink::BleDevice& device, bool json);

// What the device advertises, one line each: "id: ...", "address type: random (static)",
// "tx power: -4 dBm", "appearance: 833 Heart Rate Belt", a line per manufacturer data, service data
// and advertised service, "rssi: -58 dBm (12 readings in the last 60 s)", "first seen:" and
// "last seen:" as UTC times; what is not known is left out. JSON: the application's device details
// record, {"id","address_type",...,"last_seen"}.
std::vector<std::string> details_lines(const gattlink::BleDeviceDetails& details, bool json);

// Text: the service with its range of handles, its characteristics indented by two and their
// descriptors by four, in handle order, each as "HANDLE UUID Name" (the name when known; a
// characteristic by its value handle), characteristics with their properties ("[read, notify]"), a
// secondary service marked "(secondary)":
//   0x0001-0x0005 0000180d-0000-1000-8000-00805f9b34fb Heart Rate
//     0x0003 00002a37-0000-1000-8000-00805f9b34fb Heart Rate Measurement [notify]
//       0x0004 00002902-0000-1000-8000-00805f9b34fb Client Characteristic Configuration
// JSON: one line for the service, {"uuid","name","primary","handle","end_handle","characteristics":
// [{"uuid","name","handle","value_handle","properties":[...],"descriptors":[{"uuid","name","handle"}]}]},
// a name null when unknown, a characteristic's "handle" its declaration's.
std::vector<std::string> service_lines(const gattlink::BleAttributeService& service, bool json);

// A read value: the formatted value alone; JSON {"id","uuid","handle","value": hex[, "<format>": reading]}
// ("handle": the characteristic's value handle).
std::expected<std::string, std::string> value_line(std::string_view id, const ValueMeaning& characteristic,
                                                   std::uint16_t handle, std::span<const std::uint8_t> value,
                                                   Format format, bool json);

// A write done: JSON {"id","uuid","handle","value","type":"request"|"command"}; nothing as text.
std::string written_line(std::string_view id, std::string_view uuid, std::uint16_t handle,
                         std::span<const std::uint8_t> value, gattlink::central::WriteType type);

// Notification lines, built into a caller's buffer: the formatted value alone; JSON
// {"t": milliseconds since the epoch (microsecond fraction),"id","uuid","handle","value": hex[,
// "<format>": reading]}.
class NotificationLines {
  public:
    NotificationLines(std::string_view id, ValueMeaning characteristic, std::uint16_t handle, Format format,
                      bool json);
    std::expected<void, std::string> append(std::string& out, std::chrono::system_clock::time_point at,
                                            std::string_view hex) const;

  private:
    std::string id_;
    ValueMeaning meaning_;
    std::string uuid_;
    std::uint16_t handle_;
    Format format_;
    bool json_;
};

}  // namespace tessaly_cli
