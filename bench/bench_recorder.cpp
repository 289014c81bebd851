#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "recorder.hpp"

namespace {

constexpr int kBatch = 10'000;

// Heart-rate notifications recorded from one thread, as the event forwarder does, each batch waited for until
// it is in the file: entries per second from the record call to the disk.
void record_notifications(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    tessaly::Recorder recorder(folder);
    if (!recorder.start(std::chrono::system_clock::now())) {
        state.SkipWithError("the recording did not start");
        return;
    }
    std::int64_t timestamp = 1'765'877'400'000'000;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            recorder.record_notification(++timestamp, "AA:BB:CC:DD:EE:01",
                                         "00002a37-0000-1000-8000-00805f9b34fb", 0x0003, "0642");
        }
        recorder.flush();
    }
    const auto status = recorder.stop();
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["bytes_per_entry"] =
        static_cast<double>(status.bytes) / static_cast<double>(status.entries);
    std::filesystem::remove_all(folder);
}
BENCHMARK(record_notifications)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
