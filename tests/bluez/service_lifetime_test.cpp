// bluetoothd's objects and bluetoothd itself going away while the central uses them: every call
// ends with a text, nothing crashes or hangs, and the central recovers when bluetoothd returns.
#include <gmock/gmock.h>

#include <thread>

#include "bluez_harness.hpp"

namespace bluez_test {
namespace {

class BluezServiceLifetime : public ManagerOverBluez {};

// The ending shared by the messages here when org.bluez has no owner; the failed operation puts
// its own prefix before it.
constexpr const char* kServiceGone = "The Bluetooth service (org.bluez) is not running";

// Discovery is held open on one thread while the test thread takes away what it waits for. Each
// kind of loss must end the wait with its own text, except that a device lost with its adapter
// reads the same as a removed device.
TEST_F(BluezServiceLifetime, DiscoveryWaitEndsWhenTheDeviceGoesAway) {
    struct Case {
        const char* what;
        std::function<void(FakeBluez&, const GattPaths&)> go_away;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"link lost", [](FakeBluez& bus, const GattPaths& paths) { bus.drop_link(paths.device); },
         "Failed to discover services: Not connected"},
        {"device removed", [](FakeBluez& bus, const GattPaths& paths) { bus.remove_le_device(paths.device); },
         "Failed to discover services: Device not found"},
        {"adapter removed", [](FakeBluez& bus, const GattPaths&) { bus.remove_adapter("hci0"); },
         "Failed to discover services: Device not found"},
        {"bluetoothd left", [](FakeBluez& bus, const GattPaths&) { bus.stop_bluetoothd(); },
         std::string("Failed to discover services: ") + kServiceGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This compares pointers, which is enough to recognise the first row. Later rows need a
        // fresh bluetoothd, since an earlier one may have removed hci0; the row that stops
        // bluetoothd comes last, so the restart finds it running.
        if (c.what != cases.front().what) {
            bus.stop_bluetoothd();
            bus.start_bluetoothd();
            bus.add_adapter("hci0");
        }
        auto paths = add_gatt_peripheral();
        // Set before connecting, so the services are not reported as resolved and
        // discover_services has something to wait for.
        bus.hold_resolution(paths.device, true);
        list();
        ASSERT_TRUE(manager->connect(kAddress).has_value());
        std::string discovered;
        std::jthread discovering([&] { discovered = error_of(manager->discover_services(kAddress)); });
        // Nothing waits for the discovery to begin, so the loss may land before or during the
        // call; the expected text is the same for both.
        c.go_away(bus, paths);
        // The join must come before the string is read, because the other thread writes it.
        discovering.join();
        EXPECT_EQ(discovered, c.expected);
    }
}

TEST_F(BluezServiceLifetime, CallsOnARemovedDeviceOrAdapterFailWithText) {
    auto paths = add_gatt_peripheral();
    ready();
    bus.remove_le_device(paths.device);
    // Once the listing is empty the central has heard the removal, so the calls below meet a
    // device known to be gone.
    EXPECT_TRUE(eventually([&] { return manager->get_devices().empty(); }));
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBodySensorLocation)),
              "Failed to read: Device not found");
    EXPECT_EQ(error_of(manager->connect(kAddress)), "Failed to connect: Device not found");
    bus.remove_adapter("hci0");
    // A missing adapter gives the same "Device not found" text as a missing device.
    EXPECT_EQ(error_of(manager->start_scan()), "Failed to start scan: Device not found");
    EXPECT_TRUE(manager->get_devices().empty());
}

TEST_F(BluezServiceLifetime, BluetoothdLeavingMakesCallsFailWithText) {
    auto paths = add_gatt_peripheral();
    ready();
    // A live subscription is in place when bluetoothd dies, so its loss has to be coped with too.
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    // bluetoothd dies while it handles a read.
    bus.override_method(paths.body_location, "org.bluez.GattCharacteristic1", "ReadValue", "a{sv}", "ay",
                        "import os, signal; os.kill(os.getpid(), signal.SIGKILL)");
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBodySensorLocation)),
              std::string("Failed to read: ") + kServiceGone);
    const std::string gone = kServiceGone;
    // From here on no process owns org.bluez. Each operation must fail under its own prefix, and
    // init fails while fetching the adapters.
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBatteryLevel)), "Failed to read: " + gone);
    EXPECT_EQ(error_of(manager->write_characteristic(kAddress, kUartRx, "01")), "Failed to write: " + gone);
    EXPECT_EQ(error_of(manager->subscribe_characteristic(kAddress, kUartTx)), "Failed to subscribe: " + gone);
    EXPECT_EQ(error_of(manager->connect(kAddress)), "Failed to connect: " + gone);
    EXPECT_EQ(error_of(manager->disconnect(kAddress)), "Failed to disconnect: " + gone);
    EXPECT_EQ(error_of(manager->start_scan()), "Failed to start scan: " + gone);
    EXPECT_EQ(error_of(manager->init()), "Failed to get adapters: " + gone);
    EXPECT_TRUE(manager->get_devices().empty());
}

