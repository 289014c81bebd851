// BleManager: adapter start-up, scanning flag and the device listing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using sim::Call;
using sim::PeripheralBuilder;
namespace errors = central::errors;

class ManagerScan : public ManagerHarness {};

// The row that both removes the adapters and refuses the listing fixes the order of the checks:
// the listing's error wins, and "No BLE adapter found" is reported only when the listing itself
// succeeded. Errors are compared by kind as well as text.
TEST_F(ManagerScan, InitFailuresInOrderOfChecks) {
    const struct {
        const char* label;
        std::function<void(sim::SimCentral&)> arrange;
        Error error;
    } cases[] = {
        {"listing refused",
         [](auto& c) {
             c.faults().fail(Call::Adapters, {ErrorKind::permission, std::string(errors::kPermissionDenied)});
         },
         {ErrorKind::permission, "Failed to get adapters: Permission denied"}},
        {"inner error text",
         [](auto& c) {
             c.faults().fail(Call::Adapters,
                             {ErrorKind::other, errors::runtime_error("org.bluez.Error.NotReady")});
         },
         {ErrorKind::other, "Failed to get adapters: Runtime Error: org.bluez.Error.NotReady"}},
        {"listing refused and no adapter",
         [](auto& c) {
             c.remove_adapters();
             c.faults().fail(Call::Adapters, {ErrorKind::other, "bus gone"});
         },
         {ErrorKind::other, "Failed to get adapters: bus gone"}},
        {"no adapter",
         [](auto& c) { c.remove_adapters(); },
         {ErrorKind::not_ready, "No BLE adapter found. Is Bluetooth enabled?"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Each row arranges faults on its own central, so a planned failure cannot leak into the
        // next row.
        auto fresh = std::make_shared<sim::SimCentral>();
        test.arrange(*fresh);
        auto [tx, rx] = runtime::channel<BleEvent>(4);
        BleManager subject(std::move(tx), fresh);
        EXPECT_EQ(subject.init().error(), test.error);
        // A failed first init() must leave the manager without an adapter, so a scan request is
        // refused with the manager's own error rather than one from the central.
        EXPECT_EQ(subject.start_scan().error(), (Error{ErrorKind::not_ready, "BLE adapter not initialized"}));
    }
}

// The simulated central starts out with one adapter, hci0, so hci1 is second in its list and must
// see no scan request.
TEST_F(ManagerScan, InitUsesTheFirstAdapterAndASecondInitReplacesIt) {
    auto hci1 = central->add_adapter("hci1");
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start_scan());
    EXPECT_EQ(central->adapter(0)->faults().count(Call::StartScan), 1u);
    EXPECT_EQ(hci1->faults().count(Call::StartScan), 0u);

    // The old adapters must go first, because init() takes the first of the list and hci2 would
    // otherwise come after hci0 and hci1. The stop then reaches hci2 although the scan was started
    // on hci0: requests go to the adapter held at the moment.
    central->remove_adapters();
    auto hci2 = central->add_adapter("hci2");
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->stop_scan());
    EXPECT_EQ(hci2->faults().count(Call::StopScan), 1u);
}

