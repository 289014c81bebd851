/*
 * Turns a 16-bit attribute handle into "0x" and four hex digits, and reads such text back.
 */
#include "gattlink/handle.hpp"

#include <charconv>

#include "textcodec/hex_digits.hpp"

namespace gattlink {

std::string handle_text(std::uint16_t handle) {
    std::string text = "0x";
    textcodec::append_hex_byte(text, static_cast<std::uint8_t>(handle >> 8));
    textcodec::append_hex_byte(text, static_cast<std::uint8_t>(handle));
    return text;
}

// One to four digits are taken, so "0x2a" gives 42 and 16 bits cannot overflow.
std::optional<std::uint16_t> parse_handle(std::string_view text) {
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    const auto digits = text.substr(2);
    std::uint16_t handle = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), handle, 16);
    // The end check rejects "0x1g", where from_chars stops early.
    if (error != std::errc() || end != digits.data() + digits.size() || handle == 0) return std::nullopt;
    return handle;
}

}  // namespace gattlink
