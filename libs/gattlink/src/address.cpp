#include "gattlink/address.hpp"

#include "textcodec/hex_digits.hpp"

namespace gattlink {

namespace {
constexpr std::size_t kAddressTextLength = 17;
}  // namespace

std::string format_address(const Address& address) {
    std::string text;
    text.reserve(kAddressTextLength);
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) text.push_back(':');
        textcodec::append_hex_byte(text, address[i], textcodec::HexCase::upper);
    }
    return text;
}

std::optional<Address> parse_address(std::string_view text) {
    if (text.size() != kAddressTextLength) return std::nullopt;
    Address address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const int high = textcodec::hex_digit_value(text[i * 3]);
        const int low = textcodec::hex_digit_value(text[i * 3 + 1]);
        // Byte i has its digits at i*3 and i*3+1 and its colon at i*3+2. The last byte has no
        // colon: index 17 is past the text, and i < 5 stops that read.
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return std::nullopt;
        address[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

std::optional<RandomAddressKind> random_address_kind(const Address& address) {
    // 0xC4 gives 0b11, Static; 0x7A gives 0b01, Resolvable; 0b10 has no kind.
    switch (address[0] >> 6) {
        case 0b11:
            return RandomAddressKind::Static;
        case 0b01:
            return RandomAddressKind::Resolvable;
        case 0b00:
            return RandomAddressKind::NonResolvable;
        default:
            return std::nullopt;
    }
}

std::string_view random_kind_name(RandomAddressKind kind) {
    switch (kind) {
        case RandomAddressKind::Static:
            return "static";
        case RandomAddressKind::Resolvable:
            return "resolvable";
        case RandomAddressKind::NonResolvable:
            return "non-resolvable";
    }
    return "";
}

}  // namespace gattlink
