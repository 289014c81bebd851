// BleManager: finding, reading and writing characteristics, and the order of their checks.
#include <gtest/gtest.h>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using central::WriteType;
using sim::Call;
using sim::PeripheralBuilder;
namespace errors = central::errors;

// Declared with both read and write, so this characteristic serves the round trips and also the
// bad-value cases, where the lookup has to succeed before the hex text is examined.
const Uuid kScratch = uuid("a7c10101-0000-4000-8000-000000000101");
// Declared without value bytes, so reading it must succeed with an empty text and not fail.
const Uuid kEmpty = uuid("a7c10102-0000-4000-8000-000000000102");
// The builder receives this as its address and the tests pass it to the manager as the identifier.
// With no id set on the builder, the two are the same text.
const std::string kId = "AA:BB:CC:DD:EE:01";

// Handles follow declaration order: a service takes one handle and a characteristic takes two, its
// declaration and then its value. Service B is 0x0001 and its shared value 0x0003; service A is
// 0x0004 and its shared value 0x0006. Scratch then has its value at 0x0008, the empty one at
// 0x000a, and 0x2A06, 0x2A07 and 0x2A08 at 0x000c, 0x000e and 0x0010. Inserting or reordering
// entries shifts the handles that the tests below expect.
PeripheralBuilder bench_device() {
    PeripheralBuilder builder(kId);
    builder.name("Bench")
        .service(kServiceB)
        .characteristic(kShared, property::kRead, {'B'})
        .service(kServiceA)
        .characteristic(kShared, property::kRead, {'A'})
        .characteristic(kScratch, property::kRead | property::kWrite, {0x00, 0x0F, 0xA0})
        .characteristic(kEmpty, property::kRead)
        .characteristic(u16(0x2A06), property::kWriteWithoutResponse)
        .characteristic(u16(0x2A07), property::kWrite | property::kWriteWithoutResponse)
        .characteristic(u16(0x2A08), property::kWrite)
        .characteristic(u16(0x2A37), property::kNotify);
    return builder;
}

// Gives each test a freshly built bench device that is already connected and discovered, so a test
// can begin with the operation it checks.
class ManagerCharacteristic : public ManagerHarness {
  protected:
    void SetUp() override { device = add_ready(bench_device()); }

    // Adds up the reads, writes and subscriptions that got as far as the simulated peripheral.
    // Zero after a series of failures shows that the manager turned them down by its own checks.
    std::size_t exchanges() {
        return device->faults().count(Call::Read) + device->faults().count(Call::Write) +
               device->faults().count(Call::Subscribe);
    }

    // Kept beside the manager so that a test can inject faults into the peripheral and inspect the
    // calls and writes it received.
    std::shared_ptr<sim::SimPeripheral> device;
};

// Service B is declared first: its instance of the shared UUID has the smaller handle, and every text
// form of the UUID finds it, from the cache (the canonical text) or by searching (any other).
TEST_F(ManagerCharacteristic, FindAnswersTheFirstInstanceInHandleOrderByEveryPath) {
    // Five spellings of one UUID: canonical, upper case, 32 digits without hyphens, braced, and
    // with the URN prefix. The canonical one matches the cache key directly; the others must be
    // parsed to reach the same record.
    const std::string texts[] = {
        kShared.to_string(),
        "A7C1FF01-0000-4000-8000-0000000000FF",
        "A7C1FF010000400080000000000000FF",
        "{a7c1ff01-0000-4000-8000-0000000000ff}",
        "urn:uuid:a7c1ff01-0000-4000-8000-0000000000ff",
    };
    for (const auto& uuid : texts) {
        SCOPED_TRACE(uuid);
        const auto found = manager->find_characteristic(kId, uuid);
        ASSERT_TRUE(found) << found.error().text;
        EXPECT_EQ(found->uuid, kShared);
        EXPECT_EQ(found->service_uuid, kServiceB);
        // The first service declaration is 0x0001 and the characteristic declaration 0x0002, which
        // puts the value at 0x0003.
        EXPECT_EQ(found->value_handle, 0x0003);
        // Service B's instance holds the letter B, which is 0x42. An answer of 41 would mean the
        // read had gone to service A's instance.
        EXPECT_EQ(manager->read_characteristic(kId, uuid), "42");
    }
}

