// BleManager: descriptors, unsubscribing, the caller's write type and the link information.
#include <gtest/gtest.h>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using central::WriteType;
using sim::Call;
using sim::PeripheralBuilder;
namespace errors = central::errors;

// Serves both as the builder's address and as the identifier passed to the manager.
const std::string kId = "AA:BB:CC:DD:EE:01";
const Uuid kThermo = uuid("a7c10104-0000-4000-8000-000000000104");
// The descriptors are kept as text because read_descriptor takes text, while the builder declares
// the same ones by their 16-bit numbers.
const std::string kConfig = "00002902-0000-1000-8000-00805f9b34fb";
const std::string kUserDescription = "00002901-0000-1000-8000-00805f9b34fb";
const std::string kFormat = "00002904-0000-1000-8000-00805f9b34fb";

// The three descriptors take handles 0x0004 to 0x0006, right after the temperature value at
// 0x0003. The next characteristic is therefore declared at 0x0007 with its value at 0x0008, and
// 0x2A07 has its value at 0x000a. Adding or removing a descriptor moves these handles, which the
// write tests compare. A descriptor declared without flags, like 0x2901, is listed as readable.
PeripheralBuilder thermometer() {
    PeripheralBuilder builder(kId);
    builder.name("Thermo")
        .mtu(247)
        .service(kServiceA)
        .characteristic(kThermo, property::kRead | property::kNotify, {0xe7, 0x00},
                        {{u16(0x2902), {}, {"read", "write"}},
                         {u16(0x2901), {'R', 'o', 'o', 'm'}},
                         {u16(0x2904), {0x0e, 0xff, 0x2f, 0x27, 0x01, 0x00, 0x00}, {"read", "encrypt-read"}}})
        .characteristic(u16(0x2A06), property::kWrite | property::kWriteWithoutResponse)
        .characteristic(u16(0x2A07), property::kWrite)
        .characteristic(u16(0x2A37), property::kNotify);
    return builder;
}

// The error of a result that should have failed.
template <class T>
Error failure(const Result<T>& result) {
    // Turns an unexpected success into an ordinary Error that cannot equal an expected one. The
    // comparison then fails with a readable text, and error() is not called on a result that holds
    // a value.
    return result ? Error{ErrorKind::other, "(success)"} : result.error();
}

// Starts each test with a connected thermometer whose services are discovered. A test that needs
// the disconnected state drops the link itself.
class ManagerDescriptor : public ManagerHarness {
  protected:
    void SetUp() override { device = add_ready(thermometer()); }

    // The same peripheral the manager talks to, held here to inject faults, count calls and read
    // back the recorded writes.
    std::shared_ptr<sim::SimPeripheral> device;
};

TEST_F(ManagerDescriptor, DescriptorsComeInThePeripheralsOrderWithTheirFlags) {
    // The upper-case spelling checks that the UUID is parsed, not compared as text. The expected
    // order is 2902, 2901, 2904, as declared; sorting by UUID would put 2901 first.
    const auto listed = manager->get_descriptors(kId, "A7C10104-0000-4000-8000-000000000104");
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_EQ(to_json(*listed),
              R"([{"uuid":"00002902-0000-1000-8000-00805f9b34fb","flags":["read","write"]},)"
              R"({"uuid":"00002901-0000-1000-8000-00805f9b34fb","flags":["read"]},)"
              R"({"uuid":"00002904-0000-1000-8000-00805f9b34fb","flags":["read","encrypt-read"]}])");
    // A characteristic that notifies but declares no descriptors gives a successful empty list; no
    // configuration descriptor is added on its behalf.
    EXPECT_EQ(manager->get_descriptors(kId, text(0x2A37)).value(), std::vector<BleDescriptor>{});
}

TEST_F(ManagerDescriptor, ReadsGiveHexValueText) {
    // Values come back as two hex digits per byte, so "Room" is 52 6f 6f 6d. The configuration
    // descriptor was declared with no bytes and still reads as 0000, because its value reflects
    // the subscription state, which is off here.
    const struct {
        std::string descriptor;
        std::string value;
    } cases[] = {
        {kUserDescription, "526f6f6d"},
        {"{00002904-0000-1000-8000-00805F9B34FB}", "0eff2f27010000"},
        {kConfig, "0000"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.descriptor);
        // Checked first so that a failed read prints its error text. The value_or below then
        // compares an empty text without touching a value that is not there.
        EXPECT_EQ(error_of(manager->read_descriptor(kId, kThermo.to_string(), test.descriptor)), "(success)");
        EXPECT_EQ(manager->read_descriptor(kId, kThermo.to_string(), test.descriptor).value_or(""),
                  test.value);
    }
}

