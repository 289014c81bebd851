// The simulated peripheral server: a profile served from one adapter of a simulated central, as a
// peripheral that the central lists under that adapter's address, so that the demo shows the whole
// loop (serve on one adapter, connect from the other) without hardware.
//
//   auto central = sim::make_demo_central();
//   sim::SimServer server(central);
//   auto serving = server.serve(profile, {});   // from hci1, added beside hci0
//
// It acts as bluetoothd does: Generic Access and Generic Attribute are refused ("Failed to create
// entry in database"; the stack serves them itself), an advertisement is fitted to legacy advertising
// as the BlueZ server fits it, and the central that connects is the central's first adapter other than
// the serving one. One profile serves from an adapter at a time.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "gattlink/peripheral_server.hpp"
#include "gattlink/sim/central.hpp"

namespace gattlink::sim {

class SimServer final : public server::PeripheralServer {
  public:
    explicit SimServer(std::shared_ptr<SimCentral> central);
    ~SimServer() override;

    // The adapter by identifier or address; by default the central's second, "hci1", added as
    // "Simulated peripheral adapter" when the central has no other. "Adapter not found: {adapter}",
    // and "{adapter} serves a profile already" while another serving holds it.
    server::Result<std::unique_ptr<server::Serving>> serve(const DeviceProfile& profile,
                                                           const server::ServeOptions& options) override;

    // What the server and its servings share (which adapters serve).
    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace gattlink::sim
