/*
 * Turns a characteristic value's bytes into one line of text or one JSON value, driven by a table
 * that pairs a format with its name and number size. The two entry points handle decoded, hex and
 * text themselves and pass the rest to a shared number path. That path checks the length first,
 * then cuts the bytes into equal pieces and appends one reading for each. Only the number path can
 * refuse a value.
 */
#include "value_format.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "gattlink/central.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/json.hpp"

namespace tessaly_cli {

namespace {

struct Layout {
    Format format;
    std::string_view name;
    std::size_t size;  // bytes per number; 0 for hex and text
};

// Row order matters twice: format_names returns the names in this order, and layout falls back on
// the first row.
constexpr std::array kLayouts{
    Layout{Format::decoded, "decoded", 0}, Layout{Format::hex, "hex", 0}, Layout{Format::text, "text", 0},
    Layout{Format::u8, "u8", 1},           Layout{Format::i8, "i8", 1},   Layout{Format::u16, "u16", 2},
    Layout{Format::i16, "i16", 2},         Layout{Format::u32, "u32", 4}, Layout{Format::i32, "i32", 4},
    Layout{Format::u64, "u64", 8},         Layout{Format::i64, "i64", 8}, Layout{Format::float32, "float", 4},
    Layout{Format::float64, "double", 8},
};

// A number format needs its own row in kLayouts. Without one it would get the decoded row, whose
// size of 0 would make check_length divide by zero.
const Layout& layout(Format format) {
    for (const auto& entry : kLayouts) {
        if (entry.format == format) return entry;
    }
    return kLayouts.front();
}

// Little endian, as Bluetooth sends multi-byte numbers.
std::uint64_t little_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    // Runs from the last byte to the first, so the first byte ends up lowest: 06 48 gives 0x48,
    // then 0x4806, which is 18438. Testing i before lowering it lets the unsigned index stop after
    // 0, and an empty span gives 0.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

template <class T>
void append_number(std::string& out, T value) {
    // 32 characters are enough: a 64-bit integer takes at most 20 and a double in its shortest
    // form at most 24. On an error nothing is appended.
    std::array<char, 32> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), error == std::errc() ? end : digits.data());
}

