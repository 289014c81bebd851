// BleManager's main flows end to end over the BlueZ central and a fake bluetoothd.
#include <algorithm>
#include <thread>

#include "bluez_harness.hpp"

namespace bluez_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Empty, as TEST_F takes the suite's name from the fixture class.
class BluezManager : public ManagerOverBluez {};

// A missing key and a value of another type become texts, so a failed comparison prints what was
// found instead of ending in an exception from get.
std::string variant_text(const std::map<std::string, sdbus::Variant>& filter, const std::string& key) {
    auto found = filter.find(key);
    if (found == filter.end()) return "(absent)";
    return found->second.containsValueOfType<std::string>() ? found->second.get<std::string>()
                                                            : "(not a string)";
}

TEST_F(BluezManager, ScanSetsAnLeFilterAndCountsItsOwnRunningDiscoveryAsStarted) {
    ASSERT_TRUE(manager->init().has_value());
    ASSERT_EQ(error_of(manager->start_scan()), "(success)");
    // Read before the second start_scan, so that one filter is expected. A scan for no particular
    // service must leave "UUIDs" out.
    auto filters = bus.discovery_filters(adapter_path);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(variant_text(filters[0], "Transport"), "le");
    EXPECT_FALSE(filters[0].contains("UUIDs"));
    EXPECT_TRUE(manager->is_scanning());
    // bluetoothd answers InProgress to a second StartDiscovery of the same client.
    EXPECT_EQ(error_of(manager->start_scan()), "(success)");
    EXPECT_EQ(error_of(manager->stop_scan()), "(success)");
    EXPECT_FALSE(manager->is_scanning());
    // The first stop ended the discovery, so a second one has nothing to stop and reports that,
    // instead of passing as a success.
    EXPECT_EQ(error_of(manager->stop_scan()), "Failed to stop scan: No discovery started");
}

// Two causes in turn, each with its own text: a running service without an adapter, then no
// service. The adapter has to go first, as removing it is a call to the mock that the next step
// stops. The second init also shows that a failed one can be repeated.
TEST_F(BluezManager, InitFailsWithTheReasonBluetoothIsUnavailable) {
    bus.remove_adapter("hci0");
    EXPECT_EQ(error_of(manager->init()), "No BLE adapter found. Is Bluetooth enabled?");
    bus.stop_bluetoothd();
    EXPECT_EQ(error_of(manager->init()),
              "Failed to get adapters: The Bluetooth service (org.bluez) is not running");
}

// A plain TEST without the fake bus, whose constructor would point the variable at a bus that
// works. The address is set before the central is made, and names a socket that does not exist.
TEST(BluezManagerWithoutBus, InitFailsWithoutASystemBus) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessaly-test-bus", 1);
    auto [tx, rx] = runtime::channel<BleEvent>(1);
    BleManager manager(std::move(tx), bluez::make_bluez_central());
    auto result = manager.init();
    // Only the start of the text is compared, since the rest is the reason given for the failed
    // connection.
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().text.starts_with("Failed to get adapters: Cannot use the system bus: "))
        << result.error().text;
    EXPECT_TRUE(manager.get_devices().empty());
}

TEST_F(BluezManager, ListingShowsWhatBluetoothdKnowsAndKeepsTheRssiItDrops) {
    add_gatt_peripheral();
    // Neither name nor RSSI is known for this device. The listing must still show it, with an
    // empty name and -128 standing for an RSSI that is not known.
    bus.add_device("hci0", "AA:BB:CC:DD:EE:02", std::nullopt, std::nullopt);
    list("AA:BB:CC:DD:EE:02");
    EXPECT_EQ(listed(), (BleDevice{kAddress, "Pulse", -60, kAddress, false}));
    EXPECT_EQ(listed("AA:BB:CC:DD:EE:02"),
              (BleDevice{"AA:BB:CC:DD:EE:02", "", -128, "AA:BB:CC:DD:EE:02", false}));
    // Discovery stopped: bluetoothd invalidates RSSI; the last one heard stays.
    auto device_path = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
    // Invalidating announces that the property has no current value, without giving a new one. The
    // listing must keep -60 and not fall back to the -128 of a device that was never heard.
    bus.invalidate(device_path, {"RSSI"});
    bus.ping();
    EXPECT_EQ(listed()->rssi, -60);
    EXPECT_EQ(listed()->name, "Pulse");
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    // Polled, because the listing changes when the central has taken in the signal, which may be
    // after connect returned.
    EXPECT_TRUE(eventually([&] { return listed()->connected; }));
}

