// Events per second through a 256-slot channel from a producer task to one receiver, as BLE
// events travel from the manager to the application's forwarder: one value per send and receive, or
// batches as the notification forwarder sends them and the event forwarder takes them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gattlink/types.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace {

constexpr std::int64_t kEventsPerRound = 100'000;
// What a forwarder finds waiting in its stream at once during a flood, about.
constexpr std::int64_t kBatch = 64;

template <class Event>
void run_rounds(benchmark::State& state, const Event& event) {
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new channel for each round, since the receive loop below ends only when the channel
        // has closed.
        auto [tx, rx] = runtime::channel<Event>(256);
        std::vector<runtime::TaskHandle> tasks;
        for (int p = 0; p < producers; ++p) {
            // Each task owns a copy of the sender, while the event is captured by reference;
            // waiting for the tasks before the round ends keeps that reference valid.
            tasks.push_back(runtime::spawn([tx = tx, &event, producers](std::stop_token stop) mutable {
                for (std::int64_t i = 0; i < kEventsPerRound / producers; ++i) {
                    if (!tx.send(event, stop)) return;
                }
            }));
        }
        { auto original = std::move(tx); }
        // The original sender was destroyed just above, so the channel closes when the last task
        // drops its copy. If it were still alive, the loop would wait for ever after the last
        // event.
        std::int64_t received = 0;
        while (rx.recv()) ++received;
        for (const auto& task : tasks) task.wait();
        if (received != kEventsPerRound / producers * producers) state.SkipWithError("events were lost");
    }
    state.SetItemsProcessed(state.iterations() * (kEventsPerRound / producers * producers));
}

template <class Event>
void run_batched_rounds(benchmark::State& state, const Event& event) {
    const int producers = static_cast<int>(state.range(0));
    // Rounded down to whole batches: one producer sends 100000 / 64 * 64 = 99968 events, and each
    // of four sends 25000 / 64 * 64 = 24960, which makes 99840. The check and the rate use this
    // total, not kEventsPerRound.
    const std::int64_t each = kEventsPerRound / producers / kBatch * kBatch;
    for (auto _ : state) {
        auto [tx, rx] = runtime::channel<Event>(256);
        std::vector<runtime::TaskHandle> tasks;
        for (int p = 0; p < producers; ++p) {
            tasks.push_back(runtime::spawn([tx = tx, &event, each](std::stop_token stop) mutable {
                std::vector<Event> batch;
                for (std::int64_t i = 0; i < each; i += kBatch) {
                    // Refilled on every turn, so each send passes 64 events whatever the previous
                    // send_all() left in the vector.
                    batch.assign(kBatch, event);
                    if (!tx.send_all(batch, stop)) return;
                }
            }));
        }
        { auto original = std::move(tx); }
        std::int64_t received = 0;
        // One vector serves all receives; adding its size each time relies on recv_all() leaving
        // only the newly taken events in it.
        std::vector<Event> taken;
        while (rx.recv_all(taken)) received += static_cast<std::int64_t>(taken.size());
        for (const auto& task : tasks) task.wait();
        if (received != each * producers) state.SkipWithError("events were lost");
    }
    state.SetItemsProcessed(state.iterations() * each * producers);
}

void channel_throughput_int(benchmark::State& state) {
    run_rounds(state, std::int64_t{7});
}
BENCHMARK(channel_throughput_int)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void channel_throughput_notify_event(benchmark::State& state) {
    // Declared as BleEvent, so the template's Event is that type and the channel carries it rather
    // than the bare CharacteristicNotify.
    const gattlink::BleEvent event = gattlink::events::CharacteristicNotify{
        "AA:BB:CC:DD:EE:01", "00002a37-0000-1000-8000-00805f9b34fb", "0048"};
    run_rounds(state, event);
}
BENCHMARK(channel_throughput_notify_event)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void channel_throughput_notify_event_batches(benchmark::State& state) {
    const gattlink::BleEvent event = gattlink::events::CharacteristicNotify{
        "AA:BB:CC:DD:EE:01", "00002a37-0000-1000-8000-00805f9b34fb", "0048"};
    run_batched_rounds(state, event);
}
// Same event and producer counts as the unbatched benchmark above, so the two rates can be
// compared directly.
BENCHMARK(channel_throughput_notify_event_batches)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
