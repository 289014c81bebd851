// BleManager over the BlueZ central with python-dbusmock's bluez5 template on a private bus.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fake_bluez.hpp"
#include "gattlink/bluez.hpp"
#include "gattlink/manager.hpp"
#include "runtime/channel.hpp"

namespace {

using bluez_test::FakeBluez;

template <class Condition>
bool eventually(Condition condition) {
    // The steady clock keeps the deadline right when the system time changes. The condition is
    // tested before the clock, so it is tried at least once and an already true one returns
    // without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A poll of the device listing with `range(0)` devices in bluetoothd's tree: answered from the
// mirror, so the cost is the copy of the records and no D-Bus exchange per device.
void get_devices_poll(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // Declared before the manager, so the fake bus is destroyed after it and outlives its use.
    FakeBluez bus;
    bus.add_adapter("hci0");
    bus.add_devices("hci0", static_cast<std::uint32_t>(count));
    auto [tx, rx] = runtime::channel<gattlink::BleEvent>(256);
    gattlink::BleManager manager(std::move(tx),
                                 gattlink::bluez::make_bluez_central({.acquire_notify = true}));
    // init() has to succeed before the wait makes sense, and the devices turn up some time after
    // it. Waiting for the full count keeps the timed loop from copying a list that is still
    // growing.
    if (!manager.init() || !eventually([&] { return manager.get_devices().size() == count; })) {
        state.SkipWithError("the fake bluetoothd did not list every device");
        return;
    }
    for (auto _ : state) {
        auto devices = manager.get_devices();
        benchmark::DoNotOptimize(devices.data());
    }
    state.counters["devices"] = static_cast<double>(count);
}
BENCHMARK(get_devices_poll)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Notifications from the fake peripheral to characteristic_notify events in the channel, in
// bursts of 2,000. range(0): 0 = PropertiesChanged signals, 1 = an AcquireNotify socket.
void notifications_to_events(benchmark::State& state) {
    constexpr std::uint32_t kBurst = 2000;
    const bool acquired = state.range(0) == 1;
    const std::string uuid = "00002a37-0000-1000-8000-00805f9b34fb";
    FakeBluez bus;
    bus.add_adapter("hci0");
    const auto device = bus.add_device("hci0", "AA:BB:CC:DD:EE:01", "Pulse", -60);
    const auto service = bus.add_service(device, 0x0020, "0000180d-0000-1000-8000-00805f9b34fb");
    const auto characteristic = bus.add_characteristic(service, {0x0021, uuid, {"notify"}, {}, acquired});
    auto [tx, rx] = runtime::channel<gattlink::BleEvent>(256);
    gattlink::BleManager manager(std::move(tx),
                                 gattlink::bluez::make_bluez_central({.acquire_notify = true}));
    const std::string id = "AA:BB:CC:DD:EE:01";
    if (!manager.init() || !eventually([&] { return manager.get_devices().size() == 1; }) ||
        !manager.connect(id) || !manager.discover_services(id) ||
        !manager.subscribe_characteristic(id, uuid)) {
        state.SkipWithError("the fake peripheral could not be subscribed");
        return;
    }
    std::uint16_t start = 0;
    for (auto _ : state) {
        // The burst needs its own thread: 2,000 events do not fit in the 256 slots, so this thread
        // has to receive while they are sent. The jthread joins at the end of each iteration, and
        // on the early return, so bursts never overlap and the captured references stay valid.
        std::jthread burst([&] { bus.notify_counter(characteristic, start, kBurst); });
        for (std::uint32_t received = 0; received < kBurst; ++received) {
            if (!rx.recv()) {
                state.SkipWithError("the event channel closed");
                return;
            }
        }
        // Carries the counter on from one burst to the next, modulo 65536: after 32 bursts it is
        // 64000, and after 33 it is 66000 - 65536 = 464.
        start = static_cast<std::uint16_t>(start + kBurst);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBurst);
    state.SetLabel(acquired ? "AcquireNotify socket" : "PropertiesChanged");
}
// Real time, because much of the work happens outside the benchmark's own thread, whose CPU time
// would leave it out.
BENCHMARK(notifications_to_events)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