// One number of the format from its bytes; `json` writes a float that is no number as null.
void append_reading(std::string& out, Format format, std::span<const std::uint8_t> bytes, bool json) {
    const std::uint64_t raw = little_endian(bytes);
    switch (format) {
        case Format::i8:
            // The cast keeps the low byte and reads it as signed, so 0xFF becomes -1. Adding 0
            // promotes it to int, so append_number works on an int and not on a character type.
            return append_number(out, static_cast<std::int8_t>(raw) + 0);
        case Format::i16:
            return append_number(out, static_cast<std::int16_t>(raw));
        case Format::i32:
            return append_number(out, static_cast<std::int32_t>(raw));
        case Format::i64:
            return append_number(out, static_cast<std::int64_t>(raw));
        case Format::float32:
        case Format::float64: {
            // bit_cast needs both types to be the same size, hence the cut to 32 bits for a float.
            // Widening a float to double is exact, so one finiteness test serves both formats.
            const double value = format == Format::float32
                                     ? double{std::bit_cast<float>(static_cast<std::uint32_t>(raw))}
                                     : std::bit_cast<double>(raw);
            // JSON has no way to write NaN or an infinity as a number, so this has to be caught
            // before to_chars spells one out.
            if (!std::isfinite(value)) {
                out.append(json ? "null" : std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
                return;
            }
            // Floats print their shortest exact form as floats, not as the wider double.
            if (format == Format::float32) return append_number(out, static_cast<float>(value));
            return append_number(out, value);
        }
        default:
            // The unsigned formats need no cast, since little_endian leaves the bits above the
            // value's own bytes at zero.
            return append_number(out, raw);
    }
}

std::expected<void, std::string> check_length(const Layout& shape, std::span<const std::uint8_t> bytes) {
    // The size must not be 0 here, which is why decoded, hex and text stay out of this path. An
    // empty value passes, as 0 is a multiple of any size; 6 bytes read as u32 leave 2 over and are
    // refused.
    if (bytes.size() % shape.size == 0) return {};
    return std::unexpected("Value " + gattlink::bytes_to_hex(bytes) + " is " + std::to_string(bytes.size()) +
                           (bytes.size() == 1 ? " byte" : " bytes") + " long, not a whole number of " +
                           std::string(shape.name) + " (" + std::to_string(shape.size) + " bytes each)");
}

// The bytes 06 48 01 00 read as u16 give "18438 1", or [18438,1] as JSON. An empty value gives an
// empty string, or [] as JSON.
std::expected<std::string, std::string> numbers(const Layout& shape, std::span<const std::uint8_t> bytes,
                                                bool json) {
    // This must come before the loop: subspan may not reach past the end, and a leftover piece
    // would make it do so.
    if (auto checked = check_length(shape, bytes); !checked) return std::unexpected(checked.error());
    std::string out;
    if (json) out.push_back('[');
    for (std::size_t at = 0; at < bytes.size(); at += shape.size) {
        if (at > 0) out.push_back(json ? ',' : ' ');
        append_reading(out, shape.format, bytes.subspan(at, shape.size), json);
    }
    if (json) out.push_back(']');
    return out;
}

// The decoder's text, or nothing where no decoder applies or the value does not fit its layout.
std::optional<std::string> decoded_text(std::span<const std::uint8_t> bytes, const ValueMeaning& meaning) {
    auto decoded = gattlink::decode_value(meaning.uuid, bytes, meaning.presentation);
    if (!decoded || decoded->text == gattlink::kMalformed) return std::nullopt;
    // The text is a member of a local, which a plain return would copy, so the move is spelled
    // out.
    return std::move(decoded->text);
}

std::string utf8_text(std::span<const std::uint8_t> bytes) {
    return gattlink::central::valid_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// Ill-formed input is repaired first, so the loop can go byte by byte: in valid UTF-8 the bytes of
// a multi-byte character are all 0x80 or above and never match the control range. A replaced byte
// grows to three, so the result can be longer than the reserved size.
std::string printable(std::string_view text) {
    const std::string valid = gattlink::central::valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        // Plain char may be signed. Without the cast a byte such as 0xC3 would be negative, count
        // as below 0x20 and break up a valid character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> format_names() {
    std::vector<std::string> names;
    for (const auto& entry : kLayouts) names.emplace_back(entry.name);
    return names;
}

// The match is exact and case-sensitive, and it goes by the table's names: "float" finds
// Format::float32, while "float32" finds nothing.
std::optional<Format> format_named(std::string_view name) {
    for (const auto& entry : kLayouts) {
        if (entry.name == name) return entry.format;
    }
    return std::nullopt;
}

// The view points at a string literal in kLayouts, so it stays valid for the whole run.
std::string_view format_name(Format format) {
    return layout(format).name;
}

std::expected<std::string, std::string> format_text(Format format, std::span<const std::uint8_t> bytes,
                                                    const ValueMeaning& meaning) {
    if (format == Format::decoded) {
        const auto text = decoded_text(bytes, meaning);
        return text ? printable(*text) : gattlink::bytes_to_hex(bytes);
    }
    if (format == Format::hex) return gattlink::bytes_to_hex(bytes);
    if (format == Format::text) return printable(utf8_text(bytes));
    return numbers(layout(format), bytes, false);
}

std::expected<std::string, std::string> format_json(Format format, std::span<const std::uint8_t> bytes,
                                                    const ValueMeaning& meaning) {
    std::string out;
    if (format == Format::decoded) gattlink::json::append_value(out, decoded_text(bytes, meaning));
    if (format == Format::hex) gattlink::json::append_string(out, gattlink::bytes_to_hex(bytes));
    // Text goes in without passing through printable, unlike in format_text.
    if (format == Format::text) gattlink::json::append_string(out, utf8_text(bytes));
    // A JSON string or null is never empty, so an empty `out` means that none of the three formats
    // above applied and the value is to be read as numbers.
    if (!out.empty()) return out;
    return numbers(layout(format), bytes, true);
}

}  // namespace tessaly_cli