TEST_F(ManagerCharacteristic, FindSearchesWhenNothingWasDiscovered) {
    // This device is listed without a discover_services call, so there are no cache entries and
    // the lookup has to go through the peripheral's own services.
    auto cached = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:02")
                                 .services_resolved()
                                 .service(kServiceB)
                                 .characteristic(kShared, property::kRead)
                                 .service(kServiceA)
                                 .characteristic(kShared, property::kRead));
    const auto found = manager->find_characteristic(cached->id(), kShared.to_string());
    ASSERT_TRUE(found);
    // The search has to apply the same rule as the cache: service B was declared first, so its
    // instance wins here too.
    EXPECT_EQ(found->service_uuid, kServiceB);
}

TEST_F(ManagerCharacteristic, FindFailuresInOrderOfChecks) {
    // The first row breaks two rules at once, an unknown device and a four-digit UUID, and expects
    // the UUID error: find_characteristic parses the UUID before it looks for the device. The last
    // two rows differ just in letter case and show that the not-found text repeats the caller's
    // spelling, not the canonical form.
    const struct {
        std::string id;
        std::string uuid;
        Error error;
    } cases[] = {
        {"nobody",
         "180d",
         {ErrorKind::invalid_argument,
          "Invalid UUID: invalid length: expected length 32 for simple format, found 4"}},
        {kId,
         "",
         {ErrorKind::invalid_argument,
          "Invalid UUID: invalid length: expected length 32 for simple format, found 0"}},
        {kId,
         "a7c1ff01-0000-4000-8000-0000000000fg",
         {ErrorKind::invalid_argument, "Invalid UUID: invalid character: found `g` at 36"}},
        {"nobody", kShared.to_string(), {ErrorKind::not_found, "Device not found: nobody"}},
        {kId,
         text(0x2A99),
         {ErrorKind::not_found, "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"}},
        {kId,
         "00002A99-0000-1000-8000-00805F9B34FB",
         {ErrorKind::not_found, "Characteristic not found: 00002A99-0000-1000-8000-00805F9B34FB"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.uuid);
        EXPECT_EQ(manager->find_characteristic(test.id, test.uuid).error(), test.error);
    }
}

// Reads, writes and subscriptions check in another order than find_characteristic: first the
// device, then the UUID, then the characteristic, and for writes the value last. Rows with several
// wrong arguments pin this down: "nobody", "bad" and "zz" together must report the device.
TEST_F(ManagerCharacteristic, OperationFailuresInOrderOfChecks) {
    const std::string scratch = kScratch.to_string();
    const struct {
        const char* label;
        // Storing the operations as callables lets one table hold reads, writes and subscriptions,
        // with error_of reducing their different results to a text. The lambdas that use scratch
        // capture it by reference, which holds because the table is used within the same test.
        std::function<std::string(BleManager&)> run;
        std::string error;
    } cases[] = {
        {"read, unknown device first",
         [](auto& m) { return error_of(m.read_characteristic("nobody", "bad")); },
         "Device not found: nobody"},
        {"read, bad uuid", [](auto& m) { return error_of(m.read_characteristic(kId, "bad")); },
         "Invalid UUID: invalid length: expected length 32 for simple format, found 3"},
        {"read, missing", [](auto& m) { return error_of(m.read_characteristic(kId, text(0x2A99))); },
         "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"},
        {"write, unknown device first",
         [](auto& m) { return error_of(m.write_characteristic("nobody", "bad", "zz")); },
         "Device not found: nobody"},
        {"write, bad uuid before bad value",
         [](auto& m) { return error_of(m.write_characteristic(kId, "bad", "abc")); },
         "Invalid UUID: invalid length: expected length 32 for simple format, found 3"},
        {"write, missing before bad value",
         [](auto& m) { return error_of(m.write_characteristic(kId, text(0x2A99), "abc")); },
         "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"},
        {"write, odd value", [&](auto& m) { return error_of(m.write_characteristic(kId, scratch, "abc")); },
         "Hex string must have even length"},
        {"write, bad digit", [&](auto& m) { return error_of(m.write_characteristic(kId, scratch, "zz")); },
         "invalid digit found in string"},
        {"subscribe, unknown device first",
         [](auto& m) { return error_of(m.subscribe_characteristic("nobody", "bad")); },
         "Device not found: nobody"},
        {"subscribe, bad uuid", [](auto& m) { return error_of(m.subscribe_characteristic(kId, "{xyz}")); },
         "Invalid UUID: invalid character: found `x` at 2"},
        {"subscribe, missing",
         [](auto& m) { return error_of(m.subscribe_characteristic(kId, text(0x2A99))); },
         "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.run(*manager), test.error);
    }
    // The checks come before the exchange with the peripheral, so a rejected call must leave no
    // read, write or subscription behind, and no event either.
    EXPECT_EQ(exchanges(), 0u);
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerCharacteristic, TheCallersOwnMistakesAreInvalidArgumentsAndUnknownsAreNotFound) {
    const std::string scratch = kScratch.to_string();
    const struct {
        const char* label;
        // Compares the kind as well as the text, which the table above does not. The rows are
        // limited to operations that return no value, so they can share this signature.
        std::function<Result<void>(BleManager&)> run;
        Error error;
    } cases[] = {
        {"odd value",
         [&](auto& m) { return m.write_characteristic(kId, scratch, "abc"); },
         {ErrorKind::invalid_argument, "Hex string must have even length"}},
        {"bad digit",
         [&](auto& m) { return m.write_characteristic(kId, scratch, "zz"); },
         {ErrorKind::invalid_argument, "invalid digit found in string"}},
        {"bad uuid",
         [](auto& m) { return m.subscribe_characteristic(kId, "{xyz}"); },
         {ErrorKind::invalid_argument, "Invalid UUID: invalid character: found `x` at 2"}},
        {"unknown device",
         [](auto& m) { return m.connect("nobody"); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"missing characteristic",
         [](auto& m) { return m.subscribe_characteristic(kId, text(0x2A99)); },
         {ErrorKind::not_found, "Characteristic not found: 00002a99-0000-1000-8000-00805f9b34fb"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.run(*manager).error(), test.error);
    }
}

TEST_F(ManagerCharacteristic, CentralFailuresCarryTheCentralsText) {
    // The fault applies to the next read and is then used up, so the read of 0x2A37 below gets the
    // simulation's own refusal and not this error again.
    device->faults().fail_next(Call::Read, {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_EQ(manager->read_characteristic(kId, kScratch.to_string()).error().text,
              "Failed to read: Permission denied");
    // The simulated central refuses what the property bits do not allow, as a peripheral would.
    EXPECT_EQ(manager->read_characteristic(kId, text(0x2A37)).error(),
              (Error{ErrorKind::not_supported, "Failed to read: The operation is not supported: read"}));
    // The shared characteristic has just the read bit. Without the write-without-response bit the
    // manager asks for a write with response, which is why the refusal names "write".
    EXPECT_EQ(manager->write_characteristic(kId, kShared.to_string(), "01").error().text,
              "Failed to write: The operation is not supported: write");
    // Two layers add to this text: runtime_error puts "Runtime Error: " before the message, and
    // the manager puts "Failed to subscribe: " before that.
    device->faults().fail_next(Call::Subscribe,
                               {ErrorKind::other, errors::runtime_error("CCCD write failed")});
    EXPECT_EQ(manager->subscribe_characteristic(kId, text(0x2A37)).error().text,
              "Failed to subscribe: Runtime Error: CCCD write failed");
    ASSERT_TRUE(manager->disconnect(kId));
    // The "Failed to read" prefix shows that the characteristic was still found after the
    // disconnect and that the refusal came from the read itself. A failed lookup would have said
    // "Characteristic not found".
    EXPECT_EQ(manager->read_characteristic(kId, kScratch.to_string()).error(),
              (Error{ErrorKind::not_connected, "Failed to read: Not connected"}));
}

TEST_F(ManagerCharacteristic, ReadGivesHexValueText) {
    // Two lower-case digits per byte with leading zeros kept: 0x00, 0x0F, 0xA0 becomes 000fa0.
    // Dropping the padding would make byte boundaries ambiguous.
    EXPECT_EQ(manager->read_characteristic(kId, kScratch.to_string()).value(), "000fa0");
    EXPECT_EQ(manager->read_characteristic(kId, kEmpty.to_string()).value(), "");
}

TEST_F(ManagerCharacteristic, WriteTypeFollowsTheWriteWithoutResponseBit) {
    // The caller gives no write type here, so the manager derives it from the property bits. When
    // both write bits are set, as on 0x2A07 with 0x04 + 0x08 = 0x0C, the unacknowledged form is
    // chosen.
    const struct {
        std::uint16_t characteristic;
        WriteType type;
        std::uint16_t value_handle;
    } cases[] = {
        {0x2A06, WriteType::WithoutResponse, 0x000c},  // 0x04
        {0x2A07, WriteType::WithoutResponse, 0x000e},  // 0x0C: without response wins
        {0x2A08, WriteType::WithResponse, 0x0010},     // 0x08
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.characteristic);
        ASSERT_TRUE(manager->write_characteristic(kId, text(test.characteristic), "0102"));
        const auto writes = device->writes();
        // Stops the test before back() is called on an empty list, which would be undefined
        // behaviour.
        ASSERT_FALSE(writes.empty());
        // The record also holds the service and the value handle, so a write that reached another
        // characteristic with the right bytes would still fail.
        EXPECT_EQ(writes.back(),
                  (sim::WriteRecord{
                      u16(test.characteristic), kServiceA, {0x01, 0x02}, test.type, test.value_handle}));
    }
}

TEST_F(ManagerCharacteristic, WrittenValuesReadBack) {
    // Whitespace and 0x prefixes are dropped before the digits are paired, and upper case reads
    // back as lower case. "+f" counts as one two-character pair and parses as a signed number,
    // giving the byte 0f. Empty and blank inputs are valid and write zero bytes.
    const struct {
        std::string input;
        std::string read_back;
    } cases[] = {
        {" 0x01 0x02\n", "0102"}, {"0A0b", "0a0b"}, {"+f", "0f"}, {"", ""}, {"   ", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        ASSERT_TRUE(manager->write_characteristic(kId, kScratch.to_string(), test.input));
        EXPECT_EQ(manager->read_characteristic(kId, kScratch.to_string()).value(), test.read_back);
    }
    // The last row is three spaces, so the most recent write must have reached the peripheral as
    // an empty value and not been skipped.
    EXPECT_TRUE(device->writes().back().value.empty());
    EXPECT_TRUE(no_event_queued());
}

// Each instance of the shared UUID at its own handle; a UUID reads the first, whatever its text.
TEST_F(ManagerCharacteristic, ReadsUseTheRecordTheLookupFound) {
    EXPECT_EQ(manager->read_characteristic(kId, kShared.to_string()).value(), "42");
    EXPECT_EQ(manager->read_characteristic(kId, "A7C1FF01-0000-4000-8000-0000000000FF").value(), "42");
    EXPECT_EQ(manager->read_attribute(kId, 0x0003).value(), "42");
    // Reading by handle is how the second instance is reached: 0x0006 is service A's value, the
    // letter A or 0x41, which a lookup by UUID passes over.
    EXPECT_EQ(manager->read_attribute(kId, 0x0006).value(), "41");
}

}  // namespace
}  // namespace gattlink::testing
