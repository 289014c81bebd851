// The BlueZ central against python-dbusmock's bluez5 template with our GATT fixture.
#include <stop_token>
#include <thread>

#include "bluez_harness.hpp"

namespace bluez_test {
namespace {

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

// A crowded room: devices without a link come and go all the time, and a watcher must not read
// bluetoothd's whole tree again for each of them. Only the link that drops afterwards counts.
TEST_F(BluezCentral, DevicesWithoutALinkComeAndGoWithoutCountingAsChanges) {
    const auto paths = add_gatt_peripheral();
    auto linked = ready_peripheral();
    ASSERT_NE(linked, nullptr);
    std::vector<std::string> passers_by;
    for (int i = 0; i < 5; ++i) {
        passers_by.push_back(
            bus.add_device("hci0", "AA:BB:CC:00:00:0" + std::to_string(i), "Passer-by", -80));
    }
    auto adapter = first_adapter();
    ASSERT_TRUE(eventually([&] { return adapter->peripherals().value().size() == 6; }));
    std::stop_source asked;
    asked.request_stop();
    const auto seen = central->wait_for_change(0, asked.get_token());
    for (const auto& path : passers_by) bus.remove_le_device(path);
    bus.drop_link(paths.device);
    // Signals arrive in the order they were sent: once the drop is heard, so were the departures.
    ASSERT_TRUE(eventually([&] { return !linked->is_connected().value_or(true); }));
    EXPECT_EQ(adapter->peripherals().value().size(), 1u);
    EXPECT_EQ(central->wait_for_change(0, asked.get_token()), seen + 1);
}

}  // namespace
}  // namespace bluez_test
