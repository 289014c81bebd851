// BlueZ's Flags strings and Address texts as the central reads them.
#include <gtest/gtest.h>

#include "bluez/bluez_objects.hpp"
#include "bluez/bluez_peripheral.hpp"

namespace bluez_test {
namespace {

using gattlink::bluez::parse_address;
using gattlink::bluez::properties_from_flags;

TEST(BluezFlags, EachFlagStringGivesItsPropertyBit) {
    const struct {
        std::vector<std::string> flags;
        std::uint8_t bits;
    } cases[] = {
        {{"broadcast"}, 0x01},
        {{"read"}, 0x02},
        {{"write-without-response"}, 0x04},
        {{"write"}, 0x08},
        {{"notify"}, 0x10},
        {{"indicate"}, 0x20},
        {{"authenticated-signed-writes"}, 0x40},
        {{"extended-properties"}, 0x80},
        {{"read", "write", "write-without-response", "notify"}, 0x1e},
        {{"reliable-write", "writable-auxiliaries", "encrypt-read", "encrypt-write",
          "encrypt-authenticated-read", "encrypt-authenticated-write", "secure-read", "secure-write",
          "authorize"},
         0x00},
        {{"Read", "NOTIFY", " write", "write "}, 0x00},
        {{"read", "read"}, 0x02},
        {{}, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        EXPECT_EQ(properties_from_flags(c.flags), c.bits);
    }
}

TEST(BluezAddress, AddressTextGivesSixBytesOrNone) {
    using Bytes = std::array<std::uint8_t, 6>;
    const struct {
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"AA:BB:CC:DD:EE:FF", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"01:23:45:67:89:ab", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
        {"AA-BB-CC-DD-EE-FF", {}},
        {"AA:BB:CC:DD:EE", {}},
        {"AA:BB:CC:DD:EE:FF:00", {}},
        {"AA:BB:CC:DD:EE:FG", {}},
        {"+A:BB:CC:DD:EE:FF", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_address(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace bluez_test
