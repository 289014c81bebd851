// A BleManager on a simulated central, with the receiving end of its event channel.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gattlink/manager.hpp"
#include "gattlink/sim.hpp"
#include "runtime/channel.hpp"
#include "support/eventually.hpp"
#include "support/gattlink_error.hpp"

namespace gattlink::testing {

namespace property = central::property;

inline Uuid u16(std::uint16_t value) {
    return Uuid::from_u16(value);
}
inline std::string text(std::uint16_t value) {
    return Uuid::from_u16(value).to_string();
}
inline Uuid uuid(std::string_view text) {
    return Uuid::parse(text).value();
}

// Two services of one peripheral that hold a characteristic with the same UUID.
inline const Uuid kServiceA = uuid("a7c10001-0000-4000-8000-000000000001");
inline const Uuid kServiceB = uuid("a7c10002-0000-4000-8000-000000000002");
inline const Uuid kShared = uuid("a7c1ff01-0000-4000-8000-0000000000ff");

using tessaly_test::eventually;

class ManagerHarness : public ::testing::Test {
  protected:
    explicit ManagerHarness(std::size_t channel_capacity = 256) {
        auto [tx, rx] = runtime::channel<BleEvent>(channel_capacity);
        events.emplace(std::move(rx));
        manager = std::make_unique<BleManager>(std::move(tx), central);
    }

    // Adds the peripheral and makes it known to the manager through a listing.
    std::shared_ptr<sim::SimPeripheral> add_listed(const sim::PeripheralBuilder& builder) {
        auto peripheral = central->add(builder);
        if (!initialised_) {
            EXPECT_TRUE(manager->init().has_value());
            initialised_ = true;
        }
        manager->get_devices();
        return peripheral;
    }

    // Listed, connected and discovered.
    std::shared_ptr<sim::SimPeripheral> add_ready(const sim::PeripheralBuilder& builder) {
        auto peripheral = add_listed(builder);
        const std::string id = peripheral->id();
        EXPECT_TRUE(manager->connect(id).has_value());
        EXPECT_TRUE(manager->discover_services(id).has_value());
        return peripheral;
    }

    // The next event, waiting for it (hang-guarded).
    std::optional<BleEvent> next_event() { return tessaly_test::next_received(*events); }

    bool no_event_queued() {
        auto received = events->try_recv();
        return !received && received.error() == runtime::ChannelError::Empty;
    }

    std::shared_ptr<sim::SimCentral> central = std::make_shared<sim::SimCentral>();
    std::optional<runtime::Receiver<BleEvent>> events;
    std::unique_ptr<BleManager> manager;

  private:
    bool initialised_ = false;
};

// The error text of a result, or a marker that it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? "(success)" : result.error().text;
}

// The JSON form of the characteristic_notify event the forwarder should send.
inline std::string notify_json(std::string device_id, std::string char_uuid, std::string value) {
    return to_json(
        BleEvent(events::CharacteristicNotify{std::move(device_id), std::move(char_uuid), std::move(value)}));
}

inline std::string json_of(const std::optional<BleEvent>& event) {
    return event ? to_json(*event) : "(no event)";
}

}  // namespace gattlink::testing
