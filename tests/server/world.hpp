// A world a peripheral server lives in: the adapter it serves from and a central on another adapter
// that finds, connects to and uses what it serves. Each backend supplies one (sim/sim_world.hpp on
// the simulated central, tests/realbluez's on the real stack); contract_test.cpp runs the same cases
// against every world.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/peripheral_server.hpp"

namespace server_contract {

using gattlink::Uuid;

class World {
  public:
    virtual ~World() = default;

    virtual gattlink::server::PeripheralServer& server() = 0;
    // The adapter to serve from, as ServeOptions names it.
    virtual std::optional<std::string> serving_adapter() const = 0;
    // The central that plays the remote side; its first adapter is not the serving one.
    virtual std::shared_ptr<gattlink::central::Central> central() = 0;
    // That central's address, as the serving side sees it.
    virtual std::string central_address() const = 0;
    // The served peripheral at `address` once the central has heard it advertise (scanning as long as
    // needed, hang-guarded); null if it never does.
    virtual std::shared_ptr<gattlink::central::Peripheral> find(const std::string& address) = 0;
    // The services the serving stack puts in every database beside the profile's.
    virtual std::vector<Uuid> stack_services() const = 0;
    // Whether anything of the serving is still registered with the stack on its adapter.
    virtual bool registered(const gattlink::server::ServingReport& report) = 0;
    // Whether the server learns the type of a write to a characteristic that takes both kinds
    // (bluetoothd 5.66 does not tell it).
    virtual bool tells_either_write_type() const = 0;
};

}  // namespace server_contract