// Checks order and flags in one comparison. The two services that share the heart rate UUID stay
// separate entries, the one that is not primary first, and a characteristic with both write flags
// keeps both.
TEST_F(BluezManager, DiscoveryOrdersServicesAndCharacteristicsAndMapsFlags) {
    add_gatt_peripheral();
    ready();
    auto services = manager->discover_services(kAddress);
    ASSERT_TRUE(services.has_value()) << services.error().text;
    const BleCharProperties read{.read = true};
    const BleCharProperties write{.write = true};
    const BleCharProperties notify{.notify = true};
    const BleCharProperties read_notify{.read = true, .notify = true};
    const BleCharProperties both_writes{.write = true, .write_without_response = true};
    const std::vector<BleService> expected{
        {kHeartRateService, false, {}},
        {kHeartRateService,
         true,
         {{kHeartRateMeasurement, notify, std::nullopt},
          {kBodySensorLocation, read, std::nullopt},
          {kControlPoint, write, std::nullopt}}},
        {kBatteryService, true, {{kBatteryLevel, read_notify, std::nullopt}}},
        {kUartService, true, {{kUartRx, both_writes, std::nullopt}, {kUartTx, notify, std::nullopt}}},
    };
    // Compared as JSON, so that a mismatch prints both trees in a readable form.
    EXPECT_EQ(to_json(*services), to_json(expected));
}

// The hold keeps the services unresolved after connect has returned, so discover_services has
// something to wait for. It runs on its own thread because it blocks until this thread lets the
// resolution happen.
TEST_F(BluezManager, DiscoveryWaitsUntilBluetoothdHasResolvedTheServices) {
    auto paths = add_gatt_peripheral();
    bus.hold_resolution(paths.device, true);
    list();
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    // Filled by the other thread and read here only after the join, so the two need no lock. The
    // test holds whether discovery begins before or after the release.
    std::optional<Result<std::vector<BleService>>> discovered;
    std::jthread discovering([&] { discovered = manager->discover_services(kAddress); });
    bus.set_services_resolved(paths.device, true);
    discovering.join();
    ASSERT_TRUE(discovered->has_value()) << discovered->error().text;
    EXPECT_EQ((*discovered)->size(), 4u);
}

// bluetoothd may signal ServicesResolved while the InterfacesAdded of objects it exported are still to come:
// the tree and the lookups by UUID hold those objects all the same.
TEST_F(BluezManager, ServicesResolvedBeforeTheLastObjectsAreAnnouncedStillGivesTheWholeTree) {
    const auto device = bus.add_device("hci0", kAddress, "Pulse", -60);
    // This service is there before list, so the central knows it from the start. The heart rate
    // service below is added with its announcement held back, and must be found without it.
    auto battery = bus.add_service(device, 0x0010, kBatteryService);
    bus.add_characteristic(battery, {0x0011, kBatteryLevel, {"read", "notify"}, {0x64}});
    bus.hold_resolution(device, true);
    list();
    // Exported once the central holds bluetoothd's tree, as a resolution exports them.
    bus.hold_announcements(device, true);
    auto heart = bus.add_service(device, 0x0020, kHeartRateService);
    bus.add_characteristic(heart, {0x0021, kHeartRateMeasurement, {"notify"}, {}});
    bus.add_characteristic(heart, {0x0024, kBodySensorLocation, {"read"}, {0x01}});
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    bus.set_services_resolved(device, true);
    // The order does not follow the handles: the battery service has the lower one, 0x0010 against
    // 0x0020, and still comes second.
    const std::vector<BleService> expected{
        {kHeartRateService,
         true,
         {{kHeartRateMeasurement, {.notify = true}, std::nullopt},
          {kBodySensorLocation, {.read = true}, std::nullopt}}},
        {kBatteryService, true, {{kBatteryLevel, {.read = true, .notify = true}, std::nullopt}}},
    };
    auto discovered = manager->discover_services(kAddress);
    ASSERT_TRUE(discovered.has_value()) << discovered.error().text;
    EXPECT_EQ(to_json(*discovered), to_json(expected));
    // The lookup by UUID must find an object that was never announced, not just the tree.
    EXPECT_EQ(manager->read_characteristic(kAddress, kBodySensorLocation), "01");
}

// The manager picks the write type from what the characteristic offers. The control point has
// plain write alone and gets a "request"; the UART RX offers both, and there the write without
// response wins and arrives as a "command". Spaces between the hex digits are accepted: "68 69"
// arrives as the two bytes 0x68 and 0x69.
TEST_F(BluezManager, ReadsAndWritesOfBothTypes) {
    auto paths = add_gatt_peripheral();
    ready();
    EXPECT_EQ(manager->read_characteristic(kAddress, kBatteryLevel), "64");
    EXPECT_EQ(manager->read_characteristic(kAddress, kBodySensorLocation), "01");
    ASSERT_EQ(error_of(manager->write_characteristic(kAddress, kControlPoint, "0102")), "(success)");
    ASSERT_EQ(error_of(manager->write_characteristic(kAddress, kUartRx, "68 69")), "(success)");
    auto control = bus.writes(paths.control_point);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].value, (Bytes{0x01, 0x02}));
    EXPECT_EQ(control[0].type, "request");
    auto uart = bus.writes(paths.uart_rx);
    ASSERT_EQ(uart.size(), 1u);
    EXPECT_EQ(uart[0].value, (Bytes{0x68, 0x69}));
    EXPECT_EQ(uart[0].type, "command");
    // Neither the reads nor the writes may leave a notification event behind, as nothing was
    // subscribed.
    EXPECT_TRUE(no_event_queued());
}

