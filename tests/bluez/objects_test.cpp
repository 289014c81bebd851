// BlueZ's Flags strings as the central reads them.
#include <gtest/gtest.h>

#include "bluez/bluez_objects.hpp"

namespace bluez_test {
namespace {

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

}  // namespace
}  // namespace bluez_test
