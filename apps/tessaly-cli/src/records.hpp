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

// A characteristic of the tree with its descriptors, as discovery and the descriptor listing give them.
struct CharacteristicNode {
    gattlink::BleCharacteristic characteristic;
    std::vector<gattlink::BleDescriptor> descriptors;
};

// Text: the service, its characteristics indented by two and their descriptors by four, each as
// "UUID Name" (the name when known), characteristics with their properties ("[read, notify]"),
// a secondary service marked "(secondary)". JSON: one line for the service,
// {"uuid","name","primary","characteristics":[{"uuid","name","properties":[...],"descriptors":
// [{"uuid","name"}]}]}, a name null when unknown.
std::vector<std::string> service_lines(const gattlink::BleService& service,
                                       const std::vector<CharacteristicNode>& characteristics, bool json);

// A read value: the formatted value alone; JSON {"id","uuid","value": hex[, "<format>": reading]}.
std::expected<std::string, std::string> value_line(std::string_view id, std::string_view uuid,
                                                   std::span<const std::uint8_t> value, Format format,
                                                   bool json);

// A write done: JSON {"id","uuid","value","type":"request"|"command"}; nothing as text.
std::string written_line(std::string_view id, std::string_view uuid, std::span<const std::uint8_t> value,
                         gattlink::central::WriteType type);

// Notification lines, built into a caller's buffer: the formatted value alone; JSON
// {"t": milliseconds since the epoch (microsecond fraction),"id","uuid","value": hex[, "<format>": reading]}.
class NotificationLines {
  public:
    NotificationLines(std::string_view id, std::string_view uuid, Format format, bool json);
    std::expected<void, std::string> append(std::string& out, std::chrono::system_clock::time_point at,
                                            std::string_view hex) const;

  private:
    std::string json_prefix_;  // {"t":  ... before the time
    std::string json_middle_;  // ,"id":...,"uuid":...,"value":
    Format format_;
    bool json_;
};

}  // namespace tessaly_cli