TEST_F(BluezManager, ABurstOfNotificationsArrivesInOrderOverEitherTransport) {
    auto paths = add_gatt_peripheral();
    ready();
    struct Case {
        const char* uuid;
        std::string path;
        std::uint16_t start;
    };
    // Heart rate notifies through PropertiesChanged; the UART TX offers AcquireNotify.
    const Case cases[] = {{kHeartRateMeasurement, paths.heart_rate, 0}, {kUartTx, paths.uart_tx, 1000}};
    constexpr std::uint32_t kBurst = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, c.uuid)), "(success)");
        // The burst exceeds the event channel, so the reader drains while the mock still sends.
        std::jthread burst([&] { bus.notify_counter(c.path, c.start, kBurst); });
        for (std::uint32_t n = c.start; n < c.start + kBurst; ++n) {
            // The counter comes low byte first: 1000 is 0x03e8, so the UART's first value reads
            // "e803", and its last, 1599 or 0x063f, reads "3f06".
            const Bytes counter{static_cast<std::uint8_t>(n & 0xff), static_cast<std::uint8_t>(n >> 8)};
            // ASSERT and not EXPECT: after one lost or swapped value the following ones would be
            // off too. The jthread still joins on the way out.
            ASSERT_EQ(next_event_json(), notify_json(c.uuid, bytes_to_hex(counter)));
        }
    }
    EXPECT_TRUE(no_event_queued());
}

// bluetoothd names its objects after the handles; every instance of a UUID is addressed by its own,
// and its notifications say which, over either transport.
TEST_F(BluezManager, InstancesThatShareAUuidAreEachReachedByTheirHandle) {
    auto paths = add_instances_peripheral();
    ready();
    const auto tree = manager->discover_attributes(kAddress);
    ASSERT_TRUE(tree.has_value()) << tree.error().text;
    // Each service becomes "first-last handle", each characteristic "declaration/value" followed
    // by its descriptors. The numbers are decimal while the calls below use hex: "17/18 19" is
    // declaration 0x11, value 0x12 and descriptor 0x13. A service's range ends with the last
    // handle in it, so the first runs from 0x10 to 0x16, printed as "16-22".
    std::vector<std::string> rows;
    for (const auto& service : *tree) {
        rows.push_back(std::to_string(service.handle) + "-" + std::to_string(service.end_handle));
        for (const auto& c : service.characteristics) {
            std::string row = "  " + std::to_string(c.handle) + "/" + std::to_string(c.value_handle);
            for (const auto& d : c.descriptors) row += " " + std::to_string(d.handle);
            rows.push_back(row);
        }
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"16-22", "  17/18 19", "  20/21 22", "32-36", "  33/34 35 36",
                                              "48-50", "  49/50"}));

    // A UUID that several instances share reaches the one with the lowest handle: "50" is the
    // value at 0x0012, not the "51" at 0x0015, and "41" is at 0x0022, not the "42" at 0x0032.
    EXPECT_EQ(manager->read_characteristic(kAddress, kBatteryLevel), "50");
    EXPECT_EQ(manager->read_characteristic(kAddress, kHeartRateMeasurement), "41");
    const std::pair<std::uint16_t, std::string> values[] = {
        {0x0012, "50"}, {0x0015, "51"}, {0x0022, "41"}, {0x0032, "42"}};
    for (const auto& [handle, value] : values)
        EXPECT_EQ(manager->read_attribute(kAddress, handle), value) << handle;
    // Two descriptors of the same characteristic, told apart by handle; the bytes are the ASCII
    // texts "one" and "two".
    EXPECT_EQ(manager->read_descriptor_at(kAddress, 0x0023), "6f6e65");
    EXPECT_EQ(manager->read_descriptor_at(kAddress, 0x0024), "74776f");

    // A subscription by handle yields events that carry the handle, one by UUID yields the plain
    // notification. Both forms are used here side by side and must not mix.
    ASSERT_EQ(error_of(manager->subscribe_attribute(kAddress, 0x0012)), "(success)");
    ASSERT_EQ(error_of(manager->subscribe_attribute(kAddress, 0x0015)), "(success)");
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    bus.notify(paths.first_level, {{0x01}});
    EXPECT_EQ(next_event_json(), attribute_notify_json(0x0012, kBatteryLevel, "01"));
    bus.notify(paths.second_level, {{0x02}});
    EXPECT_EQ(next_event_json(), attribute_notify_json(0x0015, kBatteryLevel, "02"));
    bus.notify(paths.first_measurement, {{0x03}});
    EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, "03"));
    // Not subscribed: the secondary service's instance sends nothing through.
    bus.notify(paths.second_measurement, {{0x04}});
    bus.notify(paths.first_level, {{0x05}});
    // The 05 also serves as a marker: had the 04 been let through, it would be found here in its
    // place.
    EXPECT_EQ(next_event_json(), attribute_notify_json(0x0012, kBatteryLevel, "05"));
    ASSERT_EQ(error_of(manager->unsubscribe_attribute(kAddress, 0x0015)), "(success)");
    // Its socket closed, the other instance still notifying.
    const auto calls = bus.calls(paths.first_level);
    // The count is taken on the instance that stays subscribed: ending 0x0015 must not stop the
    // one at 0x0012, though they share a UUID.
    EXPECT_EQ(std::ranges::count(calls, "StopNotify"), 0);
    bus.notify(paths.second_level, {{0x07}});
    bus.notify(paths.first_level, {{0x06}});
    // The same marker again: 07 went to the instance just unsubscribed and 06 to the one still
    // active, so 06 must be the next event.
    EXPECT_EQ(next_event_json(), attribute_notify_json(0x0012, kBatteryLevel, "06"));
    EXPECT_TRUE(no_event_queued());
}

