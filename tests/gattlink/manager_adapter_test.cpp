// The manager following the adapters and the links: adapter_state as it changes, an adapter used as soon as
// it appears, power, the user's choice of adapter, and connection_lost for a link that drops by itself.
#include <functional>
#include <thread>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using sim::PeripheralBuilder;

const Uuid kHeartRate = u16(0x180D);
const Uuid kMeasurement = u16(0x2A37);

// The fields are identifier, name, address and powered. The whole struct is compared with what the
// manager reports, so the name has to follow the simulated adapter's pattern, such as "Simulated
// hci0".
BleAdapter powered_adapter(const std::string& id, const std::string& address) {
    return {id, "Simulated " + id, address, true};
}

class ManagerWatch : public ManagerHarness {
  protected:
    void start_watch() {
        // The jthread passes its own stop token to the lambda, so the stop request made by its
        // destructor is the one that watch receives. Tests set up adapters and links first where
        // the first reported state or a later loss depends on them.
        watcher = std::jthread([this](std::stop_token stop) { manager->watch(stop); });
    }

    // The next event of kind T, skipping the others (hang-guarded).
    template <class T>
    std::optional<T> next_of() {
        // Events of other kinds are taken from the queue and dropped, so a test must ask for
        // events in the order they are sent; one that was skipped cannot be asked for later.
        while (auto event = next_event()) {
            if (auto* wanted = std::get_if<T>(&*event)) return std::move(*wanted);
        }
        return std::nullopt;
    }

    // If no event comes, the result is nullopt, which equals no state, so a comparison with an
    // expected state fails.
    std::optional<BleAdapterState> next_state() {
        auto event = next_of<events::AdapterStateChanged>();
        return event ? std::optional(event->state) : std::nullopt;
    }

    static PeripheralBuilder pulse(const std::string& address, const std::string& name) {
        return std::move(PeripheralBuilder(address)
                             .name(name)
                             .service(kHeartRate)
                             .characteristic(kMeasurement, property::kNotify));
    }

    // Declared last: the watch stops before the manager and the central go.
    std::jthread watcher;
};

