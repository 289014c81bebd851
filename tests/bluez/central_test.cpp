// The BlueZ central against python-dbusmock's bluez5 template with our GATT fixture.
#include <stop_token>
#include <thread>

#include "bluez_harness.hpp"

namespace bluez_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class BluezCentral : public BluezHarness {};

TEST_F(BluezCentral, AdaptersComeInPathOrder) {
    bus.add_adapter("hci2");
    bus.add_adapter("hci1");
    auto adapters = central->adapters();
    ASSERT_TRUE(adapters.has_value()) << adapters.error().text;
    ASSERT_EQ(adapters->size(), 3u);
    // Each adapter lists only its own devices: the device goes on hci1, the second in path order.
    bus.add_device("hci1", kAddress, "Pulse", -60);
    EXPECT_TRUE(eventually([&] { return (*adapters)[1]->peripherals().value().size() == 1; }));
    EXPECT_TRUE((*adapters)[0]->peripherals().value().empty());
    EXPECT_TRUE((*adapters)[2]->peripherals().value().empty());
}

TEST_F(BluezCentral, NoBluetoothdOnTheBusFailsTheAdapterListing) {
    bus.stop_bluetoothd();
    auto adapters = central->adapters();
    ASSERT_FALSE(adapters.has_value());
    EXPECT_EQ(adapters.error(),
              (Error{ErrorKind::service_unavailable, "The Bluetooth service (org.bluez) is not running"}));
}

TEST_F(BluezCentral, ListingAnswersFromTheObjectTree) {
    struct Case {
        std::string address;
        std::optional<std::string> name;
        std::optional<std::int16_t> rssi;
    };
    const std::vector<Case> cases{
        {"AA:BB:CC:DD:EE:01", "Pulse", -60},
        {"AA:BB:CC:DD:EE:02", std::nullopt, -70},
        {"AA:BB:CC:DD:EE:03", "Quiet", std::nullopt},
        {"AA:BB:CC:DD:EE:04", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) bus.add_device("hci0", c.address, c.name, c.rssi);
    auto adapter = first_adapter();
    ASSERT_TRUE(eventually([&] { return adapter->peripherals().value().size() == cases.size(); }));
    auto listed = adapter->peripherals().value();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].address);
        EXPECT_EQ(listed[i]->id(), cases[i].address);
        EXPECT_EQ(listed[i]->address(), (std::array<std::uint8_t, 6>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                                                                     static_cast<std::uint8_t>(i + 1)}));
        auto properties = listed[i]->properties();
        ASSERT_TRUE(properties.has_value() && properties->has_value());
        EXPECT_EQ((*properties)->local_name, cases[i].name);
        EXPECT_EQ((*properties)->rssi, cases[i].rssi);
        EXPECT_EQ(listed[i]->is_connected(), false);
    }
}

}  // namespace
}  // namespace bluez_test