// Values sent while a characteristic is unsubscribed must not turn up, neither at once nor after
// it is subscribed again. Each such value is followed by one that must arrive, so the events read
// are 01, 03, 05 and 06, while 02 and 04 are lost.
TEST_F(BluezManager, UnsubscribingStopsOneCharacteristicOverEitherTransportAndSubscribingResumesIt) {
    auto paths = add_gatt_peripheral();
    ready();
    // Heart rate notifies through PropertiesChanged; the UART TX offers AcquireNotify.
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kUartTx)), "(success)");
    bus.notify(paths.uart_tx, {{0x01}});
    EXPECT_EQ(next_event_json(), notify_json(kUartTx, "01"));

    // Closing the acquired socket is the release: no call goes to bluetoothd.
    ASSERT_EQ(error_of(manager->unsubscribe_characteristic(kAddress, kUartTx)), "(success)");
    bus.notify(paths.uart_tx, {{0x02}});
    bus.notify(paths.heart_rate, {{0x03}});
    EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, "03"));

    ASSERT_EQ(error_of(manager->unsubscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    bus.notify(paths.heart_rate, {{0x04}});
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kUartTx)), "(success)");
    bus.notify(paths.uart_tx, {{0x05}});
    EXPECT_EQ(next_event_json(), notify_json(kUartTx, "05"));
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    bus.notify(paths.heart_rate, {{0x06}});
    EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, "06"));
    bus.ping();
    EXPECT_TRUE(no_event_queued());

    const auto heart_calls = bus.calls(paths.heart_rate);
    // The two transports are released in different ways. The heart rate needs one StopNotify for
    // its one unsubscribe; the UART acquires a socket for each of its two subscriptions and sees
    // no StopNotify.
    EXPECT_EQ(std::count(heart_calls.begin(), heart_calls.end(), "StopNotify"), 1);
    const auto uart_calls = bus.calls(paths.uart_tx);
    EXPECT_EQ(std::count(uart_calls.begin(), uart_calls.end(), "AcquireNotify"), 2);
    EXPECT_EQ(std::count(uart_calls.begin(), uart_calls.end(), "StopNotify"), 0);
}

TEST_F(BluezManager, DescriptorsAndTheLinkMtuComeFromBluetoothd) {
    auto paths = add_gatt_peripheral();
    bus.add_descriptor(paths.body_location, 0x0025, "00002901-0000-1000-8000-00805f9b34fb",
                       {'C', 'h', 'e', 's', 't'});
    // Set before the connection is made, because the mock applies a new MTU from the next
    // connection on. Until then the link info shows null.
    bus.set_link_mtu(paths.device, 517);
    list();
    EXPECT_EQ(to_json(manager->get_link_info(kAddress).value()), R"({"mtu":null})");
    ready();
    EXPECT_EQ(to_json(manager->get_link_info(kAddress).value()), R"({"mtu":517})");
    // bluetoothd exports no flags for a remote descriptor.
    EXPECT_EQ(to_json(manager->get_descriptors(kAddress, kBatteryLevel).value()),
              R"([{"uuid":"00002902-0000-1000-8000-00805f9b34fb","flags":[]}])");
    // The bytes of "Chest" in hex, one pair of digits per letter: C is 43, h is 68.
    EXPECT_EQ(manager->read_descriptor(kAddress, kBodySensorLocation, "00002901-0000-1000-8000-00805f9b34fb"),
              "4368657374");
    EXPECT_EQ(manager->read_descriptor(kAddress, kBatteryLevel, kClientConfig), "0000");
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kBatteryLevel)), "(success)");
    // The configuration is a 16-bit value sent low byte first. Subscribing sets its lowest bit,
    // for notifications, so 0x0001 reads "0100" where it was "0000" before.
    EXPECT_EQ(manager->read_descriptor(kAddress, kBatteryLevel, kClientConfig), "0100");
    // This characteristic offers both write types, and a plain write to it goes out as a
    // "command". Asking for a response must override that choice and show as a "request".
    ASSERT_EQ(error_of(manager->write_characteristic_with(kAddress, kUartRx, "0102",
                                                          central::WriteType::WithResponse)),
              "(success)");
    const auto uart = bus.writes(paths.uart_rx);
    ASSERT_EQ(uart.size(), 1u);
    EXPECT_EQ(uart[0].type, "request");
    ASSERT_EQ(error_of(manager->disconnect(kAddress)), "(success)");
    // With the link gone, its info must be back at the default, so that the MTU of an ended
    // connection is not shown as current.
    EXPECT_TRUE(eventually([&] { return manager->get_link_info(kAddress).value() == BleLinkInfo{}; }));
}