TEST_F(ManagerWatch, SendsTheStateWheneverItChanges) {
    start_watch();
    const auto hci0 = powered_adapter("hci0", "5A:00:00:00:00:00");
    auto hci0_off = hci0;
    hci0_off.powered = false;
    // Nothing has changed yet: the watch first reports the state it finds, with hci0 already
    // selected though init was not called.
    EXPECT_EQ(next_state(), (BleAdapterState{"on", {hci0}, "hci0"}));
    // The steps build on each other, so their order matters. Blocking follows switching off, which
    // is why the adapter is still listed as unpowered while blocked and after unblocking, until
    // the next step switches it on.
    const struct {
        const char* label;
        std::function<void(sim::SimCentral&)> act;
        BleAdapterState state;
    } steps[] = {
        {"switched off",
         [](auto& c) { ASSERT_TRUE(c.adapter(0)->set_powered(false)); },
         {"off", {hci0_off}, "hci0"}},
        {"blocked by rfkill",
         [](auto& c) { c.adapter(0)->set_blocked(true); },
         {"blocked", {hci0_off}, "hci0"}},
        {"unblocked, still off",
         [](auto& c) { c.adapter(0)->set_blocked(false); },
         {"off", {hci0_off}, "hci0"}},
        {"switched on",
         [](auto& c) { ASSERT_TRUE(c.adapter(0)->set_powered(true)); },
         {"on", {hci0}, "hci0"}},
        {"unplugged", [](auto& c) { c.unplug_adapters(); }, {"no_adapter", {}, std::nullopt}},
        {"bluetoothd stopped",
         [](auto& c) { c.set_reach(sim::SimCentral::Reach::service_stopped); },
         {"no_service", {}, std::nullopt}},
        {"the system bus gone",
         [](auto& c) { c.set_reach(sim::SimCentral::Reach::bus_missing); },
         {"no_bus", {}, std::nullopt}},
        {"all back, with a new adapter",
         [](auto& c) {
             // The adapter is added while the bus is still out of reach, so the watch sees one
             // change, from "no_bus" to "on". The other way round it could report "no_adapter" in
             // between, since the old adapter was unplugged earlier.
             c.add_adapter("hci1");
             c.set_reach(sim::SimCentral::Reach::reachable);
         },
         {"on", {powered_adapter("hci1", "5A:00:00:00:00:01")}, "hci1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.act(*central);
        EXPECT_EQ(next_state(), step.state);
        // The manager's own answer must agree with the event just received.
        EXPECT_EQ(manager->adapter_state(), step.state);
    }
}

TEST_F(ManagerWatch, AnAdapterThatAppearsIsUsedWithoutInit) {
    // Has to come before the watch starts, or the first state reported would be that of hci0.
    central->remove_adapters();
    start_watch();
    EXPECT_EQ(next_state(), (BleAdapterState{"no_adapter", {}, std::nullopt}));
    EXPECT_EQ(manager->start_scan().error(), (Error{ErrorKind::not_ready, "BLE adapter not initialized"}));

    auto hci1 = central->add_adapter("hci1");
    // Waiting for this event matters: the watch runs on another thread, and a scan started before
    // it has taken up the new adapter could still fail as not initialized.
    EXPECT_EQ(next_state(), (BleAdapterState{"on", {powered_adapter("hci1", "5A:00:00:00:00:01")}, "hci1"}));
    ASSERT_TRUE(manager->start_scan());
    EXPECT_TRUE(hci1->scanning());
    EXPECT_TRUE(manager->is_scanning());
}

TEST_F(ManagerWatch, SwitchingOffEndsTheScanAndTurnOnPowersTheSelectedAdapter) {
    // The scan runs before the watch starts, so that switching off has a scan to end.
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start_scan());
    start_watch();
    EXPECT_EQ(next_state()->state, "on");

    ASSERT_TRUE(central->adapter(0)->set_powered(false));
    EXPECT_EQ(next_state()->state, "off");
    EXPECT_FALSE(manager->is_scanning());
    // The adapter is still selected, so the error comes from starting the scan and is not the "not
    // initialized" one given when there is no adapter.
    EXPECT_EQ(manager->start_scan().error(),
              (Error{ErrorKind::not_ready, "Failed to start scan: Resource Not Ready"}));

    ASSERT_TRUE(manager->set_adapter_powered(true));
    EXPECT_EQ(next_state()->state, "on");
    ASSERT_TRUE(manager->start_scan());

    central->adapter(0)->set_blocked(true);
    EXPECT_EQ(next_state()->state, "blocked");
    EXPECT_EQ(manager->set_adapter_powered(true).error(),
              (Error{ErrorKind::not_ready, "Failed to set power: Blocked through rfkill"}));
}

TEST_F(ManagerWatch, ThePreferredAdapterIsUsedWhenItExistsAndTheFirstOtherwise) {
    central->add_adapter("hci1");
    const struct {
        std::optional<std::string> preferred;
        std::string used;
    } cases[] = {{std::nullopt, "hci0"}, {"hci1", "hci1"}, {"hci7", "hci0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.value_or("(none)"));
        // Each case has a manager and channel of its own, so a preference does not carry over to
        // the next case.
        auto [tx, rx] = runtime::channel<BleEvent>(4);
        BleManager subject(std::move(tx), central);
        // Set before init, which does the choosing. A preference for the absent hci7 is no error;
        // init falls back to hci0.
        if (c.preferred) subject.prefer_adapter(*c.preferred);
        ASSERT_TRUE(subject.init());
        ASSERT_TRUE(subject.start_scan());
        // Asks the simulated adapters themselves which one scans, apart from what the manager says
        // it selected.
        EXPECT_TRUE((c.used == "hci0" ? central->adapter(0) : central->adapter(1))->scanning());
        EXPECT_EQ(subject.adapter_state().selected, c.used);
        // The central is shared by the cases, so a scan left running on hci0 could satisfy the
        // check of a later case.
        ASSERT_TRUE(subject.stop_scan());
    }
}

TEST_F(ManagerWatch, SelectingAnAdapterUsesItFromThenOn) {
    auto hci1 = central->add_adapter("hci1");
    ASSERT_TRUE(manager->init());
    start_watch();
    EXPECT_EQ(next_state()->selected, "hci0");

    // A refused choice leaves the selection as it was: the scan started next runs on hci0.
    EXPECT_EQ(manager->select_adapter("hci9").error(),
              (Error{ErrorKind::not_found, "Adapter not found: hci9"}));
    ASSERT_TRUE(manager->start_scan());
    // Choosing the adapter in use again leaves its scan running.
    ASSERT_TRUE(manager->select_adapter("hci0"));
    EXPECT_TRUE(manager->is_scanning());
    EXPECT_TRUE(central->adapter(0)->scanning());
    // Changing adapters ends the scan on the old one and does not carry it over; it takes another
    // start_scan to scan on hci1.
    ASSERT_TRUE(manager->select_adapter("hci1"));
    EXPECT_FALSE(manager->is_scanning());
    EXPECT_FALSE(central->adapter(0)->scanning());
    ASSERT_TRUE(manager->start_scan());
    EXPECT_TRUE(hci1->scanning());
    EXPECT_FALSE(central->adapter(0)->scanning());
    // The watch keeps to the choice when something else changes.
    ASSERT_TRUE(central->adapter(0)->set_powered(false));
    // Selecting and scanning may have queued states from before the power-off. The loop skips
    // those in which hci0, the first in the list, is still powered, and a missing event ends it
    // and fails the assertion after it.
    auto state = next_state();
    while (state && state->adapters.front().powered) state = next_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->selected, "hci1");
    // The state is that of the selected adapter, so it stays "on" although hci0 is off.
    EXPECT_EQ(state->state, "on");
}

TEST_F(ManagerWatch, ALinkThatDropsIsReportedOnceAndADisconnectNever) {
    auto lost = add_ready(pulse("AA:BB:CC:DD:EE:01", "Pulse"));
    auto closed = add_ready(pulse("AA:BB:CC:DD:EE:02", "Closed"));
    auto nameless = add_ready(PeripheralBuilder("AA:BB:CC:DD:EE:03"));
    ASSERT_TRUE(manager->subscribe_characteristic("AA:BB:CC:DD:EE:01", text(0x2A37)));
    start_watch();

    lost->drop_link();
    auto event = next_of<events::ConnectionLost>();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(to_json(BleEvent(*event)),
              R"({"type":"connection_lost","id":"AA:BB:CC:DD:EE:01","name":"Pulse"})");

    // Our own disconnect is not a loss: the next loss reported is the nameless device's.
    ASSERT_TRUE(manager->disconnect("AA:BB:CC:DD:EE:02"));
    // Shows that something was not sent without waiting for a timeout: had the disconnect of the
    // second device been reported, its event would come out first and the identifier would not
    // match.
    nameless->drop_link();
    event = next_of<events::ConnectionLost>();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->id, "AA:BB:CC:DD:EE:03");
    EXPECT_EQ(event->name, "");

    // The lost link's forwarder has ended; reconnected and subscribed again, the device's notifications
    // flow once more through a new one.
    EXPECT_TRUE(eventually([&] { return lost->open_streams() == 0; }));
    ASSERT_TRUE(manager->connect("AA:BB:CC:DD:EE:01"));
    ASSERT_TRUE(manager->discover_services("AA:BB:CC:DD:EE:01"));
    ASSERT_TRUE(manager->subscribe_characteristic("AA:BB:CC:DD:EE:01", text(0x2A37)));
    // The new stream has to be open before the device notifies, or the value could be sent with
    // nobody listening and the test would wait in vain.
    ASSERT_TRUE(eventually([&] { return lost->open_streams() == 1; }));
    ASSERT_TRUE(lost->notify_subscribers(kMeasurement, {0x06, 0x48}));
    auto notified = next_of<events::CharacteristicNotify>();
    ASSERT_TRUE(notified.has_value());
    EXPECT_EQ(to_json(BleEvent(*notified)), notify_json("AA:BB:CC:DD:EE:01", text(0x2A37), "0648"));
    EXPECT_FALSE(closed->subscribed(kMeasurement));
}

}  // namespace
}  // namespace gattlink::testing
