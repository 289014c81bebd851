// How a characteristic value's bytes are shown: what they mean (gattlink's decoders, where the
// characteristic's assigned layout or its Presentation Format is known), hex, UTF-8 text, or
// little-endian numbers (the Bluetooth byte order), as a line of text or as a JSON member.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/uuid.hpp"
#include "gattlink/value_decoders.hpp"

namespace tessaly_cli {

enum class Format { decoded, hex, text, u8, i8, u16, i16, u32, i32, u64, i64, float32, float64 };

// The names --format takes, in the order the help lists them.
std::vector<std::string> format_names();
std::optional<Format> format_named(std::string_view name);
std::string_view format_name(Format format);

// What the decoded format needs to know of a characteristic: its UUID and the Presentation Format its
// descriptor declares, if any.
struct ValueMeaning {
    gattlink::Uuid uuid;
    std::optional<gattlink::PresentationFormat> presentation;
};

// Text a peripheral chose, made safe for one line on a terminal: control characters (a newline, an
// escape that would drive the terminal) become U+FFFD, as ill-formed UTF-8 does.
std::string printable(std::string_view text);

// The bytes as one line: the decoded text (made printable; the hex digits where no decoder applies or
// the value does not fit its layout), hex digits, the text (made printable), or every number the value
// holds separated by spaces. A value that is not a whole number of the format's numbers is refused:
// "Value 064801 is 3 bytes long, not a whole number of u16 (2 bytes each)".
std::expected<std::string, std::string> format_text(Format format, std::span<const std::uint8_t> bytes,
                                                    const ValueMeaning& meaning = {});

// The same reading as a JSON value: a string for decoded (null where the text shows hex), hex and
// text, an array of numbers otherwise (null for a float that is not a number). Refused as format_text
// refuses.
std::expected<std::string, std::string> format_json(Format format, std::span<const std::uint8_t> bytes,
                                                    const ValueMeaning& meaning = {});

}  // namespace tessaly_cli
