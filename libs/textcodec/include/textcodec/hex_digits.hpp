// Hex digits in both directions: the one table every hex writer and reader in the tree uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace textcodec {

enum class HexCase { lower, upper };

// The digit of a value 0..15.
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::lower) {
    constexpr char kLower[] = "0123456789abcdef";
    constexpr char kUpper[] = "0123456789ABCDEF";
    return (letters == HexCase::lower ? kLower : kUpper)[value & 0x0f];
}

// Appends the byte as two digits, high nibble first.
inline void append_hex_byte(std::string& out, std::uint8_t byte, HexCase letters = HexCase::lower) {
    out.push_back(hex_digit(byte >> 4, letters));
    out.push_back(hex_digit(byte, letters));
}

// The value of each character as a hex digit in either case; -1 for any other character. At namespace scope,
// so that a call reads one table rather than building it.
inline constexpr std::array<std::int8_t, 256> kHexDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<std::int8_t>(10 + i);
        values['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return values;
}();

// The value of a hex digit in either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
    return kHexDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace textcodec
