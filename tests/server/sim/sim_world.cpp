/*
 * Answers for the remote side from the simulated central's first adapter: a serving counts as
 * registered while that adapter lists its address, looked up at once without scanning or waiting.
 */
#include "sim_world.hpp"

namespace server_contract {

std::string SimWorld::central_address() const {
    return central_->adapter(0)->info()->address;
}

std::shared_ptr<gattlink::central::Peripheral> SimWorld::find(const std::string& address) {
    const auto listed = central_->adapter(0)->peripherals();
    for (const auto& peripheral : *listed) {
        if (peripheral->id() == address) return peripheral;
    }
    return nullptr;
}

bool SimWorld::registered(const gattlink::server::ServingReport& report) {
    return find(report.adapter) != nullptr;
}

}  // namespace server_contract
