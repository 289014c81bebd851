// get_devices over 1,000 simulated peripherals: one listing, one property read per peripheral; and the
// device polls over a crowd of 5,000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "gattlink/advertising.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/uuid.hpp"
#include "runtime/channel.hpp"

namespace {

// Builds a simulated adapter with `count` peripherals that differ in address and name but offer
// the same single service and characteristic. The same count gives the same crowd on every run.
std::shared_ptr<gattlink::sim::SimCentral> neighbourhood(int count) {
    auto central = std::make_shared<gattlink::sim::SimCentral>();
    for (int i = 0; i < count; ++i) {
        char address[18];
        // The low two bytes of the index end the address: 300 is 0x012C and gives
        // C0:DE:00:00:01:2C. Addresses therefore stay distinct up to 65,536 peripherals. The 17
        // characters and the terminator fill the buffer exactly.
        std::snprintf(address, sizeof address, "C0:DE:00:00:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
        char name[24];
        std::snprintf(name, sizeof name, "Beacon %d", i);
        // The signal strength runs from -40 down to -89 and repeats every 50 peripherals.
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
    // Checked before timing, since a listing that misses peripherals would pass for a fast one. It
    // also keeps the first listing after the scan starts out of the measurement.
    if (manager.get_devices().size() != static_cast<std::size_t>(count)) {
        state.SkipWithError("not every simulated peripheral was listed");
        return;
    }
    for (auto _ : state) {
        auto devices = manager.get_devices();
        benchmark::DoNotOptimize(devices.data());
        state.PauseTiming();
        // Events sent by the listing are drained with the timer stopped, so they neither count as
        // listing time nor pile up over the iterations until the 65,536 slots are full.
        while (rx.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.counters["peripherals"] = count;
}
BENCHMARK(get_devices_simulated)->Arg(1000)->Unit(benchmark::kMillisecond);

// A crowd (sim/crowd.hpp) moved one second between polls, as the page's poll meets it; range(1) picks the
// poll: 0 get_devices and its JSON, 1 get_device_listing from the version before the move and its JSON.
void poll_crowd(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool incremental = state.range(1) == 1;
    auto central = std::make_shared<gattlink::sim::SimCentral>();
    gattlink::sim::Crowd crowd(*central, count);
    auto [tx, rx] = runtime::channel<gattlink::BleEvent>(1 << 16);
    gattlink::BleManager manager(std::move(tx), central);
    if (!manager.init() || !manager.start_scan()) {
        state.SkipWithError("the simulated adapter did not start");
        return;
    }
    // The listing from version 0 is taken before the loop, so that its cost stays out of the timed
    // polls and the first of them has a version to start from.
    std::uint64_t version = manager.get_device_listing(0).version;
    std::size_t rows = 0;
    std::size_t signals = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Moving the crowd is the simulation's work, not the poll's, so the timer is stopped for
        // it.
        crowd.step();
        state.ResumeTiming();
        std::string json;
        if (incremental) {
            auto listing = manager.get_device_listing(version);
            // Carried into the next round, so each poll asks from the version the poll before it
            // returned. Keeping the first version would make the polls span more and more steps.
            version = listing.version;
            rows += listing.devices.size();
            signals += listing.signal.size();
            // Building the JSON is timed in both modes, so the comparison covers the whole answer
            // to the page and not only the lookup.
            json = gattlink::to_json(listing);
        } else {
            auto devices = manager.get_devices();
            rows += devices.size();
            json = gattlink::to_json(devices);
        }
        benchmark::DoNotOptimize(json.data());
    }
    // The totals become averages per poll. The full listing has no separate signal part, so its
    // signals_per_poll is 0.
    state.counters["rows_per_poll"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
    state.counters["signals_per_poll"] =
        static_cast<double>(signals) / static_cast<double>(state.iterations());
}
BENCHMARK(poll_crowd)->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
