/*
 * Turns the raw bytes of a characteristic value into display text and, for measurements, a number.
 * decode_value tries the caller's presentation format first and falls back to a table keyed by
 * 16-bit assigned number. Both paths read fields through the same little-endian helpers and build
 * their text with the JavaScript-style number functions. Two kinds of failure stay apart: an empty
 * optional means no decoder applies, while bytes that break their layout give a value whose text
 * is kMalformed. The decoders keep no state and check lengths themselves before reading, since the
 * helpers do not.
 */
#include "gattlink/value_decoders.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "assigned_numbers.hpp"
#include "gattlink/central.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/names.hpp"

namespace gattlink {
namespace {

// The page's decoders are the other implementation, so numbers are shown as JavaScript shows them:
// String(number), toFixed and toPrecision. The functions below follow ECMAScript's definitions.

// String(number) for a finite number: the shortest digits that read back as it, in plain notation
// from 1e-7 up to 1e21 and in exponent notation ("1e+21", "1.5e-7") beyond.
std::string js_number(double value) {
    // Negative zero compares equal to zero as well, so it prints without a sign.
    if (value == 0) return "0";
    std::array<char, 32> scientific{};
    const auto end = std::to_chars(scientific.data(), scientific.data() + scientific.size(), std::abs(value),
                                   std::chars_format::scientific)
                         .ptr;
    const std::string_view text(scientific.data(), static_cast<std::size_t>(end - scientific.data()));
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    // from_chars rejects a leading plus, so it is skipped, while a minus is left for it to parse.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    const int k = static_cast<int>(digits.size());
    // 1234.5 is written as 1.2345e+03, so the digits are 12345, k is 5 and n is 4, and the point
    // goes after the fourth digit. 1500 has digits 15 with n 4, so two zeros are appended. 0.05
    // has digit 5 with n -1, so one zero goes between the point and the digit.
    const int n = exponent + 1;  // the value is 0.digits times ten to the n
    std::string out = value < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        out += digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out +=
            digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return out;
}

// number.toFixed(places) for places up to 100, of a number below 1e21.
std::string js_fixed(double value, int places) {
    // The longest result within the stated limits is a sign, 21 digits, the point and 100 places,
    // which fits. snprintf returns the length it wanted to write, so this bound is what keeps the
    // string built from it inside the buffer.
    std::array<char, 160> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.*f", places, value);
    return {text.data(), static_cast<std::size_t>(length)};
}

// Number(number.toPrecision(digits)).
double js_precision(double value, int digits) {
    // %e prints one digit before the point, hence one place fewer than the significant digits
    // asked for.
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.*e", digits - 1, value);
    const double rounded = std::strtod(text.data(), nullptr);
    // The comparison also catches negative zero and returns plain zero.
    return rounded == 0 ? 0 : rounded;
}

using Bytes = std::span<const std::uint8_t>;

// A result in its own right, not an empty optional: it tells the caller that the layout was known
// but the bytes did not fit it.
DecodedValue malformed() {
    return {std::string(kMalformed), std::nullopt};
}

// An unsigned little-endian integer of up to 48 bits.
std::uint64_t uint_le(Bytes bytes, std::size_t offset, std::size_t size) {
    // Nothing is checked here: the caller must know that offset + size lies within bytes. Starting
    // from the last byte puts it highest, so 34 12 gives 0x1234. The 64-bit accumulator also holds
    // the eight bytes that presented() reads for a double.
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[offset + i];
    return value;
}

// Expects no bits set above the given width. With 8 bits, 0xFE is 254, at or above the sign value
// 128, so 256 is subtracted and -2 results.
std::int64_t sign_extend(std::uint64_t value, int bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return value >= sign ? static_cast<std::int64_t>(value) - (std::int64_t{1} << bits)
                         : static_cast<std::int64_t>(value);
}

// Removes the binary noise of a decimal scale: 215 × 10^-1 is 21.5, not 21.500000000000004.
double round_to(double value, int exponent) {
    if (exponent >= 0) return value;
    // Printing with exactly the scale's decimal places and reading the text back gives the double
    // nearest to that decimal. The cap matches the limit of js_fixed, as a signed 8-bit exponent
    // can reach -128.
    return std::strtod(js_fixed(value, std::min(-exponent, 100)).c_str(), nullptr);
}

// IEEE-11073 FLOAT (32 bits: a signed 24-bit mantissa, a signed 8-bit exponent) and SFLOAT (16 bits:
// 12 and 4); nothing for the special values (NaN, NRes, ±infinity, reserved).
std::optional<double> medical_float(std::uint32_t raw, int mantissa_bits) {
    const int exponent_bits = mantissa_bits == 24 ? 8 : 4;
    // The mantissa fills the low bits and the exponent the high ones. 0xFF00016D has mantissa
    // 0x16D, or 365, and exponent 0xFF, or -1, which gives 36.5.
    const auto mantissa = sign_extend(raw & ((1u << mantissa_bits) - 1), mantissa_bits);
    const auto exponent =
        static_cast<int>(sign_extend(raw >> mantissa_bits & ((1u << exponent_bits) - 1), exponent_bits));
    // The special codes sit at both ends of the mantissa range. For 12 bits this is 2046, so
    // mantissas from -2045 to 2045 are numbers and the rest are rejected, whatever the exponent.
    const std::int64_t special = (std::int64_t{1} << (mantissa_bits - 1)) - 2;
    if (mantissa >= special || mantissa <= -special) return std::nullopt;
    return round_to(static_cast<double>(mantissa) * std::pow(10.0, exponent), exponent);
}

std::string two(unsigned number) {
    return number < 10 ? "0" + std::to_string(number) : std::to_string(number);
}

// The seven-byte Date Time layout; nothing when any field is out of its range.
std::optional<std::string> date_time(Bytes bytes, std::size_t offset) {
    // The caller must have checked that seven bytes follow offset.
    const auto year = static_cast<unsigned>(uint_le(bytes, offset, 2));
    const unsigned month = bytes[offset + 2], day = bytes[offset + 3], hours = bytes[offset + 4],
                   minutes = bytes[offset + 5], seconds = bytes[offset + 6];
    // Zero passes for year, month and day, where it means not known and is shown as question marks
    // below.
    if (month > 12 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return (year == 0 ? "????" : std::to_string(year)) + "-" + (month == 0 ? "??" : two(month)) + "-" +
           (day == 0 ? "??" : two(day)) + " " + two(hours) + ":" + two(minutes) + ":" + two(seconds);
}

// Valid UTF-8 as a strict decoder reads it (a leading byte order mark dropped), without the NULs a
// fixed-length device string is often padded with.
DecodedValue utf8_string(Bytes bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The text is accepted only if the helper hands it back unchanged, so a bad sequence rejects
    // the whole value instead of being repaired.
    if (central::valid_utf8(text) != text) return malformed();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return {std::string(text), std::nullopt};
}

// Only the first byte is read, and anything over 100 is malformed.
DecodedValue battery_level(Bytes bytes) {
    if (bytes.empty() || bytes[0] > 100) return malformed();
    return {std::to_string(bytes[0]) + "%", bytes[0]};
}

// The flags byte decides which fields follow, so offset advances past each one present and every
// optional field is checked against the length before it is read. For example, 16 48 00 04 reads
// as 72 bpm, contact detected, RR 1000 ms.
DecodedValue heart_rate(Bytes bytes) {
    if (bytes.size() < 2) return malformed();
    const std::uint8_t flags = bytes[0];
    const bool wide = flags & 0x01;
    std::size_t offset = 1;
    if (bytes.size() < offset + (wide ? 2 : 1)) return malformed();
    const auto bpm = wide ? uint_le(bytes, offset, 2) : bytes[offset];
    offset += wide ? 2 : 1;
    std::string text = std::to_string(bpm) + " bpm";
    // Indexed by flag bits 1 and 2. The two empty entries are the states in which the sensor
    // reports no contact support, so nothing is added.
    static constexpr std::array<std::string_view, 4> kContact{"", "", "no contact", "contact detected"};
    if (const auto contact = kContact[flags >> 1 & 0x03]; !contact.empty()) text.append(", ").append(contact);
    if (flags & 0x08) {
        if (bytes.size() < offset + 2) return malformed();
        text += ", " + std::to_string(uint_le(bytes, offset, 2)) + " kJ";
        offset += 2;
    }
    if (flags & 0x10) {
        // The intervals take up the rest of the value, so at least one whole pair of bytes must
        // remain.
        const auto rest = bytes.size() - offset;
        if (rest == 0 || rest % 2 != 0) return malformed();
        text += ", RR ";
        for (bool first = true; offset < bytes.size(); offset += 2, first = false) {
            // 1/1024 s each; Math.round rounds halves up.
            const auto ms = std::floor(static_cast<double>(uint_le(bytes, offset, 2)) * 1000 / 1024 + 0.5);
            text += (first ? "" : ", ") + js_number(ms);
        }
        text += " ms";
    }
    return {text, static_cast<double>(bpm)};
}

// The flags byte and a four-byte FLOAT are the minimum. The unit flag only picks the symbol: the
// returned number stays in the unit the device sent.
DecodedValue temperature_measurement(Bytes bytes) {
    if (bytes.size() < 5) return malformed();
    const std::uint8_t flags = bytes[0];
    const auto value = medical_float(static_cast<std::uint32_t>(uint_le(bytes, 1, 4)), 24);
    if (!value) return malformed();
    std::string text = js_number(*value) + ((flags & 0x01) ? " \u00b0F" : " \u00b0C");
    if (flags & 0x02) {
        // Twelve bytes are the five above plus a seven-byte timestamp. If the flag announces one
        // that is short or out of range, the whole value is malformed, not just the stamp.
        const auto stamp = bytes.size() >= 12 ? date_time(bytes, 5) : std::nullopt;
        if (!stamp) return malformed();
        text += ", " + *stamp;
    }
    return {text, *value};
}

DecodedValue appearance(Bytes bytes) {
    if (bytes.size() < 2) return malformed();
    const auto value = static_cast<std::uint16_t>(uint_le(bytes, 0, 2));
    if (const auto name = appearance_name(value)) return {std::string(*name), std::nullopt};
    // Without a known name the value is split into its upper ten and lower six bits: 0x0541 would
    // give category 21, subcategory 1.
    return {"Category " + std::to_string(value >> 6) + ", subcategory " + std::to_string(value & 0x3f),
            std::nullopt};
}

DecodedValue pnp_id(Bytes bytes) {
    if (bytes.size() < 7) return malformed();
    // The empty first entry lets the source byte index the table directly. Zero is rejected before
    // the lookup, along with sources past the end.
    static constexpr std::array<std::string_view, 3> kVendorSources{"", "Bluetooth SIG", "USB"};
    if (bytes[0] == 0 || bytes[0] >= kVendorSources.size()) return malformed();
    const auto hex = [&](std::size_t offset) {
        return hex16_text(static_cast<std::uint16_t>(uint_le(bytes, offset, 2)));
    };
    return {std::string(kVendorSources[bytes[0]]) + " vendor " + hex(1) + ", product " + hex(3) +
                ", version " + hex(5),
            std::nullopt};
}

// The date takes bytes 0 to 6 and the weekday byte 7. The last two bytes must be present but are
// not shown.
DecodedValue current_time(Bytes bytes) {
    if (bytes.size() < 10) return malformed();
    static constexpr std::array<std::string_view, 8> kWeekdays{"",         "Monday", "Tuesday",  "Wednesday",
                                                               "Thursday", "Friday", "Saturday", "Sunday"};
    const auto stamp = date_time(bytes, 0);
    // Weekday 0 is accepted as unknown and leaves the date without a day name, while values above
    // 7 are malformed.
    if (!stamp || bytes[7] >= kWeekdays.size()) return malformed();
    const auto weekday = kWeekdays[bytes[7]];
    return {weekday.empty() ? *stamp : std::string(weekday) + " " + *stamp, std::nullopt};
}

DecodedValue body_sensor_location(Bytes bytes) {
    if (bytes.empty()) return malformed();
    // The qualification matters: unqualified, the name would find this decoder itself instead of
    // the lookup in gattlink.
    if (const auto location = gattlink::body_sensor_location(bytes[0]))
        return {std::string(*location), std::nullopt};
    return {"Reserved (" + std::to_string(bytes[0]) + ")", std::nullopt};
}

using Decoder = DecodedValue (*)(Bytes);

// Pairs an assigned number with its decoder. All decoders share one signature, so supporting
// another characteristic takes one more row.
struct AssignedLayout {
    std::uint16_t number;
    Decoder decode;
};

// Decoders by 16-bit assigned number.
constexpr std::array kLayouts{
    AssignedLayout{0x2A00, utf8_string},          AssignedLayout{0x2A01, appearance},
    AssignedLayout{0x2A19, battery_level},        AssignedLayout{0x2A1C, temperature_measurement},
    AssignedLayout{0x2A24, utf8_string},          AssignedLayout{0x2A25, utf8_string},
    AssignedLayout{0x2A26, utf8_string},          AssignedLayout{0x2A27, utf8_string},
    AssignedLayout{0x2A28, utf8_string},          AssignedLayout{0x2A29, utf8_string},
    AssignedLayout{0x2A2B, current_time},         AssignedLayout{0x2A37, heart_rate},
    AssignedLayout{0x2A38, body_sensor_location}, AssignedLayout{0x2A50, pnp_id},
};

// Integer formats: code, size in bytes, signed.
struct IntegerFormat {
    std::uint8_t code;
    // Serves both as the minimum length and, times eight, as the width for sign extension.
    std::size_t size;
    bool is_signed;
};
constexpr std::array kIntegerFormats{
    IntegerFormat{0x04, 1, false}, IntegerFormat{0x06, 2, false}, IntegerFormat{0x07, 3, false},
    IntegerFormat{0x08, 4, false}, IntegerFormat{0x09, 6, false}, IntegerFormat{0x0C, 1, true},
    IntegerFormat{0x0E, 2, true},  IntegerFormat{0x0F, 3, true},  IntegerFormat{0x10, 4, true},
    IntegerFormat{0x11, 6, true},
};

// An empty optional means the format is not handled here, and decode_value then tries the assigned
// number. A malformed result is final and stops that fallback.
std::optional<DecodedValue> presented(Bytes bytes, const PresentationFormat& presentation) {
    const auto [format, exponent, unit] = presentation;
    // A unit without a known symbol leaves the bare number. Booleans and strings return without a
    // unit.
    const auto symbol = unit_symbol(unit);
    const auto with_unit = [&](std::string text) {
        return symbol ? text + " " + std::string(*symbol) : text;
    };
    if (format == 0x01) {
        if (bytes.empty()) return malformed();
        return DecodedValue{(bytes[0] & 1) ? "true" : "false", std::nullopt};
    }
    if (format == 0x19) return utf8_string(bytes);
    const auto integer = std::ranges::find(kIntegerFormats, format, &IntegerFormat::code);
    if (integer != kIntegerFormats.end()) {
        if (bytes.size() < integer->size) return malformed();
        const auto raw = uint_le(bytes, 0, integer->size);
        const double number = integer->is_signed
                                  ? static_cast<double>(sign_extend(raw, int(integer->size * 8)))
                                  : static_cast<double>(raw);
        // Signed 16-bit bytes D7 00 with exponent -1 give 215, scaled and cleaned to 21.5.
        const double value = round_to(number * std::pow(10.0, exponent), exponent);
        // A negative exponent fixes the number of decimals, so 200 with exponent -1 shows as 20.0
        // where js_number would drop the zero. At most 20 places are shown.
        const auto text = exponent < 0 ? js_fixed(value, std::min(-exponent, 20)) : js_number(value);
        return DecodedValue{with_unit(text), value};
    }
    if (format == 0x14 || format == 0x15) {
        const std::size_t size = format == 0x14 ? 4 : 8;
        if (bytes.size() < size) return malformed();
        const auto raw = uint_le(bytes, 0, size);
        // bit_cast needs source and target of equal size, so the raw value is narrowed to 32 bits
        // before it is read as a float.
        const double value = size == 4 ? double{std::bit_cast<float>(static_cast<std::uint32_t>(raw))}
                                       : std::bit_cast<double>(raw);
        // js_number takes finite numbers only, so NaN and infinities must stop here.
        if (!std::isfinite(value)) return malformed();
        // Seven significant digits hide the noise of widening a float: 0.1 stored in 32 bits
        // becomes 0.10000000149011612 and is shown as 0.1. The exponent of the presentation format
        // is not applied to floating-point formats.
        const double shown = js_precision(value, 7);
        return DecodedValue{with_unit(js_number(shown)), shown};
    }
    if (format == 0x16 || format == 0x17) {
        const std::size_t size = format == 0x16 ? 2 : 4;
        if (bytes.size() < size) return malformed();
        const auto value =
            medical_float(static_cast<std::uint32_t>(uint_le(bytes, 0, size)), size == 2 ? 12 : 24);
        if (!value) return malformed();
        return DecodedValue{with_unit(js_number(*value)), *value};
    }
    return std::nullopt;
}

}  // namespace

// All seven bytes must be present, though only the first four are used. The exponent byte is
// signed, so 0xFF means -1, and the unit is little-endian.
std::optional<PresentationFormat> parse_presentation_format(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 7) return std::nullopt;
    return PresentationFormat{.format = bytes[0],
                              .exponent = static_cast<std::int8_t>(bytes[1]),
                              .unit = static_cast<std::uint16_t>(uint_le(bytes, 2, 2))};
}

// The presentation format takes precedence even for a characteristic listed in kLayouts. An empty
// result means that neither route has a decoder, including when the UUID has no 16-bit form.
std::optional<DecodedValue> decode_value(const Uuid& uuid, std::span<const std::uint8_t> bytes,
                                         const std::optional<PresentationFormat>& presentation) {
    if (presentation) {
        if (auto decoded = presented(bytes, *presentation)) return decoded;
    }
    const auto number = uuid.to_u16();
    if (!number) return std::nullopt;
    const auto layout = std::ranges::find(kLayouts, *number, &AssignedLayout::number);
    if (layout == kLayouts.end()) return std::nullopt;
    return layout->decode(bytes);
}

}  // namespace gattlink