TEST_F(BluezManager, TheValueEchoOfAReadIsNoNotification) {
    auto paths = add_gatt_peripheral();
    ready();
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kBatteryLevel)), "(success)");
    // BlueZ updates the Value property for a read as well as for a notification. The 64 read here
    // must not become an event, so the first one received has to be the 63 sent after it.
    EXPECT_EQ(manager->read_characteristic(kAddress, kBatteryLevel), "64");
    bus.notify(paths.battery_level, {{0x63}});
    EXPECT_EQ(next_event_json(), notify_json(kBatteryLevel, "63"));
    // A notification carrying the same value as a read is still one.
    bus.notify(paths.battery_level, {{0x63}});
    // Sent twice with the same value and expected twice: echoes may not be filtered out by
    // comparing a value with the last one.
    EXPECT_EQ(next_event_json(), notify_json(kBatteryLevel, "63"));
}

// A disconnect must end the subscription with the link. If something of it were left, the value
// sent after the second subscribe would arrive twice, which the check for an empty queue at the
// end would show.
TEST_F(BluezManager, DisconnectEndsTheLinkAndTheNotifications) {
    auto paths = add_gatt_peripheral();
    ready();
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    ASSERT_EQ(error_of(manager->disconnect(kAddress)), "(success)");
    // Waits for the drop to reach the listing before the calls that must fail with "Not
    // connected".
    EXPECT_TRUE(eventually([&] { return !listed()->connected; }));
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBodySensorLocation)),
              "Failed to read: Not connected");
    EXPECT_EQ(error_of(manager->disconnect(kAddress)), "Failed to disconnect: Not connected");
    // Reconnected and subscribed again: one forwarder, each notification once.
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    // Waits for the services to resolve on the new link, so that the subscribe after it finds its
    // characteristic.
    ASSERT_TRUE(manager->discover_services(kAddress).has_value());
    ASSERT_EQ(error_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement)), "(success)");
    bus.notify(paths.heart_rate, {{0x06, 0x48}});
    EXPECT_EQ(next_event_json(), notify_json(kHeartRateMeasurement, "0648"));
    bus.ping();
    EXPECT_TRUE(no_event_queued());
}