// get_adapters() works without init(), which is never called here, and asks the central again on
// each call. Its errors carry the same prefix as those of init().
TEST_F(ManagerScan, AdaptersAreListedInTheCentralsOrderWithTheListingsErrors) {
    central->add_adapter("hci1");
    auto listed = manager->get_adapters();
    ASSERT_TRUE(listed.has_value()) << listed.error().text;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, "hci0");
    EXPECT_EQ((*listed)[0].address, "5A:00:00:00:00:00");
    EXPECT_EQ((*listed)[1].id, "hci1");
    EXPECT_EQ((*listed)[1].address, "5A:00:00:00:00:01");
    EXPECT_TRUE((*listed)[1].powered);

    central->faults().fail_next(Call::Adapters,
                                {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_EQ(manager->get_adapters().error(),
              (Error{ErrorKind::permission, "Failed to get adapters: Permission denied"}));
    // Having no adapter is an empty list and a success here, while init() treats the same
    // situation as an error.
    central->remove_adapters();
    listed = manager->get_adapters();
    ASSERT_TRUE(listed.has_value()) << listed.error().text;
    EXPECT_TRUE(listed->empty());
}

TEST_F(ManagerScan, FailedSecondInitKeepsTheFirstAdapter) {
    // Taken before the adapters are removed, since the central no longer lists hci0 afterwards and
    // its call counter is needed at the end.
    auto hci0 = central->adapter(0);
    ASSERT_TRUE(manager->init());
    central->remove_adapters();
    EXPECT_EQ(manager->init().error().text, "No BLE adapter found. Is Bluetooth enabled?");
    central->faults().fail(Call::Adapters, {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_EQ(manager->init().error().text, "Failed to get adapters: Permission denied");

    // The scan still reaches hci0 after both kinds of failed init(), so the held adapter is
    // replaced only once a new one has been found.
    ASSERT_TRUE(manager->start_scan());
    EXPECT_EQ(hci0->faults().count(Call::StartScan), 1u);
}

// The peripheral exists in the central, yet nothing is listed, because without init() the manager
// has no adapter to ask.
TEST_F(ManagerScan, WithoutAdapterScanningFailsAndListingIsEmpty) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Thermo"));
    EXPECT_EQ(manager->start_scan().error().text, "BLE adapter not initialized");
    EXPECT_EQ(manager->stop_scan().error().text, "BLE adapter not initialized");
    EXPECT_TRUE(manager->get_devices().empty());
    EXPECT_FALSE(manager->is_scanning());
    const auto adapter = central->adapter(0);
    // Zero counts show that the manager refuses by itself and sends nothing on. Adapters is a call
    // to the central and is counted there; the other three are counted on the adapter.
    for (Call call : {Call::Adapters, Call::StartScan, Call::StopScan, Call::Peripherals}) {
        EXPECT_EQ(call == Call::Adapters ? central->faults().count(call) : adapter->faults().count(call), 0u)
            << sim::call_name(call);
    }
}

// The flag changes only after the central has accepted a request. A failed start leaves it false
// and a failed stop leaves it true. Each planned failure is used up by one call, so the same
// request succeeds when repeated.
TEST_F(ManagerScan, ScanningFlagFollowsSuccessfulRequestsOnly) {
    ASSERT_TRUE(manager->init());
    auto& faults = central->adapter(0)->faults();
    EXPECT_FALSE(manager->is_scanning());

    faults.fail_next(Call::StartScan, {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_EQ(manager->start_scan().error().text, "Failed to start scan: Permission denied");
    EXPECT_FALSE(manager->is_scanning());

    ASSERT_TRUE(manager->start_scan());
    EXPECT_TRUE(manager->is_scanning());

    faults.fail_next(Call::StopScan, {ErrorKind::timeout, errors::timed_out("5s")});
    EXPECT_EQ(manager->stop_scan().error().text, "Failed to stop scan: Timed out after 5s");
    EXPECT_TRUE(manager->is_scanning());

    ASSERT_TRUE(manager->stop_scan());
    EXPECT_FALSE(manager->is_scanning());
}

// The flag only reports and does not filter: a second start or stop is passed on, giving a count
// of 2 for each. The empty last filter shows that the manager asks for a scan without
// restrictions.
TEST_F(ManagerScan, EveryRequestReachesTheCentralWhateverTheFlag) {
    ASSERT_TRUE(manager->init());
    auto adapter = central->adapter(0);
    ASSERT_TRUE(manager->start_scan());
    ASSERT_TRUE(manager->start_scan());
    EXPECT_EQ(adapter->faults().count(Call::StartScan), 2u);
    EXPECT_TRUE(adapter->last_filter().empty());
    EXPECT_TRUE(manager->is_scanning());
    ASSERT_TRUE(manager->stop_scan());
    ASSERT_TRUE(manager->stop_scan());
    EXPECT_EQ(adapter->faults().count(Call::StopScan), 2u);
}

// init() swaps the adapter but neither clears the flag nor restarts the scan. After it,
// is_scanning() tells of the last successful request, not of what the new adapter is doing: hci1
// has received no start.
TEST_F(ManagerScan, InitWhileScanningLeavesTheFlagSet) {
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start_scan());
    central->remove_adapters();
    auto hci1 = central->add_adapter("hci1");
    ASSERT_TRUE(manager->init());
    EXPECT_TRUE(manager->is_scanning());
    EXPECT_EQ(hci1->faults().count(Call::StartScan), 0u);
}

TEST_F(ManagerScan, ListingFormsEachDeviceFromItsProperties) {
    central->add(PeripheralBuilder("0A:1B:2C:3D:4E:5F").name("Thermo").rssi(-61).connected());
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:02").rssi(-70));
    central->add(PeripheralBuilder("aa:bb:cc:dd:ee:03").name("Quiet"));
    auto flaky = central->add(PeripheralBuilder("AA:BB:CC:DD:EE:04").name("Flaky").rssi(-40).connected());
    // The peripheral is connected, but asking for that state fails. The device must stay in the
    // list and be shown as not connected, not be dropped.
    flaky->faults().fail(Call::IsConnected, {ErrorKind::not_connected, std::string(errors::kNotConnected)});
    central->add(PeripheralBuilder("not-an-address").name("Hidden address"));
    ASSERT_TRUE(manager->init());

    // Without a signal strength the listing gives -128. The address is put in upper case while the
    // id keeps the central's spelling, as "aa:bb:cc:dd:ee:03" shows. An id that is no address is
    // kept too, with a zero address beside it.
    const std::vector<BleDevice> expected = {
        {"0A:1B:2C:3D:4E:5F", "Thermo", -61, "0A:1B:2C:3D:4E:5F", true},
        {"AA:BB:CC:DD:EE:02", "", -70, "AA:BB:CC:DD:EE:02", false},
        {"aa:bb:cc:dd:ee:03", "Quiet", -128, "AA:BB:CC:DD:EE:03", false},
        {"AA:BB:CC:DD:EE:04", "Flaky", -40, "AA:BB:CC:DD:EE:04", false},
        {"not-an-address", "Hidden address", -128, "00:00:00:00:00:00", false},
    };
    EXPECT_EQ(manager->get_devices(), expected);
}

TEST_F(ManagerScan, ListingKeepsTheCentralsOrder) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("One"));
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:02").name("Two"));
    ASSERT_TRUE(manager->init());
    // Lists anew on each call, so the second check sees the reversed order instead of a stored
    // one.
    auto names = [&] {
        std::vector<std::string> names;
        for (const auto& device : manager->get_devices()) names.push_back(device.name);
        return names;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two"}));
    central->set_listing_reversed(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"Two", "One"}));
}

