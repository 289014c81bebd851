/*
 * Checks hex conversion in both directions: bytes appended to a string as two digits in either
 * letter case, and characters read back as digit values.
 */
#include "textcodec/hex_digits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace textcodec {
namespace {

TEST(HexDigits, BytesBecomeTwoDigitsInTheCaseAsked) {
    const struct {
        std::uint8_t byte;
        std::string lower;
        std::string upper;
    } cases[] = {{0x00, "00", "00"}, {0x09, "09", "09"}, {0x0a, "0a", "0A"},
                 {0xab, "ab", "AB"}, {0xf0, "f0", "F0"}, {0xff, "ff", "FF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        // The string starts as "x", so a call that overwrote it instead of appending would fail:
        // 0x0a has to give "x0a", leading zero included.
        std::string lower = "x";
        append_hex_byte(lower, c.byte);
        EXPECT_EQ(lower, "x" + c.lower);
        std::string upper;
        append_hex_byte(upper, c.byte, HexCase::upper);
        EXPECT_EQ(upper, c.upper);
    }
}

TEST(HexDigits, EveryCharacterHasItsDigitValueOrNone) {
    // Runs over all 256 byte values, so those from 128 up, which are negative where char is
    // signed, must give -1 too.
    for (int c = 0; c < 256; ++c) {
        const char character = static_cast<char>(c);
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        EXPECT_EQ(hex_digit_value(character), expected) << "character " << c;
    }
}

}  // namespace
}  // namespace textcodec
