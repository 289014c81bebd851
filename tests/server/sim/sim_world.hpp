// The simulated server's world: one simulated central whose first adapter is the remote central and
// whose second serves.
#pragma once

#include "gattlink/sim.hpp"
#include "gattlink/sim/server.hpp"
#include "server/world.hpp"

namespace server_contract {

class SimWorld final : public World {
  public:
    gattlink::server::PeripheralServer& server() override { return server_; }
    std::optional<std::string> serving_adapter() const override { return std::nullopt; }
    std::shared_ptr<gattlink::central::Central> central() override { return central_; }
    std::string central_address() const override;
    std::shared_ptr<gattlink::central::Peripheral> find(const std::string& address) override;
    std::vector<Uuid> stack_services() const override { return {}; }
    bool registered(const gattlink::server::ServingReport& report) override;
    bool tells_either_write_type() const override { return true; }

  private:
    std::shared_ptr<gattlink::sim::SimCentral> central_ = std::make_shared<gattlink::sim::SimCentral>();
    gattlink::sim::SimServer server_{central_};
};

}  // namespace server_contract