// The device is checked first, then the characteristic, then the descriptor UUID and the
// descriptor itself; a write looks at its value last. The row with a missing characteristic and a
// "bad" descriptor proves the middle step, since it must report the characteristic.
TEST_F(ManagerDescriptor, FailuresInOrderOfChecks) {
    const std::string thermo = kThermo.to_string();
    const struct {
        const char* label;
        // The operations return different result types, such as a list, a text or nothing. Passing
        // them through failure() gives the rows one signature and keeps the error kind for the
        // comparison.
        std::function<Error(BleManager&)> run;
        Error error;
    } cases[] = {
        {"descriptors, unknown device first",
         [](auto& m) { return failure(m.get_descriptors("nobody", "bad")); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"descriptors, bad uuid",
         [](auto& m) { return failure(m.get_descriptors(kId, "bad")); },
         {ErrorKind::invalid_argument,
          "Invalid UUID: invalid length: expected length 32 for simple format, found 3"}},
        {"descriptors, missing",
         [](auto& m) { return failure(m.get_descriptors(kId, text(0x2A99))); },
         {ErrorKind::not_found, "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"}},
        {"read descriptor, unknown device first",
         [](auto& m) { return failure(m.read_descriptor("nobody", "bad", "bad")); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"read descriptor, characteristic before descriptor",
         [](auto& m) { return failure(m.read_descriptor(kId, text(0x2A99), "bad")); },
         {ErrorKind::not_found, "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"}},
        {"read descriptor, bad descriptor uuid",
         [&](auto& m) {
             // The position in the message counts from one: the text has 36 characters and the
             // wrong digit is the last.
             return failure(m.read_descriptor(kId, thermo, "00002901-0000-1000-8000-00805f9b34fg"));
         },
         {ErrorKind::invalid_argument, "Invalid UUID: invalid character: found `g` at 36"}},
        {"read descriptor, missing",
         [&](auto& m) {
             // A well-formed UUID that the characteristic does not have. The message must repeat
             // the upper-case letters as the caller wrote them.
             return failure(m.read_descriptor(kId, thermo, "00002903-0000-1000-8000-00805F9B34FB"));
         },
         {ErrorKind::not_found, "Descriptor not found: 00002903-0000-1000-8000-00805F9B34FB"}},
        {"unsubscribe, unknown device first",
         [](auto& m) { return failure(m.unsubscribe_characteristic("nobody", "bad")); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"unsubscribe, missing",
         [](auto& m) { return failure(m.unsubscribe_characteristic(kId, text(0x2A99))); },
         {ErrorKind::not_found, "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"}},
        {"write with type, missing before bad value",
         [](auto& m) {
             return failure(m.write_characteristic_with(kId, text(0x2A99), "abc", WriteType::WithResponse));
         },
         {ErrorKind::not_found, "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"}},
        {"write with type, odd value",
         [](auto& m) {
             // This characteristic exists and allows the requested type, so the three-digit value
             // is the one thing left to reject.
             return failure(m.write_characteristic_with(kId, text(0x2A07), "abc", WriteType::WithResponse));
         },
         {ErrorKind::invalid_argument, "Hex string must have even length"}},
        {"link, unknown device",
         [](auto& m) { return failure(m.get_link_info("nobody")); },
         {ErrorKind::not_found, "Device not found: nobody"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.run(*manager), test.error);
    }
    // Fault counters record the calls that reached the peripheral, so a zero sum shows that the
    // bad arguments were stopped in the manager.
    EXPECT_EQ(device->faults().count(Call::ReadDescriptor) + device->faults().count(Call::Unsubscribe) +
                  device->faults().count(Call::Write),
              0u);
}

TEST_F(ManagerDescriptor, CentralFailuresCarryTheCentralsText) {
    const std::string thermo = kThermo.to_string();
    device->faults().fail_next(Call::ReadDescriptor,
                               {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_EQ(manager->read_descriptor(kId, thermo, kFormat).error(),
              (Error{ErrorKind::permission, "Failed to read descriptor: Permission denied"}));
    // Nothing was subscribed in this test, yet the injected error comes back: the manager passes
    // the request on and does not answer from a state of its own.
    device->faults().fail_next(Call::Unsubscribe, {ErrorKind::in_progress, "In Progress"});
    EXPECT_EQ(manager->unsubscribe_characteristic(kId, thermo).error(),
              (Error{ErrorKind::in_progress, "Failed to unsubscribe: In Progress"}));
    // The thermometer characteristic has no write bit at all. The refusal names the type the
    // caller asked for, so the manager did not swap it for another.
    EXPECT_EQ(manager->write_characteristic_with(kId, thermo, "01", WriteType::WithoutResponse).error(),
              (Error{ErrorKind::not_supported,
                     "Failed to write: The operation is not supported: write without response"}));
    ASSERT_TRUE(manager->disconnect(kId));
    // The descriptor lookup still succeeds after the disconnect. The failure comes from the read,
    // so it carries the "Failed to read descriptor" prefix and the not_connected kind.
    EXPECT_EQ(manager->read_descriptor(kId, thermo, kUserDescription).error(),
              (Error{ErrorKind::not_connected, "Failed to read descriptor: Not connected"}));
}

TEST_F(ManagerDescriptor, TheCallersWriteTypeGoesToThePeripheral) {
    // The first two rows send both types to 0x2A06, which allows both, and the record must show
    // the type given. With write_characteristic the same bits would lead to a write without
    // response.
    const struct {
        std::uint16_t characteristic;
        WriteType type;
        std::uint16_t value_handle;
    } cases[] = {
        {0x2A06, WriteType::WithResponse, 0x0008},  // the properties would prefer without response
        {0x2A06, WriteType::WithoutResponse, 0x0008},
        {0x2A07, WriteType::WithResponse, 0x000a},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.characteristic);
        ASSERT_TRUE(manager->write_characteristic_with(kId, text(test.characteristic), "0a0b", test.type));
        // Compares the newest record as a whole, including the handle, so a leftover from an
        // earlier row with another type or characteristic cannot pass.
        EXPECT_EQ(device->writes().back(),
                  (sim::WriteRecord{
                      u16(test.characteristic), kServiceA, {0x0a, 0x0b}, test.type, test.value_handle}));
    }
    // A type the characteristic does not allow is the peripheral's to refuse.
    EXPECT_EQ(
        error_of(manager->write_characteristic_with(kId, text(0x2A07), "01", WriteType::WithoutResponse)),
        "Failed to write: The operation is not supported: write without response");
}

TEST_F(ManagerDescriptor, TheConfigurationDescriptorShowsTheSubscription) {
    const std::string thermo = kThermo.to_string();
    ASSERT_TRUE(manager->subscribe_characteristic(kId, thermo));
    // The configuration value is two bytes, low byte first, and bit 0 turns notifications on. The
    // number 0x0001 therefore reads as 0100.
    EXPECT_EQ(manager->read_descriptor(kId, thermo, kConfig).value(), "0100");
    ASSERT_TRUE(manager->unsubscribe_characteristic(kId, thermo));
    EXPECT_EQ(manager->read_descriptor(kId, thermo, kConfig).value(), "0000");
    EXPECT_FALSE(device->subscribed(kThermo));
    // Unsubscribing a second time succeeds, so callers may clean up without tracking whether a
    // subscription is still active.
    EXPECT_TRUE(manager->unsubscribe_characteristic(kId, thermo));
}

TEST_F(ManagerDescriptor, TheLinkMtuIsKnownOnlyWhileConnected) {
    EXPECT_EQ(to_json(manager->get_link_info(kId).value()), R"({"mtu":247})");
    // After the disconnect the device is still known, so the call succeeds and reports null;
    // neither an error nor the old 247 is acceptable.
    ASSERT_TRUE(manager->disconnect(kId));
    EXPECT_EQ(to_json(manager->get_link_info(kId).value()), R"({"mtu":null})");
    // This device is connected but its builder sets no MTU. An unknown MTU must equal a default
    // BleLinkInfo and not a made-up number. The address differs because the fixture's device is
    // already registered.
    auto unknown = add_ready(PeripheralBuilder("AA:BB:CC:DD:EE:02").name("Plain"));
    EXPECT_EQ(manager->get_link_info(unknown->id()).value(), BleLinkInfo{});
}

}  // namespace
}  // namespace gattlink::testing
