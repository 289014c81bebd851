// Attribute handles as text: "0x000b", four lower-case hexadecimal digits after "0x".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gattlink {

std::string handle_text(std::uint16_t handle);

// "0x000b", "0x0B" or "0XB": a handle from 0x0001 to 0xFFFF written in hexadecimal after "0x".
std::optional<std::uint16_t> parse_handle(std::string_view text);

}  // namespace gattlink
