// A profile's replay played to a simulated peripheral: its subscriptions, its subscribers; over once it is
// gone. The twin and the simulated server play to their peripherals so.
#pragma once

#include <memory>

#include "gattlink/sim/peripheral.hpp"
#include "profile_replay.hpp"

namespace gattlink::sim {

inline ProfileReplay::Listener replay_listener(std::weak_ptr<SimPeripheral> peripheral) {
    return {.subscribed = [peripheral](std::uint16_t handle) -> std::optional<bool> {
                const auto alive = peripheral.lock();
                if (!alive) return std::nullopt;
                return alive->subscribed_at(handle);
            },
            .send =
                [peripheral](std::uint16_t handle, const std::vector<std::uint8_t>& value) {
                    const auto alive = peripheral.lock();
                    return alive && alive->notify_subscribers_at(handle, value);
                }};
}

}  // namespace gattlink::sim
