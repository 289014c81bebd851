// Bluetooth names: the assigned numbers' and well-known vendors' UUID names and the company identifiers, from
// the table scripts/gen-bluetooth-names writes (src/bluetooth_names.inc). Lookups are constant data: any
// thread, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gattlink/uuid.hpp"

namespace gattlink {

// The name of a 16-bit number on the Bluetooth base UUID ("Heart Rate" for 0x180D) or of a known 128-bit
// UUID.
std::optional<std::string_view> uuid_name(const Uuid& uuid);

// The company a Bluetooth SIG company identifier names (the first two bytes of manufacturer data).
std::optional<std::string_view> company_name(std::uint16_t company_id);

// An Appearance value's name as the Bluetooth assigned numbers give it: its subcategory's where the
// table knows it ("Heart Rate Belt" for 0x0341), else its category's, the upper ten bits ("Heart Rate
// Sensor" for 0x0340 and 0x037F). From the tables kept by hand in data/assigned_numbers.json.
std::optional<std::string_view> appearance_name(std::uint16_t appearance);

// The whole UUID table as one compact JSON object, {"<36-character lower-case UUID>": "Name", ...}, 16-bit
// numbers first in ascending order, then the 128-bit UUIDs in ascending order. Written once, on first use.
const std::string& uuid_names_json();

}  // namespace gattlink
