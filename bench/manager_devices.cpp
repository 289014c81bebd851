// get_devices over 1,000 simulated peripherals: one listing, one property read per peripheral.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "gattlink/manager.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/uuid.hpp"
#include "runtime/channel.hpp"

namespace {

std::shared_ptr<gattlink::sim::SimCentral> neighbourhood(int count) {
    auto central = std::make_shared<gattlink::sim::SimCentral>();
    for (int i = 0; i < count; ++i) {
        char address[18];
        std::snprintf(address, sizeof address, "C0:DE:00:00:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
        char name[24];
        std::snprintf(name, sizeof name, "Beacon %d", i);
        central->add(gattlink::sim::PeripheralBuilder(address)
                         .name(name)
                         .rssi(static_cast<std::int16_t>(-40 - i % 50))
                         .service(gattlink::Uuid::from_u16(0x180F))
                         .characteristic(gattlink::Uuid::from_u16(0x2A19), 0x02, {0x64}));
    }
    return central;
}

void get_devices_simulated(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Large enough that no event the manager sends while listing can block it.
    auto [tx, rx] = runtime::channel<gattlink::BleEvent>(1 << 16);
    gattlink::BleManager manager(std::move(tx), neighbourhood(count));
    if (!manager.init() || !manager.start_scan()) {
        state.SkipWithError("the simulated adapter did not start");
        return;
    }
    if (manager.get_devices().size() != static_cast<std::size_t>(count)) {
        state.SkipWithError("not every simulated peripheral was listed");
        return;
    }
    for (auto _ : state) {
        auto devices = manager.get_devices();
        benchmark::DoNotOptimize(devices.data());
        state.PauseTiming();
        while (rx.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.counters["peripherals"] = count;
}
BENCHMARK(get_devices_simulated)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
