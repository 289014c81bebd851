/*
 * Picks the adapter to use and derives the reported state from the same readings. look() lists the
 * central's adapters and reads each one's info once, while choose() works on a list the caller
 * already holds. Both compare against a copy of the preferred id taken under the mutex, so no
 * adapter is queried while it is held.
 */
#include "adapter_choice.hpp"

namespace gattlink {

namespace {

// Why no adapter can be listed, in the state's words.
std::string unreachable_state(ErrorKind kind) {
    if (kind == ErrorKind::service_unavailable) return "no_service";
    if (kind == ErrorKind::bus_lost) return "no_bus";
    return "no_adapter";
}

std::string power_state(const central::AdapterInfo& info) {
    // Blocked wins over powered: an adapter reporting both gives "blocked".
    if (info.blocked) return "blocked";
    return info.powered ? "on" : "off";
}

}  // namespace

void AdapterChoice::prefer(std::string id) {
    std::lock_guard lock(mutex_);
    preferred_ = std::move(id);
}

std::optional<std::string> AdapterChoice::preferred() const {
    std::lock_guard lock(mutex_);
    return preferred_;
}

std::shared_ptr<central::Adapter> AdapterChoice::choose(
    const std::vector<std::shared_ptr<central::Adapter>>& adapters) const {
    if (adapters.empty()) return nullptr;
    if (const auto wanted = preferred()) {
        for (const auto& adapter : adapters) {
            const auto info = adapter->info();
            // An adapter whose info cannot be read never matches, so the choice falls back to the
            // first entry, itself returned unread.
            if (info && info->id == *wanted) return adapter;
        }
    }
    return adapters.front();
}

AdapterLook AdapterChoice::look(central::Central& central) const {
    AdapterLook found;
    auto listed = central.adapters();
    if (!listed) {
        found.state.state = unreachable_state(listed.error().kind);
        return found;
    }
    std::vector<std::pair<std::shared_ptr<central::Adapter>, central::AdapterInfo>> usable;
    for (auto& adapter : *listed) {
        if (auto info = adapter->info()) usable.emplace_back(std::move(adapter), std::move(*info));
    }
    if (usable.empty()) {
        found.state.state = "no_adapter";
        return found;
    }
    const auto wanted = preferred();
    auto chosen = usable.begin();
    for (auto it = usable.begin(); it != usable.end(); ++it) {
        // No early exit on a match, because the loop also fills the list; without a match the
        // first usable adapter stays chosen.
        if (wanted && it->second.id == *wanted) chosen = it;
        found.state.adapters.push_back(
            {it->second.id, it->second.alias, it->second.address, it->second.powered});
    }
    found.state.state = power_state(chosen->second);
    found.state.selected = chosen->second.id;
    found.chosen = chosen->first;
    return found;
}

}  // namespace gattlink
