// Events per second through a 256-slot channel from a producer task to one receiver, as BLE
// events travel from the manager to the application's forwarder.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gattlink/types.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace {

constexpr std::int64_t kEventsPerRound = 100'000;

// Each timed round makes a new channel, starts the producers and receives on this thread until the
// channel closes, so starting and joining the tasks is in the figure too.
template <class Event>
void run_rounds(benchmark::State& state, const Event& event) {
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto [tx, rx] = runtime::channel<Event>(256);
        std::vector<runtime::TaskHandle> tasks;
        for (int p = 0; p < producers; ++p) {
            // Each task owns its own copy of the sender but only refers to the event, which stays
            // valid because the tasks are waited for within the round.
            tasks.push_back(runtime::spawn([tx = tx, &event, producers](std::stop_token stop) mutable {
                // The division drops a remainder: 4 producers send 25,000 each, while 3 would send
                // 33,333 each, 99,999 in all. The expected count and the item total below are
                // worked out the same way.
                for (std::int64_t i = 0; i < kEventsPerRound / producers; ++i) {
                    if (!tx.send(event, stop)) return;
                }
            }));
        }
        { auto original = std::move(tx); }
        // The original sender is gone by now, leaving only the copies in the tasks. If it were
        // still alive, the channel would stay open after the last producer and the receive loop
        // would never end.
        std::int64_t received = 0;
        while (rx.recv()) ++received;
        for (const auto& task : tasks) task.wait();
        if (received != kEventsPerRound / producers * producers) state.SkipWithError("events were lost");
    }
    state.SetItemsProcessed(state.iterations() * (kEventsPerRound / producers * producers));
}

void channel_throughput_int(benchmark::State& state) {
    run_rounds(state, std::int64_t{7});
}
BENCHMARK(channel_throughput_int)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void channel_throughput_notify_event(benchmark::State& state) {
    const gattlink::BleEvent event = gattlink::events::CharacteristicNotify{
        "AA:BB:CC:DD:EE:01", "00002a37-0000-1000-8000-00805f9b34fb", "0048"};
    run_rounds(state, event);
}
BENCHMARK(channel_throughput_notify_event)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