// Two ways to lack properties are covered, having none and failing to read them. Both keep the
// device out of the list but not out of the manager's table, so connect() finds it by its id.
TEST_F(ManagerScan, DevicesWithoutPropertiesAreNotListedButResolvable) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").no_properties());
    auto failing = central->add(PeripheralBuilder("AA:BB:CC:DD:EE:02").name("Failing"));
    failing->faults().fail(Call::Properties, {ErrorKind::other, std::string(errors::kUnexpectedCallback)});
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:03").name("Plain"));
    ASSERT_TRUE(manager->init());

    const auto devices = manager->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Plain");
    EXPECT_TRUE(manager->connect("AA:BB:CC:DD:EE:01"));
    EXPECT_TRUE(manager->connect("AA:BB:CC:DD:EE:02"));
    // One properties request per peripheral, and a connection-state request only for listed ones.
    EXPECT_EQ(failing->faults().count(Call::Properties), 1u);
    EXPECT_EQ(failing->faults().count(Call::IsConnected), 0u);
}

// An error of the listing does not reach the caller, who sees an empty list. The table filled by
// the first listing survives, so connect() still resolves the id.
TEST_F(ManagerScan, AFailedPeripheralListingIsAnEmptyListAndKeepsTheTable) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("One"));
    ASSERT_TRUE(manager->init());
    ASSERT_EQ(manager->get_devices().size(), 1u);
    central->adapter(0)->faults().fail(Call::Peripherals,
                                       {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_TRUE(manager->get_devices().empty());
    EXPECT_TRUE(manager->connect("AA:BB:CC:DD:EE:01"));
}

// The table holds on to a peripheral that the central no longer lists. The page may therefore
// still use an id it got earlier, although the new listing is empty.
TEST_F(ManagerScan, DevicesStayResolvableAfterLeavingTheCentralsList) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Gone"));
    ASSERT_TRUE(manager->init());
    ASSERT_EQ(manager->get_devices().size(), 1u);
    central->remove("AA:BB:CC:DD:EE:01");
    EXPECT_TRUE(manager->get_devices().empty());
    EXPECT_TRUE(manager->connect("AA:BB:CC:DD:EE:01"));
}

TEST_F(ManagerScan, DeviceIdentifiersAreComparedByteForByte) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("One"));
    ASSERT_TRUE(manager->init());
    manager->get_devices();
    // The ids differ from the known one in case, by a leading space and by a missing last digit.
    // None is trimmed, folded or matched by its beginning, and the error repeats the id exactly as
    // given.
    for (const char* id : {"aa:bb:cc:dd:ee:01", " AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:0"}) {
        EXPECT_EQ(manager->connect(id).error().text, std::string("Device not found: ") + id);
    }
}

