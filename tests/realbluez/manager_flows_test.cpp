// BleManager's flows that lean on bluetoothd's own behaviour, on the real stack in the rig's guest: a
// scan through a connect and a pairing, a peripheral's database that changes while connected,
// Refresh services, and a characteristic UUID held twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "gattlink/bluez.hpp"
#include "gattlink/manager.hpp"
#include "rig_peripheral.hpp"
#include "rig_stack.hpp"
#include "runtime/channel.hpp"
#include "support/eventually.hpp"

namespace realbluez {
namespace {

using namespace gattlink;
using tessaly_test::eventually;

constexpr const char* kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";
constexpr const char* kLocation = "00002a38-0000-1000-8000-00805f9b34fb";
constexpr const char* kVendor = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
constexpr const char* kGreeting = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";
constexpr const char* kSecondVendor = "a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3";
// Used for a characteristic in both vendor services, so this UUID alone does not tell which one is
// meant.
constexpr const char* kShared = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";

nlohmann::json heart_rate() {
    return {{"uuid", "180d"},
            {"characteristics", {{{"uuid", "2a38"}, {"flags", {"read"}}, {"value", "01"}}}}};
}

nlohmann::json vendor() {
    return {{"uuid", kVendor},
            {"characteristics", {{{"uuid", kGreeting}, {"flags", {"read"}}, {"value", "68656c6c6f"}}}}};
}

nlohmann::json spec_on(const std::string& adapter, const std::string& name, nlohmann::json services) {
    return {{"adapter", adapter}, {"name", name}, {"services", std::move(services)}};
}

// "/service000a" for ("service", 0x000a), as bluetoothd names an attribute's object.
std::string path_part(const char* kind, std::uint16_t handle) {
    // Room for the longest name used here: "/service" and four digits take 12 characters, and the
    // closing zero makes 13.
    char part[16];
    std::snprintf(part, sizeof part, "/%s%04x", kind, static_cast<unsigned>(handle));
    return part;
}

// A vendor service holding the shared characteristic with `value`.
nlohmann::json holding_shared(const std::string& service, const std::string& value) {
    return {
        {"uuid", service},
        {"characteristics", {{{"uuid", kShared}, {"flags", {"read", "write", "notify"}}, {"value", value}}}}};
}

// The UUIDs of the services each peripheral's bluetoothd does not serve itself.
std::vector<std::string> own_services(const std::vector<BleService>& services) {
    std::vector<std::string> uuids;
    for (const auto& service : services) {
        if (service.uuid == kHeartRate || service.uuid == kVendor) uuids.push_back(service.uuid);
    }
    return uuids;
}

// Runs a BleManager on the guest's stack with its watch loop on a thread of its own. The manager
// sends its events into a channel and the tests read them from the other end, while the
// peripherals run as separate processes on hci1 and hci2.
class ManagerOnTheRig : public ::testing::Test {
  protected:
    ManagerOnTheRig() {
        for (const auto* adapter : {"hci1", "hci2"}) part(adapter);
        // The manager gets the sending end and the fixture keeps the receiving one. Events wait
        // here until a test takes them out, so those from the setup are still queued when the test
        // body starts looking.
        auto [tx, rx] = runtime::channel<BleEvent>(256);
        events.emplace(std::move(rx));
        manager = std::make_unique<BleManager>(std::move(tx), bluez::make_bluez_central());
        // Started last, since the loop uses the manager from its first moment.
        watcher = std::jthread([this](std::stop_token stop) { manager->watch(stop); });
    }
    ~ManagerOnTheRig() override {
        // Assigning an empty jthread asks the loop to stop and joins it. This has to come before
        // the reset below, or the loop would go on using a manager that is gone.
        watcher = {};
        manager.reset();
        // Ending the peripherals before parting keeps them from being heard again after they are
        // forgotten.
        peripherals.clear();
        for (const auto* adapter : {"hci1", "hci2"}) part(adapter);
    }

    // The central and the peripheral's controller forget each other, as two devices that never met.
    void part(const std::string& adapter) {
        stack.forget(kCentralAdapter, stack.adapter_address(adapter));
        stack.forget(adapter, stack.adapter_address(kCentralAdapter));
    }

    // The reference stays good when another peripheral is added: the vector may move its pointers,
    // but the objects they own stay where they are.
    RigPeripheral& start(const nlohmann::json& spec) {
        peripherals.push_back(std::make_unique<RigPeripheral>(spec));
        return *peripherals.back();
    }

    bool listed(const std::string& id) {
        // Devices turn up in the list some time after they are heard, so the list is asked again
        // until the device is there or the wait gives up.
        return eventually([&] {
            for (const auto& device : manager->get_devices()) {
                if (device.id == id) return true;
            }
            return false;
        });
    }

