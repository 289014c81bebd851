// A fake bluetoothd on a private bus, the BlueZ central under test, and a peripheral with GATT.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_bluez.hpp"
#include "gattlink/bluez.hpp"
#include "gattlink/central.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/types.hpp"
#include "runtime/channel.hpp"
#include "support/eventually.hpp"
#include "support/gattlink_error.hpp"

namespace bluez_test {

using namespace gattlink;

// Also the default id in the helpers below, since a peripheral's id is its address as text.
inline constexpr const char* kAddress = "AA:BB:CC:DD:EE:01";
// Lower case with hyphens, because characteristic() compares these texts exactly with to_string().
// The 16-bit UUIDs are written out in full on the Bluetooth base UUID: 180f becomes
// 0000180f-0000-1000-8000-00805f9b34fb.
inline constexpr const char* kBatteryService = "0000180f-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kHeartRateService = "0000180d-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kBodySensorLocation = "00002a38-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kControlPoint = "00002a39-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kUartService = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr const char* kUartRx = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr const char* kUartTx = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr const char* kClientConfig = "00002902-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kUserDescription = "00002901-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kVendorService = "0000fff0-0000-1000-8000-00805f9b34fb";

using tessaly_test::eventually;

// Object paths of the GATT peripheral that add_gatt_peripheral builds.
struct GattPaths {
    std::string device;
    std::string battery_level;
    std::string heart_rate;
    std::string body_location;
    std::string control_point;
    std::string uart_rx;
    std::string uart_tx;
};

// Object paths of the peripheral that add_instances_peripheral builds.
struct InstancePaths {
    std::string device;
    std::string first_level;         // value handle 0x0012, notifies through PropertiesChanged
    std::string second_level;        // value handle 0x0015, offers AcquireNotify
    std::string first_measurement;   // 0x0022, with two User Descriptions (0x0023, 0x0024)
    std::string second_measurement;  // 0x0032, in a secondary service
};

class BluezHarness : public ::testing::Test {
  protected:
    // The adapter is on the bus before the central is made, because members are initialised in the
    // order they are declared: bus, adapter_path, central.
    BluezHarness() : adapter_path(bus.add_adapter("hci0")) {}

    // Services exported in an order other than UUID order, one UUID twice (secondary and primary),
    // and a UART service whose TX characteristic offers AcquireNotify.
    GattPaths add_gatt_peripheral(const std::string& address = kAddress) {
        GattPaths paths;
        paths.device = bus.add_device("hci0", address, "Pulse", -60);
        auto battery = bus.add_service(paths.device, 0x0010, kBatteryService);
        // The numbers passed are declaration handles. The value takes the next one, here 0x0012,
        // so the descriptor that follows can have 0x0013.
        paths.battery_level =
            bus.add_characteristic(battery, {0x0011, kBatteryLevel, {"read", "notify"}, {0x64}});
        bus.add_descriptor(paths.battery_level, 0x0013, kClientConfig);
        auto heart = bus.add_service(paths.device, 0x0020, kHeartRateService);
        // Added before the characteristics at 0x0021 and 0x0024, so the order of export differs
        // from that of the handles.
        paths.control_point = bus.add_characteristic(heart, {0x0026, kControlPoint, {"write"}, {}});
        paths.heart_rate = bus.add_characteristic(heart, {0x0021, kHeartRateMeasurement, {"notify"}, {}});
        paths.body_location = bus.add_characteristic(heart, {0x0024, kBodySensorLocation, {"read"}, {0x01}});
        auto uart = bus.add_service(paths.device, 0x0030, kUartService);
        // The last true makes this characteristic offer AcquireNotify; the others leave it out.
        paths.uart_tx = bus.add_characteristic(uart, {0x0031, kUartTx, {"notify"}, {}, true});
        paths.uart_rx =
            bus.add_characteristic(uart, {0x0033, kUartRx, {"write", "write-without-response"}, {}});
        // The false makes the service secondary. It has no characteristics, so looking one up by
        // UUID is not affected by the repeated service.
        bus.add_service(paths.device, 0x0040, kHeartRateService, false);
        return paths;
    }

