#include "gattlink/hex.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "textcodec/hex_digits.hpp"

namespace gattlink {
namespace {

constexpr std::string_view kOddLength = "Hex string must have even length";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// The code point of a well-formed UTF-8 sequence that fills `bytes` exactly; nothing otherwise.
// Only lengths 1 to 3 matter here: every white space character fits in three bytes.
std::optional<char32_t> decode_exact(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xc0) == 0x80; };
    switch (bytes.size()) {
        case 1:
            if (byte(0) < 0x80) return byte(0);
            return std::nullopt;
        case 2:
            if (byte(0) >= 0xc2 && byte(0) <= 0xdf && continuation(1)) {
                return static_cast<char32_t>(((byte(0) & 0x1f) << 6) | (byte(1) & 0x3f));
            }
            return std::nullopt;
        case 3:
            if ((byte(0) & 0xf0) == 0xe0 && continuation(1) && continuation(2)) {
                const auto c = static_cast<char32_t>(((byte(0) & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) |
                                                     (byte(2) & 0x3f));
                if (c >= 0x800 && (c < 0xd800 || c > 0xdfff)) return c;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) return 2;
    if ((lead & 0xf0) == 0xe0) return 3;
    return 4;
}

std::string_view trim_leading_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto length = sequence_length(static_cast<unsigned char>(text.front()));
        if (length > text.size()) break;
        const auto c = decode_exact(text.substr(0, length));
        if (!c || !is_white_space(*c)) break;
        text.remove_prefix(length);
    }
    return text;
}

std::string_view trim_trailing_white_space(std::string_view text) {
    while (!text.empty()) {
        // The last character starts at the last byte that is not a continuation byte.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 3 &&
               (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
            --start;
        }
        const auto c = decode_exact(text.substr(start));
        if (!c || !is_white_space(*c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// Drops "0x" pairs (scanning from the start, without overlap) and then every space. One pass gives
// the same result: a space can never be the "0" of a "0x", so dropping it early changes no match.
std::string strip_prefixes_and_spaces(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 1 < text.size() && text[i + 1] == 'x') {
            ++i;
        } else if (text[i] != ' ') {
            digits.push_back(text[i]);
        }
    }
    return digits;
}

// One byte from two characters: two hex digits, or "+" and one digit.
std::optional<std::uint8_t> pair_value(char first, char second) {
    const int low = textcodec::hex_digit_value(second);
    if (low < 0) return std::nullopt;
    if (first == '+') return static_cast<std::uint8_t>(low);
    const int high = textcodec::hex_digit_value(first);
    if (high < 0) return std::nullopt;
    return static_cast<std::uint8_t>((high << 4) | low);
}

std::expected<std::vector<std::uint8_t>, std::string> read_pairs(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::unexpected(std::string(kOddLength));
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto value = pair_value(digits[2 * i], digits[2 * i + 1]);
        if (!value) return std::unexpected(std::string(kInvalidDigit));
        bytes[i] = *value;
    }
    return bytes;
}

}  // namespace

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
    // Written in place: this runs for every notification.
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = textcodec::hex_digit(bytes[i] >> 4);
        text[2 * i + 1] = textcodec::hex_digit(bytes[i]);
    }
    return text;
}

std::string hex16_text(std::uint16_t value) {
    std::string text = "0x";
    textcodec::append_hex_byte(text, static_cast<std::uint8_t>(value >> 8), textcodec::HexCase::upper);
    textcodec::append_hex_byte(text, static_cast<std::uint8_t>(value), textcodec::HexCase::upper);
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> hex_to_bytes(std::string_view text) {
    // Values as this library writes them, pairs of digits and nothing else, are read at once.
    if (text.size() % 2 == 0 &&
        std::ranges::all_of(text, [](char c) { return textcodec::hex_digit_value(c) >= 0; }))
        return read_pairs(text);
    const auto trimmed = trim_trailing_white_space(trim_leading_white_space(text));
    // Values as this library writes them hold neither spaces nor "0x": read them in place.
    if (trimmed.find(' ') == std::string_view::npos && trimmed.find('x') == std::string_view::npos) {
        return read_pairs(trimmed);
    }
    return read_pairs(strip_prefixes_and_spaces(trimmed));
}

}  // namespace gattlink
