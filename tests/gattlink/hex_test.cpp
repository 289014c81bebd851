#include "gattlink/hex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gattlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kOddLength = "Hex string must have even length";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";

TEST(BytesToHex, WritesTwoLowerCaseDigitsPerByte) {
    const struct {
        Bytes bytes;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{0x00, 0x0f, 0xa0}, "000fa0"},
        {{0x01, 0xab, 0xff}, "01abff"},
        {{0x10, 0x9c, 0xde}, "109cde"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_to_hex(c.bytes), c.text);
}

TEST(Hex16Text, WritesZeroXAndFourUpperCaseDigits) {
    const struct {
        std::uint16_t value;
        std::string text;
    } cases[] = {
        {0x0000, "0x0000"},
        {0x004c, "0x004C"},
        {0x0a1b, "0x0A1B"},
        {0xffff, "0xFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex16_text(c.value), c.text);
}

TEST(HexToBytes, ReadsTheTolerantForm) {
    const struct {
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {" \t\r\n", {}},
        {" 01 02\n", {0x01, 0x02}},
        {"0A0b", {0x0a, 0x0b}},
        {"a0xb", {0xab}},
        {"0x0x01", {0x01}},
        {"0x", {}},
        {"0x01 0x02", {0x01, 0x02}},
        {"0xff0xEE", {0xff, 0xee}},
        {"+f", {0x0f}},
        {"+0+A", {0x00, 0x0a}},
        {"ABCDEF", {0xab, 0xcd, 0xef}},
        // Unicode white space at both ends: no-break space, next line, ideographic space, line separator.
        {"\u00a0"
         "01"
         "\u0085",
         {0x01}},
        {"\u3000\u2028 0102 \u2029\u202f", {0x01, 0x02}},
        {"\u1680\u2000\u200a\u205f"
         "ff",
         {0xff}},
    };
    for (const auto& c : cases) {
        const auto result = hex_to_bytes(c.text);
        ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error();
        EXPECT_EQ(*result, c.bytes) << c.text;
    }
}

TEST(HexToBytes, FailsWithTheFirstBrokenRule) {
    const struct {
        std::string text;
        std::string_view error;
    } cases[] = {
        {"abc", kOddLength},
        {"0", kOddLength},
        {"zzz", kOddLength},
        {"zz", kInvalidDigit},
        {"0X01", kInvalidDigit},
        {"0 x12", kInvalidDigit},  // spaces go only after the "0x" step
        {"f+", kInvalidDigit},
        {"-1", kInvalidDigit},
        {"00xx", kInvalidDigit},  // the "0x" that removing one leaves behind is not scanned again
        {"++", kInvalidDigit},
        {"0g", kInvalidDigit},
        {"01zz", kInvalidDigit},
        {"a\u00e9"
         "b",
         kInvalidDigit},  // four bytes, the middle two one character
        {"\u00e9", kInvalidDigit},
        {"01\t02", kOddLength},         // the tab stays inside the text: five bytes
        {"01\t\t02", kInvalidDigit},    // and with two tabs the pair "\t\t" is no digit
        {"01\u00a002", kInvalidDigit},  // white space inside is kept; no-break space is two bytes
        {"01\u300002", kOddLength},     // ideographic space is three bytes
        {"\xff\xfe", kInvalidDigit},    // bytes that are no UTF-8 at all
        {"\x80 01", kOddLength},        // a stray continuation byte is not white space
    };
    for (const auto& c : cases) {
        const auto result = hex_to_bytes(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

TEST(HexToBytes, ReadsBackEveryByteValue) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    const auto result = hex_to_bytes(bytes_to_hex(all));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, all);
}

}  // namespace
}  // namespace gattlink
