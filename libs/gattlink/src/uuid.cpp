/*
 * Converts UUIDs between text, their 16 bytes and the 16-bit short form. Parsing goes in stages:
 * braces or the URN prefix come off, characters other than hex digits and hyphens are refused, the
 * groups are checked, and only then are digits packed into bytes. Each stage relies on the ones
 * before it, so their order must stay. A failure comes back as a text that tells what was found.
 */
#include "gattlink/uuid.hpp"

#include <optional>
#include <vector>

#include "textcodec/hex_digits.hpp"

namespace gattlink {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::array<std::size_t, 5> kGroupLengths = {8, 4, 4, 4, 12};
constexpr std::size_t kSimpleLength = 32;
// Shown for a byte that starts no well-formed UTF-8 character.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The hex digits and hyphens of a text, after its braces or URN prefix.
struct Body {
    std::string_view text;
    std::size_t offset;  // bytes before `text` in the whole input
    bool bare;           // neither braced nor prefixed: the simple form is possible
};

Body split_body(std::string_view text) {
    // The size test keeps front() and back() off an empty text. A brace without its partner stays
    // in the body and is refused as an invalid character.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        return {text.substr(1, text.size() - 2), 1, false};
    }
    // Matched exactly, so an upper-case prefix is not removed and fails on its "U". Inside braces
    // the prefix is not looked for either.
    if (text.starts_with(kUrnPrefix)) return {text.substr(kUrnPrefix.size()), kUrnPrefix.size(), false};
    return {text, 0, true};
}

// Length of the well-formed UTF-8 character at the start of `bytes`, or 0.
std::size_t utf8_character_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto in = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < bytes.size() && byte(i) >= low && byte(i) <= high;
    };
    // Reads without a bounds check, so the caller must pass at least one byte; the following bytes
    // go through the checked test, and a character cut short gives 0.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return in(1, 0x80, 0xbf) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // The second byte's range is narrower for two leads: after e0 lower values would be
        // overlong forms, after ed higher ones would be surrogates.
        const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
        return in(1, low, high) && in(2, 0x80, 0xbf) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // Likewise after f0 lower values would be overlong, and after f4 higher ones would pass
        // U+10FFFF.
        const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
        return in(1, low, high) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

std::optional<std::string> invalid_character(const Body& body) {
    for (std::size_t i = 0; i < body.text.size(); ++i) {
        const char c = body.text[i];
        if (c == '-' || textcodec::hex_digit_value(c) >= 0) continue;
        const auto length = utf8_character_length(body.text.substr(i));
        const auto shown = length == 0 ? kReplacementCharacter : body.text.substr(i, length);
        // The position counts from 1 in the whole input: "{12g4}" has offset 1 and index 2, so `g`
        // is at 4. Everything before the first bad character is ASCII, so bytes and characters
        // count alike.
        return "invalid character: found `" + std::string(shown) + "` at " +
               std::to_string(body.offset + i + 1);
    }
    return std::nullopt;
}

// Checks the layout of a body made of hex digits and hyphens only.
std::optional<std::string> invalid_layout(const Body& body, std::size_t whole_length) {
    std::vector<std::size_t> group_lengths{0};
    for (const char c : body.text) {
        if (c == '-') {
            group_lengths.push_back(0);
        } else {
            ++group_lengths.back();
        }
    }
    // Only a bare text may go without hyphens. The same 32 digits in braces fall through and fail
    // with "expected 5, found 1", as one group.
    if (group_lengths.size() == 1 && body.bare) {
        if (body.text.size() == kSimpleLength) return std::nullopt;
        return "invalid length: expected length 32 for simple format, found " + std::to_string(whole_length);
    }
    if (group_lengths.size() != kGroupLengths.size()) {
        return "invalid group count: expected 5, found " + std::to_string(group_lengths.size());
    }
    // The group number in the message counts from 0.
    for (std::size_t group = 0; group < kGroupLengths.size(); ++group) {
        if (group_lengths[group] != kGroupLengths[group]) {
            return "invalid group length in group " + std::to_string(group) + ": expected " +
                   std::to_string(kGroupLengths[group]) + ", found " + std::to_string(group_lengths[group]);
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
    const Body body = split_body(text);
    if (auto error = invalid_character(body)) return std::unexpected(std::move(*error));
    if (auto error = invalid_layout(body, text.size())) return std::unexpected(std::move(*error));
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (const char c : body.text) {
        if (c == '-') continue;
        const auto value = static_cast<std::uint8_t>(textcodec::hex_digit_value(c));
        // Even digits fill the high half of a byte and odd ones the low half: "18" gives 0x10,
        // then 0x18. The layout check guarantees exactly 32 digits, so the index stays below 16.
        bytes[nibble / 2] |= nibble % 2 == 0 ? static_cast<std::uint8_t>(value << 4) : value;
        ++nibble;
    }
    return Uuid(bytes);
}

// Puts the number in bytes 2 and 3 of the Bluetooth base UUID: 0x180D becomes
// 0000180d-0000-1000-8000-00805f9b34fb.
Uuid Uuid::from_u16(std::uint16_t short_uuid) {
    return Uuid({0x00, 0x00, static_cast<std::uint8_t>(short_uuid >> 8),
                 static_cast<std::uint8_t>(short_uuid), 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f,
                 0x9b, 0x34, 0xfb});
}

std::optional<std::uint16_t> Uuid::to_u16() const {
    const auto base = from_u16(0).bytes();
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Bytes 0 and 1 are compared too and must be zero, so a 32-bit number above 0xFFFF gives
        // nothing instead of being cut short.
        if (i != 2 && i != 3 && bytes_[i] != base[i]) return std::nullopt;
    }
    return static_cast<std::uint16_t>(bytes_[2] << 8 | bytes_[3]);
}

std::string Uuid::to_string() const {
    // Written in place: this runs for every notification.
    std::string text(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // The text is filled with hyphens beforehand, so this only steps over positions 8, 13, 18
        // and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
        text[at++] = textcodec::hex_digit(bytes_[i] >> 4);
        text[at++] = textcodec::hex_digit(bytes_[i]);
    }
    return text;
}

}  // namespace gattlink
