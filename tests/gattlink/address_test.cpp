/*
 * Checks the conversion between a Bluetooth address as text and as six bytes, and the sorting of
 * random addresses into kinds. The first pair in the text is byte 0, and the kind is read from
 * that byte. The kind test builds its input with the parser, so a parser fault shows up there too.
 */
#include "gattlink/address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gattlink {
namespace {

// Accepts exactly six colon-separated pairs of hex digits in either case. The rows with a plus
// sign and a trailing space matter because common number parsers tolerate such characters. All
// zeros is a valid address, distinct from no address.
TEST(Address, TextGivesSixBytesOrNone) {
    const struct {
        std::string text;
        std::optional<Address> bytes;
    } cases[] = {
        {"AA:BB:CC:DD:EE:FF", Address{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"01:23:45:67:89:ab", Address{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
        {"00:00:00:00:00:00", Address{}},
        {"AA-BB-CC-DD-EE-FF", std::nullopt},
        {"AA:BB:CC:DD:EE", std::nullopt},
        {"AA:BB:CC:DD:EE:FF:00", std::nullopt},
        {"AA:BB:CC:DD:EE:FG", std::nullopt},
        {"+A:BB:CC:DD:EE:FF", std::nullopt},
        {"AA:BB:CC:DD:EE:F ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_address(c.text), c.bytes);
    }
}

// Formatting settles on upper case, so text typed in lower case comes back changed while its bytes
// do not.
TEST(Address, BytesGiveUpperCaseTextThatParsesBack) {
    const struct {
        Address bytes;
        std::string text;
    } cases[] = {
        {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, "AA:BB:CC:DD:EE:FF"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab}, "01:23:45:67:89:AB"},
        {{}, "00:00:00:00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_address(c.bytes), c.text);
        EXPECT_EQ(parse_address(c.text), c.bytes);
    }
}

// The rows sit at the edges of each range of the first byte: C0 to FF has top bits 11, 40 to 7F
// has 01, 00 to 3F has 00. The pattern 10, from 80 to BF, belongs to no kind and gives nullopt.
TEST(Address, ARandomAddressIsOfTheKindItsTopTwoBitsSay) {
    const struct {
        const char* text;
        std::optional<RandomAddressKind> kind;
    } cases[] = {
        {"C0:00:00:00:00:00", RandomAddressKind::Static},
        {"FF:FF:FF:FF:FF:FF", RandomAddressKind::Static},
        {"D3:9A:1C:44:02:7E", RandomAddressKind::Static},
        {"40:00:00:00:00:00", RandomAddressKind::Resolvable},
        {"7F:12:34:56:78:9A", RandomAddressKind::Resolvable},
        {"00:00:00:00:00:00", RandomAddressKind::NonResolvable},
        {"3F:FF:FF:FF:FF:FF", RandomAddressKind::NonResolvable},
        {"80:00:00:00:00:00", std::nullopt},
        {"BF:FF:FF:FF:FF:FF", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // value() throws on text that does not parse, so a mistyped row fails instead of being
        // classified.
        EXPECT_EQ(random_address_kind(parse_address(c.text).value()), c.kind);
    }
}

}  // namespace
}  // namespace gattlink