    // One characteristic UUID twice in one service, another in two services, and one descriptor UUID
    // twice on one characteristic.
    InstancePaths add_instances_peripheral(const std::string& address = kAddress) {
        InstancePaths paths;
        paths.device = bus.add_device("hci0", address, "Instances", -55);
        auto battery = bus.add_service(paths.device, 0x0010, kBatteryService);
        // The values differ between instances, 0x50 and 0x51 here and 0x41 and 0x42 below, so a
        // read shows which one of the same UUID answered.
        paths.first_level =
            bus.add_characteristic(battery, {0x0011, kBatteryLevel, {"read", "notify"}, {0x50}});
        bus.add_descriptor(paths.first_level, 0x0013, kClientConfig);
        paths.second_level =
            bus.add_characteristic(battery, {0x0014, kBatteryLevel, {"read", "notify"}, {0x51}, true});
        bus.add_descriptor(paths.second_level, 0x0016, kClientConfig);
        auto vendor = bus.add_service(paths.device, 0x0020, kVendorService);
        paths.first_measurement =
            bus.add_characteristic(vendor, {0x0021, kHeartRateMeasurement, {"read", "notify"}, {0x41}});
        // Two descriptors with one UUID on one characteristic: only their handles and their texts
        // tell them apart.
        bus.add_descriptor(paths.first_measurement, 0x0023, kUserDescription, {'o', 'n', 'e'});
        bus.add_descriptor(paths.first_measurement, 0x0024, kUserDescription, {'t', 'w', 'o'});
        auto heart = bus.add_service(paths.device, 0x0030, kHeartRateService, false);
        paths.second_measurement =
            bus.add_characteristic(heart, {0x0031, kHeartRateMeasurement, {"read", "notify"}, {0x42}});
        return paths;
    }

    // Returns null when the listing fails or is empty. The error text is read only if the check
    // fails, when there is an error to read.
    std::shared_ptr<central::Adapter> first_adapter() {
        auto adapters = central->adapters();
        EXPECT_TRUE(adapters.has_value()) << adapters.error().text;
        return adapters && !adapters->empty() ? adapters->front() : nullptr;
    }

    // Asks again until the device shows up, since it may be listed later than its adapter. The
    // match is stored in found from inside the lambda, and stays null if there is no adapter or
    // the device never appears.
    std::shared_ptr<central::Peripheral> peripheral(const std::string& id = kAddress) {
        auto adapter = first_adapter();
        if (!adapter) return nullptr;
        std::shared_ptr<central::Peripheral> found;
        eventually([&] {
            auto listed = adapter->peripherals();
            // A failed listing counts as an empty one, so that round finds nothing and the next
            // may succeed.
            for (const auto& candidate :
                 listed.value_or(std::vector<std::shared_ptr<central::Peripheral>>{})) {
                if (candidate->id() == id) found = candidate;
            }
            return found != nullptr;
        });
        return found;
    }

    // The peripheral, connected and with services resolved.
    std::shared_ptr<central::Peripheral> ready_peripheral(const std::string& id = kAddress) {
        // The device must have been added to the bus before. The checks are EXPECT and not ASSERT
        // because ASSERT can be used only in functions that return void.
        auto found = peripheral(id);
        EXPECT_TRUE(found->connect().has_value());
        auto discovered = found->discover_services();
        EXPECT_TRUE(discovered.has_value()) << discovered.error().text;
        return found;
    }

    // Returns the first match, so for a UUID that occurs twice, such as kBatteryLevel in the
    // instances peripheral, the second is out of reach here. Without a match the test fails and
    // gets an empty characteristic.
    central::Characteristic characteristic(central::Peripheral& peripheral, const char* uuid) {
        for (const auto& candidate : peripheral.characteristics()) {
            if (candidate.uuid.to_string() == uuid) return candidate;
        }
        ADD_FAILURE() << "no characteristic " << uuid;
        return {};
    }

