// Hex value text: how characteristic values travel as text, in both directions.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gattlink {

// Two lower-case digits per byte, no separator; no bytes give the empty text.
std::string bytes_to_hex(std::span<const std::uint8_t> bytes);

// A 16-bit code as people write it: "0x" and four upper-case digits ("0x004C").
std::string hex16_text(std::uint16_t value);

// The tolerant input form: trims Unicode white space, drops "0x" and spaces, then reads pairs of
// hex digits (or "+" and one digit). Errors: "Hex string must have even length",
// "invalid digit found in string".
std::expected<std::vector<std::uint8_t>, std::string> hex_to_bytes(std::string_view text);

}  // namespace gattlink
