// What a characteristic's bytes mean, for the characteristics whose layout the Bluetooth assigned
// numbers fix and for any characteristic that describes itself with a Presentation Format descriptor
// (0x2904). The page decodes the same way in TypeScript (web/src/gatt/valueDecoders.ts); both pass the
// vectors of tests/wire/value_decoders.json, texts and numbers alike. Every decoder is total: a value
// too short or malformed for its layout decodes to kMalformed. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gattlink/uuid.hpp"

namespace gattlink {

// The text of a value that does not fit its layout: an em dash.
inline constexpr std::string_view kMalformed = "\u2014";

// The first four members of a Presentation Format descriptor.
struct PresentationFormat {
    std::uint8_t format = 0;  // the format code: 0x04 uint8, 0x0E sint16, 0x14 float32, ...
    std::int8_t exponent = 0;
    std::uint16_t unit = 0;  // the unit's assigned number, 0x2700 for none
    friend bool operator==(const PresentationFormat&, const PresentationFormat&) = default;
};

// The descriptor's seven bytes, or nothing when they are fewer.
std::optional<PresentationFormat> parse_presentation_format(std::span<const std::uint8_t> bytes);

// A decoded value: the line shown, and the number plotted when the value has one.
struct DecodedValue {
    std::string text;
    std::optional<double> number;
    friend bool operator==(const DecodedValue&, const DecodedValue&) = default;
};

// The decoded value, or nothing when no decoder applies. A Presentation Format this code reads wins
// over the assigned number's layout.
std::optional<DecodedValue> decode_value(
    const Uuid& uuid, std::span<const std::uint8_t> bytes,
    const std::optional<PresentationFormat>& presentation = std::nullopt);

}  // namespace gattlink
