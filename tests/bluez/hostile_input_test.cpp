// What a peripheral (or a misbehaving bluetoothd) can put on the bus: odd names, values at the
// size limits, properties of the wrong D-Bus type. None of it may crash the central or be trusted.
#include <nlohmann/json.hpp>
#include <thread>

#include "bluez_harness.hpp"
#include "gattlink/advertising.hpp"

namespace bluez_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An otherwise empty fixture that gives these tests a suite name of their own; the bus, the
// manager and helpers such as listed() and ready() come from ManagerOverBluez.
class BluezHostileInput : public ManagerOverBluez {};

// Must name the object that add_device creates on hci0 for kAddress, since the tests set
// properties through this path and not through the one add_device returns.
constexpr const char* kDevicePath = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";

// Renames one device over and over. Each name differs from the one before it, the first from
// "Pulse", so a listing that shows the new name proves that this round's signal arrived. That
// holds for the empty name too.
TEST_F(BluezHostileInput, NamesReachTheListingAsBluetoothdSendsThem) {
    // D-Bus carries only valid UTF-8 strings; everything else a name can hold must pass unchanged
    // (the page escapes it), and the JSON form must stay one well-formed record.
    const std::vector<std::string> names{
        "<b>Pulse</b><script>alert(1)</script>",
        "tab\there\nline\rfeed\x01\x1f\x7f",
        "quote\" back\\slash",
        "Ünïcødé ❤ 心拍",
        "",
        std::string(248, 'N'),
    };
    bus.add_device("hci0", kAddress, "Pulse", -60);
    list();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        bus.set_property(kDevicePath, "org.bluez.Device1", "Name", sdbus::Variant(name));
        ASSERT_TRUE(eventually([&] { return listed()->name == name; }));
        // The second name holds a raw newline and the bytes 0x01 and 0x1f. JSON allows such
        // control characters inside a string only in escaped form, so neither a newline nor 0x01
        // may appear literally in the output.
        auto json = to_json(*listed());
        EXPECT_EQ(json.find('\n'), std::string::npos);
        EXPECT_EQ(json.find('\x01'), std::string::npos);
    }
}

