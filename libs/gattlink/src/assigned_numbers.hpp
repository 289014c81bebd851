// The assigned numbers kept by hand in data/assigned_numbers.json: the appearance names (names.hpp) and
// the units' symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gattlink {

// The symbol of a unit ("°C" for 0x272F), or nothing for a unit without one here.
std::optional<std::string_view> unit_symbol(std::uint16_t unit);

}  // namespace gattlink
