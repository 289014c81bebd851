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

// What a random address is, from its two most significant bits: 11 static, 01 resolvable private,
// 00 non-resolvable private. The pattern 10 is reserved and names no kind.
enum class RandomAddressKind { Static, Resolvable, NonResolvable };
std::optional<RandomAddressKind> random_address_kind(const Address& address);
// "static", "resolvable" or "non-resolvable", as the device details say.
std::string_view random_kind_name(RandomAddressKind kind);

}  // namespace gattlink
