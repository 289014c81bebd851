// The demo environment: a simulated central with a handful of lifelike peripherals, used by
// `tessaly-dev --simulated`, the end-to-end suite and the benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "gattlink/sim/central.hpp"
#include "gattlink/sim/demo_devices.hpp"
#include "gattlink/uuid.hpp"

namespace gattlink::sim {

struct DemoOptions {
    // Anonymous-ish beacons added after the named devices (soak and benchmark use).
    std::size_t extra_peripherals = 0;
    // A crowded room of this many advertisers after the rest (see sim/crowd.hpp).
    std::size_t crowd = 0;
    // Devices appear only once a scan has started, as on a fresh adapter.
    bool require_scan = true;
    // Microseconds, so benchmarks can ask for thousands of heart-rate notifications a second.
    std::chrono::microseconds heart_rate_period{1'000'000};
    std::chrono::milliseconds battery_period{15000};
    std::chrono::milliseconds indicate_period{2000};
    std::chrono::milliseconds thermo_period{3000};
    // The Workbench's first channel; the second notifies half as often.
    std::chrono::milliseconds channel_period{1000};
    // Benchmark streams: this many "Stream n" peripherals, the first at kStream and the others after it,
    // each notifying kStreamSequence every stream_period (zero: as fast as the application takes them),
    // stream_count notifications in all (zero: no end). The n-th value is n as four bytes, little-endian,
    // followed by the moment it was made, microseconds since the Unix epoch as eight bytes, little-endian.
    std::size_t streams = 0;
    std::chrono::microseconds stream_period{500};
    std::uint64_t stream_count = 0;
};

std::shared_ptr<SimCentral> make_demo_central(const DemoOptions& options = {});

// Identifiers and UUIDs of the demo, for tests and scripts that drive it.
// libs/gattlink/src/central/sim/demo_devices.json holds them (the end-to-end suite and the benchmarks
// read it too); the build writes each as demo::k<Key> into gattlink/sim/demo_devices.hpp.
//
// kHeartRate: 0x180D (0x2A37 notify, 0x2A38 read), 0x180F (0x2A19 read+notify), 0x180A (0x2A29
// manufacturer, 0x2A24 model).
// kUart: UART-style vendor service; RX takes write and write without response, TX notifies; writes to
// RX are echoed on TX.
// kNameless: advertises no name; battery service.
// kHidden: the central holds no properties for it: never listed, yet resolvable by its identifier.
// kWorkbench: two services (the second secondary) sharing one characteristic UUID (kShared, reading "A"
// in the first and "B" in the second), a scratch characteristic that reads back the last write (User
// Description "Scratch pad"), one with write and write without response, one indicate-only, a
// thermometer that notifies a sint16 in tenths of a degree Celsius (Presentation Format
// 0e ff 2f 27 01 00 00, User Description "Temperature"), two instances of kChannel in the first service
// ("Channel 1" notifying 0x10 to 0x1f, "Channel 2" 0x20 to 0x2f), and kClimate, whose value d7 00 c2 01
// has two Presentation Formats (21.5 degrees Celsius, 45.0 percent) and the Aggregate Format naming
// their handles.
// Every demo device reports an MTU of 247 while connected; every notifying or indicating
// characteristic has a Client Characteristic Configuration.
// kStream: see DemoOptions::streams.
// kInternational: its name holds quotation marks and Greek and Japanese script.
// What they advertise: random static addresses (kWorkbench a public one); Nordic (0x0059) company data
// from kHeartRate (also tx power -4 dBm, appearance 0x0341 heart rate belt, services 0x180D and 0x180F)
// and kUart; service data 0x180F from kNameless; kWorkbench appearance 0x0300 and company 0xFFFF.
namespace demo {
// Parses one of the UUID texts of gattlink/sim/demo_devices.hpp.
Uuid uuid(std::string_view text);
}  // namespace demo

}  // namespace gattlink::sim