TEST_F(ManagerScan, NamesAreValidUtf8AndKeepQuotesAndScripts) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Lab \"\xCE\xA9\" \xE6\xB8\xAC"));
    // The byte C3 opens a two-byte sequence, but 28 is "(" and cannot continue it. Only C3 is
    // replaced, by U+FFFD (EF BF BD in UTF-8), and the bracket stays in the name.
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:02").name("bad \xC3\x28 byte"));
    ASSERT_TRUE(manager->init());
    const auto devices = manager->get_devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Lab \"\xCE\xA9\" \xE6\xB8\xAC");
    EXPECT_EQ(devices[1].name, "bad \xEF\xBF\xBD( byte");
}

TEST_F(ManagerScan, ListingDoesNotDependOnTheScanningFlag) {
    central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("One"));
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start_scan());
    ASSERT_TRUE(manager->stop_scan());
    EXPECT_EQ(manager->get_devices().size(), 1u);
    EXPECT_FALSE(manager->is_scanning());
}

TEST_F(ManagerScan, ADeviceLookupWaitsForAListingInProgress) {
    central->journal().enable();
    auto first = central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("One"));
    auto second = central->add(PeripheralBuilder("AA:BB:CC:DD:EE:02").name("Two"));
    ASSERT_TRUE(manager->init());
    // Puts both devices in the table beforehand. Without this, connect() could fail as unknown,
    // and the test would not show that it waits.
    manager->get_devices();

    // The gate sits on the second device, so the listing stops halfway, when the device to be
    // connected has already been dealt with.
    auto gate = second->faults().gate(Call::Properties);
    std::vector<BleDevice> listed;
    std::jthread listing([&] { listed = manager->get_devices(); });
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    Result<void> connected;
    std::jthread connecting([&] { connected = manager->connect(first->id()); });
    // Room for a lookup that does not wait to reach the central; passing never depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(first->faults().count(Call::Connect), 0u);

    gate->open();
    // Both threads must be finished before `listed`, `connected` and the journal are read.
    listing.join();
    connecting.join();
    EXPECT_TRUE(connected);
    EXPECT_EQ(listed.size(), 2u);
    const auto records = central->journal().records();
    ASSERT_FALSE(records.empty());
    // The journal proves the order without relying on time: the listing's last request, the
    // connection state of the second device, comes directly before the connect.
    EXPECT_EQ(records.back(), (sim::CallRecord{Call::Connect, first->id()}));
    EXPECT_EQ(records[records.size() - 2], (sim::CallRecord{Call::IsConnected, second->id()}));
}

// The same rule for the adapter's requests: start_scan() may not run in the middle of a listing.
// Only one device is needed, since its gated properties request holds the listing open.
TEST_F(ManagerScan, ScanRequestsWaitForAListingInProgress) {
    central->journal().enable();
    auto device = central->add(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("One"));
    ASSERT_TRUE(manager->init());
    auto gate = device->faults().gate(Call::Properties);
    std::jthread listing([&] { manager->get_devices(); });
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    std::jthread scanning([&] { EXPECT_TRUE(manager->start_scan()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(central->adapter(0)->faults().count(Call::StartScan), 0u);
    gate->open();
    listing.join();
    scanning.join();
    // As the last record, the scan request came after everything the listing asked, including what
    // followed the gate.
    EXPECT_EQ(central->journal().records().back(), (sim::CallRecord{Call::StartScan, ""}));
}

TEST_F(ManagerScan, ListingsAtOnceEachAnswerEveryDevice) {
    for (int i = 0; i < 40; ++i) {
        char address[18];
        // Numbers 0 to 39 give the endings 00 to 27 in hexadecimal, so the 40 addresses are
        // distinct. Each takes 17 characters and a terminating zero, which fills the 18 bytes.
        std::snprintf(address, sizeof address, "AA:BB:CC:DD:00:%02X", i);
        central->add(PeripheralBuilder(address).name("Tag").rssi(static_cast<std::int16_t>(-40 - i)));
    }
    ASSERT_TRUE(manager->init());
    // However the calls meet (one asking the devices while others wait for its answer), each answers
    // the whole list, and an answer since its own version names no device again.
    std::vector<std::jthread> pollers;
    // Atomic because four threads add to it, each running 25 rounds.
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        pollers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // Version 0 asks for everything, so the answer must be complete with 40 devices.
                // Asking again with the version just received must give a partial answer with
                // nothing added and nothing removed.
                const auto whole = manager->get_device_listing(0);
                if (!whole.complete || whole.devices.size() != 40) ++wrong;
                const auto since = manager->get_device_listing(whole.version);
                if (since.complete || !since.devices.empty() || !since.removed.empty()) ++wrong;
            }
        });
    }
    // Destroying the threads joins them. This must happen before `wrong` is read, and also before
    // it goes out of scope, since it is declared after `pollers` and would be destroyed first.
    pollers.clear();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace gattlink::testing
