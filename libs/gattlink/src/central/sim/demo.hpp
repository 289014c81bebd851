// The demo environment: a simulated central with a handful of lifelike peripherals, used by
// `tessaly-dev --simulated`, the end-to-end suite and the benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "gattlink/uuid.hpp"
#include "sim/sim_central.hpp"

namespace gattlink::sim {

struct DemoOptions {
    // Anonymous-ish beacons added after the named devices (soak and benchmark use).
    std::size_t extra_peripherals = 0;
    // Devices appear only once a scan has started, as on a fresh adapter.
    bool require_scan = true;
    // Microseconds, so benchmarks can ask for thousands of heart-rate notifications a second.
    std::chrono::microseconds heart_rate_period{1'000'000};
    std::chrono::milliseconds battery_period{15000};
    std::chrono::milliseconds indicate_period{2000};
};

std::shared_ptr<SimCentral> make_demo_central(const DemoOptions& options = {});

// Identifiers and UUIDs of the demo, for tests and scripts that drive it.
namespace demo {
// Heart-rate sensor: 0x180D (0x2A37 notify, 0x2A38 read), 0x180F (0x2A19 read+notify),
// 0x180A (0x2A29 manufacturer, 0x2A24 model).
inline constexpr std::string_view kHeartRate = "D0:5A:00:00:00:01";
inline constexpr std::string_view kHeartRateName = "Tessaly Pulse";
// UART-style vendor service: RX takes write and write without response, TX notifies; writes to RX
// are echoed on TX.
inline constexpr std::string_view kUart = "D0:5A:00:00:00:02";
inline constexpr std::string_view kUartName = "Tessaly UART";
inline constexpr std::string_view kUartService = "5e1a0001-7c3b-4d8e-9f20-a1b2c3d4e5f6";
inline constexpr std::string_view kUartRx = "5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6";
inline constexpr std::string_view kUartTx = "5e1a0003-7c3b-4d8e-9f20-a1b2c3d4e5f6";
// Advertises no name; battery service.
inline constexpr std::string_view kNameless = "D0:5A:00:00:00:03";
// The central holds no properties for it: never listed, yet resolvable by its identifier.
inline constexpr std::string_view kHidden = "D0:5A:00:00:00:04";
// Two services (the second secondary) sharing one characteristic UUID, a scratch characteristic
// that reads back the last write, one with write and write without response, one indicate-only.
inline constexpr std::string_view kWorkbench = "D0:5A:00:00:00:05";
inline constexpr std::string_view kWorkbenchName = "Tessaly Workbench";
inline constexpr std::string_view kWorkbenchServiceA = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
inline constexpr std::string_view kWorkbenchServiceB = "a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3";
inline constexpr std::string_view kShared = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";
inline constexpr std::string_view kScratch = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";
inline constexpr std::string_view kWriteBoth = "a7c10102-2f3e-4b5a-8c6d-7e8f90a1b2c3";
inline constexpr std::string_view kIndicateOnly = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3";
// Its name holds quotation marks and Greek and Japanese script.
inline constexpr std::string_view kInternational = "D0:5A:00:00:00:06";
inline constexpr std::string_view kInternationalName =
    "Lab \"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\" \xE6\xB8\xAC\xE5\xAE\x9A\xE5\x99\xA8";

// Parses one of the UUID texts above.
Uuid uuid(std::string_view text);
}  // namespace demo

}  // namespace gattlink::sim