    // Declared first so that it is destroyed last: the central goes away while the bus is still
    // there.
    FakeBluez bus;
    std::string adapter_path;
    // The acquired sockets' path, where the fixture offers AcquireNotify (the default's value changes
    // are what the contract suite's fake world uses).
    std::shared_ptr<central::Central> central = bluez::make_bluez_central({.acquire_notify = true});
};

// A BleManager driving the BlueZ central, with the receiving end of its event channel.
class ManagerOverBluez : public BluezHarness {
  protected:
    // The base class has made the central by now. events is an optional because the receiving end
    // exists only once the channel is made in this body. As manager is declared after it, the
    // manager is destroyed first, while the receiver still exists.
    ManagerOverBluez() {
        auto [tx, rx] = runtime::channel<BleEvent>(256);
        events.emplace(std::move(rx));
        manager = std::make_unique<BleManager>(std::move(tx), central);
    }

    // Initialised, and the device listed so that the manager can address it.
    void list(const std::string& id = kAddress) {
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(manager->init().has_value());
        ASSERT_TRUE(eventually([&] {
            for (const auto& device : manager->get_devices()) {
                if (device.id == id) return true;
            }
            return false;
        })) << id
            << " never listed";
    }

    // Listed, connected and discovered.
    void ready(const std::string& id = kAddress) {
        // The order is fixed: the manager is initialised and knows the device before it connects,
        // and is connected before it discovers services.
        list(id);
        auto connected = manager->connect(id);
        ASSERT_TRUE(connected.has_value()) << connected.error().text;
        auto discovered = manager->discover_services(id);
        ASSERT_TRUE(discovered.has_value()) << discovered.error().text;
    }

    // Looks once and does not wait, unlike list(), and returns a copy of the device as it is at
    // that moment.
    std::optional<BleDevice> listed(const std::string& id = kAddress) {
        for (auto& device : manager->get_devices()) {
            if (device.id == id) return device;
        }
        return std::nullopt;
    }

    // The next event, waited for (hang-guarded).
    std::optional<BleEvent> next_event() { return tessaly_test::next_received(*events); }

    // The text for a missing event is not JSON, so it cannot equal an expected event, and a failed
    // comparison shows what happened.
    std::string next_event_json() {
        auto event = next_event();
        return event ? to_json(*event) : "(no event)";
    }

    // True only for an empty channel; a closed one gives false. If an event is waiting, this call
    // takes it out, so it cannot be received afterwards.
    bool no_event_queued() {
        auto received = events->try_recv();
        return !received && received.error() == runtime::ChannelError::Empty;
    }

    // Builds the expected text with the same to_json that next_event_json() uses, so the two can
    // be compared directly.
    static std::string notify_json(const std::string& char_uuid, const std::string& value,
                                   const std::string& id = kAddress) {
        return to_json(BleEvent(events::CharacteristicNotify{id, char_uuid, value}));
    }

    // Carries the handle as well, which tells apart characteristics that share a UUID.
    static std::string attribute_notify_json(std::uint16_t handle, const std::string& char_uuid,
                                             const std::string& value, const std::string& id = kAddress) {
        return to_json(BleEvent(events::AttributeNotify{id, handle, char_uuid, value}));
    }

    std::optional<runtime::Receiver<BleEvent>> events;
    std::unique_ptr<BleManager> manager;
};

// Lets a test compare error texts without first checking for a value; an unexpected success then
// shows up as a readable difference.
template <class T>
std::string error_of(const std::expected<T, Error>& result) {
    return result ? "(success)" : result.error().text;
}

// The error with its kind; a success shows as the text "(success)".
template <class T>
Error failure_of(const std::expected<T, Error>& result) {
    // A success gets the kind other, which real errors have too, so the text must be compared
    // along with the kind.
    return result ? Error{ErrorKind::other, "(success)"} : result.error();
}

}  // namespace bluez_test
