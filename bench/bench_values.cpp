#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gattlink/hex.hpp"
#include "gattlink/types.hpp"
#include "gattlink/value_decoders.hpp"

namespace {

std::vector<std::uint8_t> pattern_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // The cast keeps the low eight bits: index 0 gives 11, index 1 gives 48, and index 7 gives 270
    // - 256 = 14.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

// A heart-rate style notification: a BlueZ address as id, a canonical UUID, a 20-byte value.
void append_json_characteristic_notify(benchmark::State& state) {
    const gattlink::BleEvent event =
        gattlink::events::CharacteristicNotify{"AA:BB:CC:DD:EE:01", "00002a37-0000-1000-8000-00805f9b34fb",
                                               gattlink::bytes_to_hex(pattern_bytes(20))};
    for (auto _ : state) {
        // A new string each time, so the cost of growing it is part of the result.
        std::string out;
        gattlink::append_json(out, event);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(append_json_characteristic_notify);

void hex_to_bytes_value(benchmark::State& state) {
    const std::string text = gattlink::bytes_to_hex(pattern_bytes(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto bytes = gattlink::hex_to_bytes(text);
        benchmark::DoNotOptimize(bytes);
    }
    // Counts the decoded bytes, not the characters of the hex text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(hex_to_bytes_value)->Arg(20)->Arg(512);

// What a notification would cost if the back end decoded each one: its hex to bytes, then the
// decoder, for the heart-rate sensor's measurement and for a value read by its Presentation Format.
void decode_heart_rate_notification(benchmark::State& state) {
    const auto uuid = gattlink::Uuid::from_u16(0x2A37);
    for (auto _ : state) {
        auto bytes = gattlink::hex_to_bytes("0648");
        auto decoded = gattlink::decode_value(uuid, *bytes);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(decode_heart_rate_notification);

void decode_presented_notification(benchmark::State& state) {
    const auto uuid = gattlink::Uuid::parse("a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3").value();
    const gattlink::PresentationFormat celsius_tenths{.format = 0x0E, .exponent = -1, .unit = 0x272F};
    for (auto _ : state) {
        auto bytes = gattlink::hex_to_bytes("d700");
        auto decoded = gattlink::decode_value(uuid, *bytes, celsius_tenths);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(decode_presented_notification);

}  // namespace