// One wrong value is in place before the central first lists the objects, and the rest arrive one
// by one as property changes. After each of them the whole record is compared, so a bad value that
// changes a different field fails as well.
TEST_F(BluezHostileInput, PropertiesOfTheWrongTypeAreIgnored) {
    struct Case {
        const char* name;
        sdbus::Variant value;
    };
    // Several values would make sense if they were converted: RSSI -20 in 32 bits or as text,
    // Connected as the byte 1. They must still be ignored, because only the exact D-Bus type
    // counts. The Adapter path is sent as a plain string, not as an object path.
    const std::vector<Case> cases{
        {"Name", sdbus::Variant(std::int32_t{7})},
        // Invalid UTF-8 can only travel as bytes, which are not a name.
        {"Name", sdbus::Variant(Bytes{0xff, 0xfe, 'x', 0xc3})},
        {"RSSI", sdbus::Variant(std::int32_t{-20})},
        {"RSSI", sdbus::Variant(std::string("-20"))},
        {"Connected", sdbus::Variant(std::string("yes"))},
        {"Connected", sdbus::Variant(std::uint8_t{1})},
        {"Address", sdbus::Variant(std::uint64_t{0xaabbccddee01})},
        {"Adapter", sdbus::Variant(std::string("/org/bluez/hci9"))},
    };
    bus.add_device("hci0", kAddress, "Pulse", -60);
    // This one reaches the central through GetManagedObjects, the others as signals.
    bus.set_property(kDevicePath, "org.bluez.Device1", "RSSI", sdbus::Variant(std::uint16_t{60}));
    list();
    // The listing uses -128 for a device without a usable RSSI. Neither the unsigned 60 nor the
    // -60 it replaced may show here.
    EXPECT_EQ(to_json(*listed()), to_json(BleDevice{kAddress, "Pulse", -128, kAddress, false}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        bus.set_property(kDevicePath, "org.bluez.Device1", cases[i].name, cases[i].value);
        // Signals are handled in order: once the marker name shows, the bad value has been seen.
        const std::string marker = "Pulse " + std::to_string(i);
        // The index makes the marker new in each round, so the wait cannot be met by the previous
        // round's name. In the Name cases the marker also shows that a rejected name does not keep
        // a later valid one out.
        bus.set_property(kDevicePath, "org.bluez.Device1", "Name", sdbus::Variant(marker));
        ASSERT_TRUE(eventually([&] { return listed()->name == marker; }));
        EXPECT_EQ(to_json(*listed()), to_json(BleDevice{kAddress, marker, -128, kAddress, false}));
    }
}

// The bad Flags and UUID are sent after ready(), so the values known from before have to survive
// them.
TEST_F(BluezHostileInput, CharacteristicPropertiesOfTheWrongTypeAreIgnored) {
    auto paths = add_gatt_peripheral();
    ready();
    const std::string characteristic = "org.bluez.GattCharacteristic1";
    bus.set_property(paths.heart_rate, characteristic, "Flags", sdbus::Variant(std::string("read")));
    bus.set_property(paths.heart_rate, characteristic, "UUID", sdbus::Variant(std::int32_t{0x2a37}));
    auto services = manager->discover_services(kAddress);
    ASSERT_TRUE(services.has_value()) << services.error().text;
    // Index 1 is the primary heart rate service; a secondary one with the same UUID and no
    // characteristics comes before it. The measurement is the first characteristic and keeps
    // notify as its only flag.
    EXPECT_EQ(to_json((*services)[1].characteristics[0]),
              to_json(BleCharacteristic{kHeartRateMeasurement, {.notify = true}, std::nullopt}));
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    // A Value that is not bytes is no notification; the next proper one still arrives.
    bus.set_property(paths.heart_rate, characteristic, "Value", sdbus::Variant(std::string("0648")));
    bus.set_property(paths.heart_rate, characteristic, "Notifying", sdbus::Variant(std::string("false")));
    // The bytes differ from the text "0648" sent before, so an event made from that text would be
    // noticed here. The event also shows that the text "false" in Notifying did not end the
    // subscription.
    bus.notify(paths.heart_rate, {{0x06, 0x49}});
    EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, "0649"));
}

// Sends each value through a read, a write and both notification transports, comparing the hex
// form on the manager's side and the raw bytes on the mock's.
TEST_F(BluezHostileInput, ValuesOfNoBytesAndOfTheLargestSizePassIntact) {
    auto paths = add_gatt_peripheral();
    ready();
    Bytes largest(512);
    // Because 7 is odd, the low byte runs through all 256 values before it repeats; index 37, for
    // example, gives 259, stored as 3. A value cut short or shifted by a few bytes therefore
    // cannot compare equal.
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<Bytes> values{{}, largest};
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kUartTx)), "(success)");
    // The empty value goes first and the subscriptions are not renewed, so the second round also
    // shows that an empty notification left both of them running.
    for (const auto& value : values) {
        SCOPED_TRACE(value.size());
        const auto hex = bytes_to_hex(value);
        bus.set_value(paths.body_location, value);
        // An empty value has to come back as a successful read with empty text, not as an error.
        EXPECT_EQ(manager->read_characteristic(kAddress, kBodySensorLocation), hex);
        ASSERT_EQ(error_of(manager->write_characteristic(kAddress, kControlPoint, hex)), "(success)");
        // The mock's log grows by one write per round, so the last entry is the one just made.
        EXPECT_EQ(bus.writes(paths.control_point).back().value, value);
        bus.notify(paths.heart_rate, {value});
        EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, hex));
        bus.notify(paths.uart_tx, {value});
        EXPECT_EQ(next_event_json(), notify_json(kUartTx, hex));
    }
}