TEST_F(BluezManager, BluezErrorsBecomeTheLibraryTexts) {
    auto paths = add_gatt_peripheral();
    ready();
    // One row per error: where to inject it, the D-Bus name and message it carries, the operation
    // that runs into it, and the kind and text the caller must get.
    struct Case {
        std::string path;
        std::string method;
        std::string name;
        std::string message;
        std::function<Error()> operation;
        Error expected;
    };
    // These return the failure as an Error, so kind and text are compared together. The texts take
    // their first words from the operation: the same "Not paired" gives "Failed to read" or
    // "Failed to subscribe".
    auto read = [&] { return failure_of(manager->read_characteristic(kAddress, kBodySensorLocation)); };
    auto write = [&] { return failure_of(manager->write_characteristic(kAddress, kControlPoint, "01")); };
    auto subscribe = [&] {
        return failure_of(manager->subscribe_characteristic(kAddress, kHeartRateMeasurement));
    };
    auto connect = [&] { return failure_of(manager->connect(kAddress)); };
    auto start_scan = [&] { return failure_of(manager->start_scan()); };
    const std::string device = paths.device;
    // The D-Bus name alone does not decide the kind. NotPermitted gives permission for "Read not
    // permitted" but authentication for "Not paired", and Failed gives not_connected for "Not
    // connected" but other for an ATT error, whose message is passed on. NoReply has a text of its
    // own, and the message it came with is dropped.
    const std::vector<Case> cases{
        {paths.body_location,
         "ReadValue",
         "org.bluez.Error.NotPermitted",
         "Read not permitted",
         read,
         {ErrorKind::permission, "Failed to read: Permission denied"}},
        {paths.control_point,
         "WriteValue",
         "org.bluez.Error.NotAuthorized",
         "Operation Not Authorized",
         write,
         {ErrorKind::permission, "Failed to write: Permission denied"}},
        // Insufficient authentication or encryption: the same text, and pairing as the way on.
        {paths.body_location,
         "ReadValue",
         "org.bluez.Error.NotPermitted",
         "Not paired",
         read,
         {ErrorKind::authentication, "Failed to read: Permission denied"}},
        {paths.heart_rate,
         "StartNotify",
         "org.bluez.Error.NotPermitted",
         "Not paired",
         subscribe,
         {ErrorKind::authentication, "Failed to subscribe: Permission denied"}},
        {paths.body_location,
         "ReadValue",
         "org.bluez.Error.Failed",
         "Not connected",
         read,
         {ErrorKind::not_connected, "Failed to read: Not connected"}},
        {paths.body_location,
         "ReadValue",
         "org.bluez.Error.NotConnected",
         "Not Connected",
         read,
         {ErrorKind::not_connected, "Failed to read: Not connected"}},
        {paths.heart_rate,
         "StartNotify",
         "org.bluez.Error.NotSupported",
         "Operation is not supported",
         subscribe,
         {ErrorKind::not_supported, "Failed to subscribe: The operation is not supported: notify"}},
        {paths.body_location,
         "ReadValue",
         "org.bluez.Error.Failed",
         "Operation failed with ATT error: 0x0e",
         read,
         {ErrorKind::other, "Failed to read: Operation failed with ATT error: 0x0e"}},
        {paths.body_location,
         "ReadValue",
         "org.freedesktop.DBus.Error.NoReply",
         "Did not receive a reply",
         read,
         {ErrorKind::timeout, "Failed to read: Timed out after 25s"}},
        {paths.control_point,
         "WriteValue",
         "org.bluez.Error.InvalidArguments",
         "Invalid arguments in method call",
         write,
         {ErrorKind::invalid_argument, "Failed to write: Invalid arguments in method call"}},
        {device,
         "Connect",
         "org.bluez.Error.DoesNotExist",
         "Does Not Exist",
         connect,
         {ErrorKind::not_found, "Failed to connect: Device not found"}},
        {adapter_path,
         "StartDiscovery",
         "org.bluez.Error.NotReady",
         "Resource Not Ready",
         start_scan,
         {ErrorKind::not_ready, "Failed to start scan: Resource Not Ready"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.message);
        // Fails the next call of that method alone, so each row must use up its own error; one
        // left over would hit a later row with the same path and method.
        bus.inject_error(c.path, c.method, c.name, c.message);
        EXPECT_EQ(c.operation(), c.expected);
    }
    // Connect on a connected device succeeds, as bluetoothd's AlreadyConnected means.
    EXPECT_EQ(connect().text, "(success)");
}

// bluetoothd at times answers Connect while Connected=true is never signalled; Get says true, and
// ServicesResolved follows.
TEST_F(BluezManager, AConnectThatIsNeverSignalledStillConnectsAndDiscovers) {
    // Connect is answered and the property set, but no signal comes. A central that waited for the
    // signal alone would not notice the link, so both the listing and the discovery are checked.
    const auto paths = add_gatt_peripheral();
    bus.silence_connected(paths.device, true);
    list();
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    EXPECT_TRUE(eventually([&] { return listed()->connected; }));
    auto services = manager->discover_services(kAddress);
    ASSERT_TRUE(services.has_value()) << services.error().text;
    EXPECT_FALSE(services->empty());
}

TEST_F(BluezManager, ConnectTriesOnceMoreWhenBluetoothdAbortsItsOwnAttempt) {
    const auto paths = add_gatt_peripheral();
    list();
    // Only the next Connect fails, so the second attempt goes through and the caller sees a
    // success.
    bus.inject_error(paths.device, "Connect", "org.bluez.Error.Failed", "le-connection-abort-by-local");
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    // Ends the link, so that the connect below starts from an unconnected device again.
    ASSERT_TRUE(manager->disconnect(kAddress).has_value());

    // An attempt aborted every time fails as before, after one more try.
    bus.override_method(paths.device, "org.bluez.Device1", "Connect", "", "",
                        "raise dbus.exceptions.DBusException('le-connection-abort-by-local', "
                        "name='org.bluez.Error.Failed')");
    // The log also holds the calls made so far, so the difference counts. It must be 2, the
    // attempt and one more try: fewer means no retry, more means the retry does not stop.
    const auto connects = [&] { return std::ranges::count(bus.calls(paths.device), std::string("Connect")); };
    const auto before = connects();
    EXPECT_EQ(error_of(manager->connect(kAddress)), "Failed to connect: le-connection-abort-by-local");
    EXPECT_EQ(connects() - before, 2);
}

// What a device advertised, as its details show it: HCI's RSSI 127 is "not available"; the TX power
// and RSSI bluetoothd drops when discovery stops stay; the services it merges into UUIDs once
// resolved are not advertised ones.
TEST_F(BluezManager, DetailsKeepWhatWasAdvertisedAsItWasHeard) {
    const auto paths = add_gatt_peripheral();
    list();
    // A std::string and not the plain pointer, so that the vector built from it holds strings,
    // which D-Bus sends as an array of strings.
    const std::string heart_rate = kHeartRateService;
    bus.set_property(paths.device, "org.bluez.Device1", "UUIDs", sdbus::Variant(std::vector{heart_rate}));
    // The 16-bit type matters: BlueZ has TxPower and RSSI as signed 16-bit values, and a plain 4
    // would go out as a 32-bit one.
    bus.set_property(paths.device, "org.bluez.Device1", "TxPower", sdbus::Variant(std::int16_t{4}));
    bus.set_property(paths.device, "org.bluez.Device1", "RSSI", sdbus::Variant(std::int16_t{127}));
    // The manager takes the signals on its own connection: the ping only says bluetoothd sent them.
    EXPECT_TRUE(eventually([&] { return listed()->rssi == -128; }));
    auto details = manager->get_device_details(kAddress);
    ASSERT_TRUE(details.has_value()) << details.error().text;
    // The one entry is the -60 from when the device was added. The 127 changes the listing to -128
    // but must not enter the history as a signal strength.
    ASSERT_EQ(details->rssi_history.size(), 1u);
    EXPECT_EQ(details->rssi_history.front().rssi, -60);
    // Heard, without a value.
    ASSERT_TRUE(details->last_seen.has_value());
    // The advertisement without an RSSI still counts as hearing the device, so last_seen may not
    // lie before the last history entry. The two may be equal.
    EXPECT_GE(*details->last_seen, details->rssi_history.front().t);

    bus.invalidate(paths.device, {"RSSI", "TxPower"});
    // Must come before the UUIDs change: that the services are resolved by then is what marks the
    // longer list as a merged one and not as advertised.
    ready();
    bus.set_property(paths.device, "org.bluez.Device1", "UUIDs",
                     sdbus::Variant(std::vector<std::string>{kBatteryService, heart_rate, kUartService}));
    bus.ping();
    details = manager->get_device_details(kAddress);
    ASSERT_TRUE(details.has_value()) << details.error().text;
    EXPECT_EQ(details->tx_power, 4);
    // Three UUIDs were set last, but the details must keep the single one heard before the
    // connection.
    ASSERT_EQ(details->service_uuids.size(), 1u);
    EXPECT_EQ(details->service_uuids.front().uuid, heart_rate);
}

// bluetoothd's Connect on a dual-mode device it paired with, whose LE link is up, turns to BR/EDR and
// fails; a connect finds the link up and leaves it as it is.
TEST_F(BluezManager, AConnectOfAPairedDeviceWhoseLinkIsUpLeavesTheLinkAsItIs) {
    const auto paths = add_gatt_peripheral();
    // Set before the link comes up, as the case is about a device that is already paired.
    bus.set_property(paths.device, "org.bluez.Device1", "Paired", sdbus::Variant(true));
    ready();
    // From here on a Connect that reached bluetoothd would fail, so a success means the manager
    // did not ask. The call count below confirms it.
    bus.override_method(paths.device, "org.bluez.Device1", "Connect", "", "",
                        "raise dbus.exceptions.DBusException('br-connection-page-timeout', "
                        "name='org.bluez.Error.Failed')");
    const auto before = std::ranges::count(bus.calls(paths.device), std::string("Connect"));
    EXPECT_EQ(error_of(manager->connect(kAddress)), "(success)");
    EXPECT_EQ(std::ranges::count(bus.calls(paths.device), std::string("Connect")), before);
    EXPECT_TRUE(listed()->connected);
}

// Some controllers stop discovering for a connection and bluetoothd does not take discovery up again
// (bleak#1689, bluez#569), nor its filter (bluez#920): the scan the user asked for goes on.
TEST_F(BluezManager, AScanThatAConnectEndsIsStartedAgainWithItsFilter) {
    const auto paths = add_gatt_peripheral();
    list();
    // Reads the log afresh on each call and counts from the start of the test, so the later checks
    // use totals.
    const auto starts = [&] {
        return std::ranges::count(bus.calls(adapter_path), std::string("StartDiscovery"));
    };
    ASSERT_TRUE(manager->start_scan().has_value());
    bus.end_discovery_on_connect(adapter_path, true);
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    // One start for the user's scan and one after the connect ended it. The filter is expected
    // twice too, since a discovery started again without it would not be limited to LE.
    EXPECT_EQ(starts(), 2);
    const auto filters = bus.discovery_filters(adapter_path);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(variant_text(filters[1], "Transport"), "le");
    EXPECT_TRUE(manager->is_scanning());

    // A discovery that goes on through a connect is left alone, and so is a connect without a scan.
    bus.end_discovery_on_connect(adapter_path, false);
    // Two connects with different reasons for no restart: in the first the discovery runs on, in
    // the second the scan was stopped before and the connect has nothing to resume. The total
    // therefore stays at 2.
    ASSERT_TRUE(manager->disconnect(kAddress).has_value());
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    ASSERT_TRUE(manager->disconnect(kAddress).has_value());
    ASSERT_TRUE(manager->stop_scan().has_value());
    bus.end_discovery_on_connect(adapter_path, true);
    ASSERT_TRUE(manager->connect(kAddress).has_value());
    EXPECT_EQ(starts(), 2);
    EXPECT_FALSE(manager->is_scanning());
}

// The services_discovered events among those received until `done` holds for one of them.
bool tree_sent(runtime::Receiver<BleEvent>& events,
               const std::function<bool(const events::ServicesDiscovered&)>& done) {
    return eventually([&] {
        // Takes events off the queue until one matches, and drops the others for good. A test that
        // also needs events of another kind must read those first.
        while (auto received = events.try_recv()) {
            if (const auto* tree = std::get_if<events::ServicesDiscovered>(&*received); tree && done(*tree))
                return true;
        }
        return false;
    });
}

// Keeps order and duplicates, so comparing the result checks the order of the services as well.
std::vector<std::string> service_uuids(const std::vector<BleService>& services) {
    std::vector<std::string> uuids;
    for (const auto& service : services) uuids.push_back(service.uuid);
    return uuids;
}

// Neither belongs to the database the peripheral starts with, so finding one means that the
// changed database was read.
constexpr const char* kVendorService = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
constexpr const char* kVendorValue = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";

// bluetoothd follows a peripheral's Service Changed by removing and adding GATT objects, without
// ServicesResolved changing: the tree the page shows follows, and reads find what is there now.
TEST_F(BluezManager, AChangedDatabaseIsSentAsTheNewTreeAndExchangesFollowIt) {
    const auto paths = add_gatt_peripheral();
    ready();
    // watch blocks, so it has a thread of its own. The jthread asks it to stop and joins it when
    // the test's scope ends, while the manager is still there.
    std::jthread watcher([this](std::stop_token stop) { manager->watch(stop); });
    // Reads the characteristic once while it exists, so the failed read at the end cannot be put
    // down to one that was not found before either.
    ASSERT_EQ(manager->read_characteristic(kAddress, kBodySensorLocation).value_or("(failed)"), "01");
    // Cutting the characteristic's path at the last slash leaves its service, which goes with
    // everything under it.
    bus.remove_gatt_object(paths.heart_rate.substr(0, paths.heart_rate.rfind('/')));
    const auto vendor = bus.add_service(paths.device, 0x0050, kVendorService);
    bus.add_characteristic(vendor, {0x0051, kVendorValue, {"read"}, {0x07}});
    // The service and its characteristic come as two signals; a tree may be sent between them.
    EXPECT_TRUE(tree_sent(*events, [](const events::ServicesDiscovered& tree) {
        // The heart rate UUID is still expected, because the second service with that UUID, the
        // empty one, was not removed. Asking for one characteristic in the last service skips a
        // tree sent before the vendor value was added.
        return tree.device_id == kAddress &&
               service_uuids(tree.services) == std::vector<std::string>{kHeartRateService, kBatteryService,
                                                                        kUartService, kVendorService} &&
               tree.services.back().characteristics.size() == 1;
    }));
    EXPECT_EQ(manager->read_characteristic(kAddress, kVendorValue).value_or("(failed)"), "07");
    // The manager must no longer use the object it read from before, but report the characteristic
    // as not found.
    EXPECT_EQ(error_of(manager->read_characteristic(kAddress, kBodySensorLocation)),
              std::string("Characteristic not found: ") + kBodySensorLocation);
}

// bluetoothd keeps a device's attribute cache until the device is removed: Refresh removes one that is
// not paired, hears it again through a discovery of its own, and reads the database it has now.
TEST_F(BluezManager, RefreshRemovesADeviceThatIsNotPairedAndReadsItsDatabaseAfresh) {
    const auto paths = add_gatt_peripheral();
    ready();
    // As bluetoothd does, the services resolve once the database heard again is all there.
    bus.hold_resolution(paths.device, true);
    // Starts as an error, so a refresh that set nothing could not look like a success.
    Result<std::vector<BleService>> refreshed = std::unexpected(Error{});
    {
        // Runs beside the test because the refresh waits for the device to be heard again, which
        // this thread brings about. The inner scope joins it before the result is read.
        std::jthread refresh([&] { refreshed = manager->refresh_services(kAddress); });
        // Polls the adapter's log, so the steps below wait for the refresh to get there and do not
        // depend on timing.
        const auto called = [&](const char* method) {
            return eventually(
                [&] { return std::ranges::count(bus.calls(adapter_path), std::string(method)) > 0; });
        };
        // The device may be added again only after both calls: before RemoveDevice it would be
        // removed with the old one, and before StartDiscovery it would not be heard through the
        // refresh's own discovery.
        ASSERT_TRUE(called("RemoveDevice"));
        ASSERT_TRUE(called("StartDiscovery"));
        // Heard again, with the database it has now.
        const auto device = bus.add_device("hci0", kAddress, "Pulse", -60);
        const auto vendor = bus.add_service(device, 0x0050, kVendorService);
        bus.add_characteristic(vendor, {0x0051, kVendorValue, {"read"}, {0x07}});
        // Released only now that the new service and its characteristic are in place. Resolved
        // earlier, the refresh could return a database that is not complete.
        bus.hold_resolution(device, false);
        bus.set_services_resolved(device, true);
    }
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text;
    // The vendor service alone: nothing of the old database may be left in the answer.
    EXPECT_EQ(service_uuids(*refreshed), std::vector<std::string>{kVendorService});
    // The refresh ends the discovery it began, and the manager does not report it as a scan of the
    // user's.
    EXPECT_EQ(std::ranges::count(bus.calls(adapter_path), std::string("StopDiscovery")), 1);
    EXPECT_TRUE(listed()->connected);
    EXPECT_EQ(manager->read_characteristic(kAddress, kVendorValue).value_or("(failed)"), "07");
    EXPECT_FALSE(manager->is_scanning());
}

// Removing a paired device would drop its keys: it is connected again, and keeps its cache.
TEST_F(BluezManager, RefreshKeepsAPairedDeviceAndConnectsItAgain) {
    const auto paths = add_gatt_peripheral();
    bus.set_property(paths.device, "org.bluez.Device1", "Paired", sdbus::Variant(true));
    ready();
    auto refreshed = manager->refresh_services(kAddress);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text;
    // The same four services as before, as the device and its cache were kept.
    EXPECT_EQ(refreshed->size(), 4u);
    EXPECT_EQ(std::ranges::count(bus.calls(adapter_path), std::string("RemoveDevice")), 0);
    const auto device_calls = bus.calls(paths.device);
    // One Disconnect from the refresh, and two Connects: the first from making the device ready,
    // the second from the refresh.
    EXPECT_EQ(std::ranges::count(device_calls, std::string("Disconnect")), 1);
    EXPECT_EQ(std::ranges::count(device_calls, std::string("Connect")), 2);
    EXPECT_TRUE(listed()->connected);
}

}  // namespace
}  // namespace bluez_test
