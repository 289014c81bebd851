// BlueZ's Flags strings as the central reads them, and the properties of its GATT objects.
#include <gtest/gtest.h>

#include "bluez/bluez_objects.hpp"

namespace bluez_test {
namespace {

using gattlink::bluez::properties_from_flags;

// A list's bits are ORed together: read 0x02, write 0x08, write-without-response 0x04 and notify
// 0x10 give 0x1e, and a repeated read stays 0x02 where adding would give 0x04. Strings match
// exactly, so a capital letter or a stray space yields no bit, and flags with no bit of their own,
// such as encrypt-read, contribute nothing.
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
        // The rows share one EXPECT line, so the trace is what tells which flag list failed.
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        EXPECT_EQ(properties_from_flags(c.flags), c.bits);
    }
}

// bluetoothd names each GATT object after its handle, four lower-case hex digits; the characteristic's
// is its declaration's, and its value handle the next.
TEST(BluezGattObjects, TheHandleIsReadFromTheObjectPath) {
    using gattlink::bluez::handle_in_path;
    using gattlink::bluez::value_handle_in_path;
    const std::string device = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
    const struct {
        std::string path;
        std::string kind;
        std::uint16_t handle;
    } cases[] = {
        {device + "/service000a", "service", 0x000a},
        {device + "/service000a/char000b", "char", 0x000b},
        {device + "/service000a/char000b/desc000d", "desc", 0x000d},
        {device + "/serviceffff", "service", 0xffff},
        {device + "/service00AB", "service", 0x00ab},
        // Anything else is no handle.
        {device + "/service000a/char000b", "service", 0},
        {device + "/service0000", "service", 0},
        {device + "/service00a", "service", 0},
        {device + "/service0000a", "service", 0},
        {device + "/service00g1", "service", 0},
        {device + "/service+00a", "service", 0},
        {device + "/battery", "service", 0},
        {"service000a", "service", 0x000a},
        {"", "char", 0},
    };
    // Zero stands for "no handle", which is free to use because ATT reserves handle 0x0000;
    // service0000 therefore reads the same as a malformed name. Only the last path component
    // counts: a characteristic's path asked for "service" gives 0 although a service is its
    // parent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(handle_in_path(c.path, c.kind), c.handle);
    }
    // The declaration at 0x000b puts the value at 0x000c.
    EXPECT_EQ(value_handle_in_path(device + "/service000a/char000b"), 0x000c);
    // One past 0xffff does not fit in 16 bits, so the result is 0, no handle.
    EXPECT_EQ(value_handle_in_path(device + "/service000a/charffff"), 0);
    // A descriptor's path has no value handle, even with well-formed digits.
    EXPECT_EQ(value_handle_in_path(device + "/service000a/desc000b"), 0);
}

TEST(BluezGattObjects, TheMtuIsKeptWhileReportedAndDescriptorFlagsWhenExported) {
    using gattlink::bluez::GattCharacteristic1;
    using gattlink::bluez::GattDescriptor1;
    using gattlink::bluez::PropertyMap;
    // The same object goes through three updates in turn, so each check depends on what the
    // earlier ones left behind.
    GattCharacteristic1 characteristic;
    gattlink::bluez::apply(characteristic, PropertyMap{{"MTU", sdbus::Variant(std::uint16_t{247})}});
    EXPECT_EQ(characteristic.mtu, 247);
    // A property of the wrong type is ignored.
    gattlink::bluez::apply(characteristic, PropertyMap{{"MTU", sdbus::Variant(std::int32_t{23})}});
    // The earlier 247 survives: a mistyped value neither replaces nor clears it.
    EXPECT_EQ(characteristic.mtu, 247);
    // bluetoothd drops MTU through the invalidated list when the link goes down.
    gattlink::bluez::apply(characteristic, PropertyMap{}, {"MTU"});
    // An empty optional keeps "not reported" distinct from any real MTU.
    EXPECT_EQ(characteristic.mtu, std::nullopt);

    GattDescriptor1 descriptor;
    gattlink::bluez::apply(
        descriptor,
        PropertyMap{{"UUID", sdbus::Variant(std::string("00002901-0000-1000-8000-00805f9b34fb"))}});
    // A map without Flags leaves the list empty.
    EXPECT_TRUE(descriptor.flags.empty());
    gattlink::bluez::apply(
        descriptor, PropertyMap{{"Flags", sdbus::Variant(std::vector<std::string>{"read", "encrypt-read"})}});
    // The strings are kept as received, including encrypt-read, which has no property bit.
    EXPECT_EQ(descriptor.flags, (std::vector<std::string>{"read", "encrypt-read"}));
}

}  // namespace
}  // namespace bluez_test
