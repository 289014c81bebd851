// The assigned numbers kept by hand in data/assigned_numbers.json: the appearance names (names.hpp),
// the units' symbols, the body sensor locations and the Presentation Format's format codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gattlink {

// The symbol of a unit ("°C" for 0x272F), or nothing for a unit without one here.
std::optional<std::string_view> unit_symbol(std::uint16_t unit);

// Where a Body Sensor Location value says the sensor sits ("Chest" for 1), or nothing for a reserved one.
std::optional<std::string_view> body_sensor_location(std::uint8_t location);

// The name of a Presentation Format's format code ("sint16" for 0x0E), or nothing for one not assigned.
std::optional<std::string_view> format_name(std::uint8_t format);

}  // namespace gattlink