// The same manager is used throughout; a restart of bluetoothd must not call for a new one.
TEST_F(BluezServiceLifetime, TheCentralRecoversWhenBluetoothdComesBack) {
    add_gatt_peripheral();
    ready();
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    bus.stop_bluetoothd();
    // The old objects must be gone from the listing first, or they could be taken for those of the
    // new bluetoothd.
    EXPECT_TRUE(eventually([&] { return manager->get_devices().empty(); }));
    bus.start_bluetoothd();
    // A restarted bluetoothd has no adapter until one is added.
    bus.add_adapter("hci0");
    auto paths = add_gatt_peripheral();
    ready();
    EXPECT_EQ(listed(), (BleDevice{kAddress, "Pulse", -60, kAddress, true}));
    EXPECT_EQ(manager->read_characteristic(kAddress, kBatteryLevel), "64");
    // The test subscribes afresh instead of counting on the subscription made before the restart.
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    bus.notify(paths.heart_rate, {{0x06, 0x50}});
    EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, "0650"));
}

TEST_F(BluezServiceLifetime, TheSystemBusGoingAwayEndsPendingAndLaterCalls) {
    auto paths = add_gatt_peripheral();
    ready();
    // The bus daemon dies while bluetoothd handles a read.
    bus.override_method(paths.body_location, "org.bluez.GattCharacteristic1", "ReadValue", "a{sv}", "ay",
                        "import os, signal; os.kill(" + std::to_string(bus.bus_pid()) + ", signal.SIGKILL)");
    // This differs from the text for a stopped bluetoothd: here the connection itself is gone, not
    // just the owner of org.bluez.
    const std::string lost = "The connection to the system bus was lost";
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBodySensorLocation)),
              "Failed to read: " + lost);
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBatteryLevel)), "Failed to read: " + lost);
    EXPECT_EQ(error_of(manager->connect(kAddress)), "Failed to connect: " + lost);
    EXPECT_TRUE(manager->get_devices().empty());
    // A new connection is tried, and there is no bus to talk to; how the socket refuses depends on how far
    // the dead daemon's socket still answers.
    EXPECT_THAT(error_of(manager->init()),
                ::testing::StartsWith("Failed to get adapters: Cannot use the system bus: "));
}

// The connection is judged lost by whichever thread hears it first. Here only the read's reply says so
// (the bus itself stays up, so the event loop never notices): the listing must empty at once and the
// next init must open a new connection, which finds bluetoothd again.
TEST_F(BluezServiceLifetime, ACallThatFindsTheBusLostEndsTheSessionAtOnce) {
    auto paths = add_gatt_peripheral();
    ready();
    // The reply carries D-Bus's own disconnect error although the bus still runs, so this one
    // reply is the sole sign of a loss.
    bus.inject_error(paths.body_location, "ReadValue", "org.freedesktop.DBus.Error.Disconnected",
                     "Broken pipe");
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBodySensorLocation)),
              "Failed to read: The connection to the system bus was lost");
    // There is no polling here: the listing must be empty by the time the failed read returns.
    EXPECT_TRUE(manager->get_devices().empty());
    // No error was injected for this characteristic, so its failure shows that the whole session
    // was given up.
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBatteryLevel)),
              "Failed to read: The connection to the system bus was lost");
    ASSERT_EQ(error_of(manager->init()), "(success)");
    list();
    // Reading the value again proves that init made a new, working connection.
    EXPECT_EQ(manager->read_characteristic(kAddress, kBatteryLevel), "64");
}

}  // namespace
}  // namespace bluez_test