    // Heard by bluetoothd (a discovery of the stack's own), connected and discovered.
    std::vector<BleService> ready(const std::string& id) {
        stack.discover(kCentralAdapter, id);
        EXPECT_TRUE(manager->init().has_value());
        EXPECT_TRUE(listed(id));
        auto connected = manager->connect(id);
        EXPECT_TRUE(connected.has_value()) << connected.error().text;
        auto services = manager->discover_services(id);
        EXPECT_TRUE(services.has_value()) << services.error().text;
        // On failure this gives an empty list, so a caller that checks the services fails as well
        // instead of going on with half a tree.
        return services.value_or(std::vector<BleService>{});
    }

    RigStack stack;
    std::vector<std::unique_ptr<RigPeripheral>> peripherals;
    std::optional<runtime::Receiver<BleEvent>> events;
    std::unique_ptr<BleManager> manager;
    std::jthread watcher;
};

TEST_F(ManagerOnTheRig, AScanGoesOnThroughAConnectAndAPairing) {
    const auto first = start(spec_on("hci1", "First", {heart_rate()})).address();
    ASSERT_TRUE(manager->init().has_value());
    ASSERT_TRUE(manager->start_scan().has_value());
    ASSERT_TRUE(listed(first));
    // The scan is deliberately not stopped before the connect or the pairing: either step could
    // end it, and the second device below shows whether one did.
    ASSERT_TRUE(manager->connect(first).has_value());
    auto paired = manager->pair(first);
    ASSERT_TRUE(paired.has_value()) << paired.error().text;
    // A device that starts advertising now is heard by the scan the user started.
    const auto second = start(spec_on("hci2", "Second", {vendor()})).address();
    EXPECT_TRUE(listed(second));
    EXPECT_TRUE(manager->is_scanning());
    // The manager's own flag could be out of date, so bluetoothd is asked too; both must say that
    // the scan is still running.
    EXPECT_EQ(stack.adapter_property(kCentralAdapter, "Discovering").get<bool>(), true);
    ASSERT_TRUE(manager->stop_scan().has_value());
}

// The peripheral's bluetoothd tells the central's through Service Changed; the tree follows.
TEST_F(ManagerOnTheRig, ADatabaseThatChangesWhileConnectedIsSentAsTheNewTree) {
    auto& peripheral = start(spec_on("hci1", "Changing", {heart_rate()}));
    const auto id = peripheral.address();
    // Fixes the starting point: one service of the peripheral's own, so that finding two later can
    // come only from the change.
    ASSERT_EQ(own_services(ready(id)), std::vector<std::string>{kHeartRate});
    // The new list replaces the old one, so the heart rate service has to be named again to stay.
    peripheral.ask({{"op", "services"}, {"services", {heart_rate(), vendor()}}});
    std::optional<std::vector<BleService>> sent;
    EXPECT_TRUE(eventually([&] {
        while (auto received = events->try_recv()) {
            const auto* tree = std::get_if<events::ServicesDiscovered>(&*received);
            // The channel may still hold the tree from the first discovery. That one has a single
            // service of the peripheral's own, so asking for two tells the new tree from it.
            if (tree && tree->device_id == id && own_services(tree->services).size() == 2)
                sent = tree->services;
        }
        return sent.has_value();
    }));
    // The greeting exists only in the changed database, so reading it proves that the manager uses
    // the new tree and did not just announce it. The "(failed)" text can never equal a value in
    // hex, so a failed read shows as a mismatch.
    EXPECT_EQ(manager->read_characteristic(id, kGreeting).value_or("(failed)"), "68656c6c6f");
    EXPECT_EQ(manager->read_characteristic(id, kLocation).value_or("(failed)"), "01");
}

TEST_F(ManagerOnTheRig, RefreshReadsTheDatabaseAgainAndKeepsAPairing) {
    const auto id = start(spec_on("hci1", "Refreshed", {heart_rate(), vendor()})).address();
    const auto discovered = own_services(ready(id));
    ASSERT_EQ(discovered.size(), 2u);
    // Not paired: bluetoothd forgets the device and hears it again.
    auto refreshed = manager->refresh_services(id);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text;
    // Compares the order of the services as well as which ones are there.
    EXPECT_EQ(own_services(*refreshed), discovered);
    // The tree alone could come from memory; a read shows that the device is connected again after
    // the refresh.
    EXPECT_EQ(manager->read_characteristic(id, kGreeting).value_or("(failed)"), "68656c6c6f");

    // Paired: it is connected again and stays paired.
    ASSERT_TRUE(manager->pair(id).has_value());
    refreshed = manager->refresh_services(id);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text;
    EXPECT_EQ(own_services(*refreshed), discovered);
    const auto pairing = manager->get_pairing_state(id);
    ASSERT_TRUE(pairing.has_value()) << pairing.error().text;
    EXPECT_TRUE(pairing->paired);
    EXPECT_EQ(manager->read_characteristic(id, kLocation).value_or("(failed)"), "01");
    // Neither refresh was a lost link.
    while (auto received = events->try_recv())
        EXPECT_FALSE(std::holds_alternative<events::ConnectionLost>(*received));
}

// Two services hold one vendor characteristic with different values: each instance is its own,
// named by the handles in bluetoothd's object paths, which are the peripheral's own.
TEST_F(ManagerOnTheRig, EachInstanceOfAUuidHeldTwiceIsItsOwnAndTheUuidNamesTheFirst) {
    // The two values differ, 41 and 42, so a read tells which instance answered.
    auto& peripheral =
        start(spec_on("hci1", "Twice", {holding_shared(kVendor, "41"), holding_shared(kSecondVendor, "42")}));
    const auto id = peripheral.address();
    // Called for what it does, connecting and discovering; the services it returns are not needed
    // here.
    ready(id);
    auto tree = manager->discover_attributes(id);
    ASSERT_TRUE(tree.has_value()) << tree.error().text;
    std::vector<std::string> paths;
    std::vector<std::uint16_t> handles;
    const auto device = RigStack::device_path(kCentralAdapter, id);
    for (const auto& service : *tree) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.uuid != kShared) continue;
            // Object paths are built from the handles of the service and of the characteristic's
            // declaration: service 0x000a with characteristic 0x000b gives "/service000a/char000b"
            // after the device's path.
            paths.push_back(device + path_part("service", service.handle) +
                            path_part("char", characteristic.handle));
            // The value has a handle of its own, apart from the declaration's used in the path.
            // Reads, writes and subscriptions below go by this one.
            handles.push_back(characteristic.value_handle);
        }
    }
    std::vector<std::string> exported;
    // The same paths as the stack itself exports them, for comparison with the ones built from the
    // manager's handles.
    for (const auto& [path, uuid] :
         stack.attribute_paths(kCentralAdapter, id, "org.bluez.GattCharacteristic1")) {
        if (uuid == kShared) exported.push_back(path);
    }
    EXPECT_EQ(paths, exported);
    std::vector<std::uint16_t> served;
    // The peripheral tells which handles it serves. They must equal the manager's, in the same
    // order, before they can be used in requests to both sides.
    for (const auto& characteristic : peripheral.ask({{"op", "handles"}}))
        served.push_back(characteristic["handle"]);
    ASSERT_EQ(handles, served);
    const auto first = handles[0], second = handles[1];

    EXPECT_EQ(manager->read_attribute(id, first).value_or("(failed)"), "41");
    EXPECT_EQ(manager->read_attribute(id, second).value_or("(failed)"), "42");
    // A read by UUID has to settle on one of the two, and it must be the first in the tree.
    EXPECT_EQ(manager->read_characteristic(id, kShared).value_or("(failed)"), "41");
    // The second is written before the first. If handles were ignored and both writes went to one
    // instance, its list below would hold two values and the other's none.
    ASSERT_TRUE(manager->write_attribute(id, second, "b2", central::WriteType::WithResponse).has_value());
    ASSERT_TRUE(manager->write_attribute(id, first, "b1", central::WriteType::WithResponse).has_value());
    // Asks the peripheral which writes reached it at a handle, so the check does not rest on what
    // the manager believes it sent.
    const auto writes = [&](std::uint16_t handle) {
        std::vector<std::string> values;
        for (const auto& write : peripheral.ask({{"op", "writes"}, {"at", handle}}))
            values.push_back(write["value"]);
        return values;
    };
    EXPECT_EQ(writes(first), std::vector<std::string>{"b1"});
    EXPECT_EQ(writes(second), std::vector<std::string>{"b2"});

    // Only the second is subscribed: the first's notification goes nowhere, the second's arrives with its
    // handle.
    while (events->try_recv()) {
    }
    ASSERT_TRUE(manager->subscribe_attribute(id, second).has_value());
    // The instance without a subscription is told to notify first. The wait below ends with the
    // first notification to arrive, so a stray 11 has its chance to be there ahead of the 22.
    peripheral.ask({{"op", "notify"}, {"at", first}, {"values", {"11"}}});
    peripheral.ask({{"op", "notify"}, {"at", second}, {"values", {"22"}}});
    std::vector<std::pair<std::uint16_t, std::string>> notified;
    EXPECT_TRUE(eventually([&] {
        while (auto received = events->try_recv()) {
            if (const auto* n = std::get_if<events::AttributeNotify>(&*received); n && n->device_id == id)
                notified.emplace_back(n->handle, n->value);
        }
        return !notified.empty();
    }));
    // Compares the whole list: the value, the handle it came with, and that nothing else arrived.
    EXPECT_EQ(notified, (std::vector<std::pair<std::uint16_t, std::string>>{{second, "22"}}));
}

}  // namespace
}  // namespace realbluez
