// A twin: a simulated peripheral made from a device profile. It advertises as captured, answers reads
// with the captured values, keeps what is written (a read answers the last write), and once any of its
// characteristics is subscribed replays the profile's notifications with their original spacing, in a
// loop, for as long as a subscription lasts (a new subscription starts from the first again).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gattlink/composite.hpp"
#include "gattlink/device_profile.hpp"
#include "gattlink/sim/central.hpp"

namespace gattlink::sim {

// The builder of the twin's advertisement and GATT tree (without the replay).
PeripheralBuilder twin_builder(const DeviceProfile& profile);

// Adds the twin to the central under the profile's identifier, or under `id` when given (the address
// stays the captured one); its replay runs until the central goes.
std::shared_ptr<SimPeripheral> add_twin(SimCentral& central, const DeviceProfile& profile,
                                        std::optional<std::string> id = std::nullopt);

using gattlink::twin_id;

// Adds the profiles' twins to `twins`, each under twin_id against the devices of `beside` and the twins
// added before it. Only a simulated central's devices are known in advance: a system adapter's are not
// listed before it starts, so a twin never waits for them (the composite central lists a twin whose
// device comes later as "{id} (twin)").
void add_twins(SimCentral& twins, const std::vector<DeviceProfile>& profiles, const central::Central& beside);

// How long one round of the replay lasts: the last notification's offset plus the gap before it (one
// second when there is a single notification), at least a millisecond.
std::chrono::microseconds replay_round(const DeviceProfile& profile);

}  // namespace gattlink::sim