// Feeds malformed advertising properties to one device and checks the matching member of its
// details each time. Bad entries are dropped one by one while good ones beside them stay.
TEST_F(BluezHostileInput, AdvertisingDataBluetoothdCannotHaveSentIsLeftOut) {
    using Entries = std::map<std::uint16_t, sdbus::Variant>;
    using Keyed = std::map<std::string, sdbus::Variant>;
    const std::string battery = "0000180f-0000-1000-8000-00805f9b34fb";
    struct Case {
        const char* what;
        const char* name;
        sdbus::Variant value;
        const char* member;
        nlohmann::json expected;
    };
    // The order matters, as the cases share one device. The second replaces the first's map:
    // company 89 now has text for a value and disappears, which leaves company 6 with "07". The
    // third has the wrong key type, so it is rejected whole and that same result remains. In the
    // first, 0x004C and 0x0059 come out as 76 and 89, in ascending order.
    const std::vector<Case> cases{
        {"manufacturer data of one byte and of none", "ManufacturerData",
         sdbus::Variant(Entries{{0x0059, sdbus::Variant(Bytes{0x01})}, {0x004C, sdbus::Variant(Bytes{})}}),
         "manufacturer_data",
         nlohmann::json::parse(R"([{"company_id":76,"company":"Apple, Inc.","value":""},)"
                               R"({"company_id":89,"company":"Nordic Semiconductor ASA","value":"01"}])")},
        {"a company's value that is not bytes", "ManufacturerData",
         sdbus::Variant(
             Entries{{0x0059, sdbus::Variant(std::string("0102"))}, {0x0006, sdbus::Variant(Bytes{0x07})}}),
         "manufacturer_data",
         nlohmann::json::parse(R"([{"company_id":6,"company":"Microsoft","value":"07"}])")},
        {"manufacturer data keyed by text keeps the last", "ManufacturerData",
         sdbus::Variant(Keyed{{"89", sdbus::Variant(Bytes{0x01})}}), "manufacturer_data",
         nlohmann::json::parse(R"([{"company_id":6,"company":"Microsoft","value":"07"}])")},
        {"service data under a key that is not a UUID", "ServiceData",
         sdbus::Variant(
             Keyed{{"not-a-uuid", sdbus::Variant(Bytes{0x01})}, {battery, sdbus::Variant(Bytes{0x64})}}),
         "service_data",
         nlohmann::json::parse(R"([{"uuid":")" + battery + R"(","name":"Battery Service","value":"64"}])")},
        {"service UUIDs that are not UUIDs", "UUIDs",
         sdbus::Variant(std::vector<std::string>{"zzz", battery, ""}), "service_uuids",
         nlohmann::json::parse(R"([{"uuid":")" + battery + R"(","name":"Battery Service"}])")},
        {"tx power as text", "TxPower", sdbus::Variant(std::string("-4")), "tx_power", nullptr},
        {"appearance of another width", "Appearance", sdbus::Variant(std::int32_t{0x0341}), "appearance",
         nullptr},
        {"an address type bluetoothd does not have", "AddressType", sdbus::Variant(std::string("le-random")),
         "address_type", nullptr},
    };
    bus.add_device("hci0", kAddress, "Pulse", std::nullopt);
    list();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        bus.set_property(kDevicePath, "org.bluez.Device1", cases[i].name, cases[i].value);
        const std::string marker = "Pulse " + std::to_string(i);
        // The details are fetched only after this name shows in the listing, by which time the
        // property set before it has been handled.
        bus.set_property(kDevicePath, "org.bluez.Device1", "Name", sdbus::Variant(marker));
        ASSERT_TRUE(eventually([&] { return listed()->name == marker; }));
        auto details = manager->get_device_details(kAddress);
        ASSERT_TRUE(details.has_value()) << details.error().text;
        // Only the member under test is compared. An expected nullptr is JSON null, which stands
        // for a property that never had an acceptable value.
        EXPECT_EQ(nlohmann::json::parse(to_json(*details))[cases[i].member], cases[i].expected);
    }
}

}  // namespace
}  // namespace bluez_test
