// 128-bit UUIDs: parsing of the four text forms and the canonical lower-case hyphenated text.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gattlink {

class Uuid {
  public:
    constexpr Uuid() = default;
    constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // Accepts the simple (32 digits), hyphenated (36), braced (38) and URN (45) forms, digits in
    // either case. The error is the diagnostic alone, without any prefix.
    static std::expected<Uuid, std::string> parse(std::string_view text);

    // A 16-bit Bluetooth SIG number on the Bluetooth base UUID (0000xxxx-0000-1000-8000-00805f9b34fb).
    static Uuid from_u16(std::uint16_t short_uuid);
    // The 16-bit number of a UUID on the Bluetooth base UUID, or nothing for any other UUID.
    std::optional<std::uint16_t> to_u16() const;

    // 36 characters, lower case, groups 8-4-4-4-12 joined by "-".
    std::string to_string() const;

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    // Ordered by 128-bit value, most significant byte first.
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace gattlink
