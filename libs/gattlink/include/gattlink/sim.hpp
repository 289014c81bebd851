// The simulated central: virtual peripherals in memory for tests, benchmarks and the demo.
//
//   auto central = gattlink::sim::make_demo_central();            // the demo's lifelike peripherals
//   auto custom = std::make_shared<gattlink::sim::SimCentral>();  // one adapter, no peripherals
//   custom->add(gattlink::sim::PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Thermo"));
//
// sim/central.hpp holds the central and its test controls, sim/builder.hpp the peripheral builder,
// sim/faults.hpp fault injection and call journals, sim/demo.hpp the demo set-up, sim/crowd.hpp a crowded
// room.
#pragma once

#include "gattlink/sim/builder.hpp"
#include "gattlink/sim/central.hpp"
#include "gattlink/sim/crowd.hpp"
#include "gattlink/sim/demo.hpp"
#include "gattlink/sim/faults.hpp"
#include "gattlink/sim/peripheral.hpp"
#include "gattlink/sim/twin.hpp"
