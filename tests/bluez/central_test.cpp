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

}  // namespace
}  // namespace bluez_test
