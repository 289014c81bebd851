// Bluetooth device addresses as text: "AA:BB:CC:DD:EE:FF", most significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gattlink {

using Address = std::array<std::uint8_t, 6>;

// Two upper-case hex digits per byte, joined by ":".
std::string format_address(const Address& address);

// Six pairs of hex digits in either case joined by ":"; nothing for any other text.
std::optional<Address> parse_address(std::string_view text);

}  // namespace gattlink
