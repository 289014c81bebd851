// What both peripheral servers decide the same way: the names of a profile's attributes by handle,
// the size of its advertisement, and the plain next step beside each refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gattlink/device_profile.hpp"
#include "gattlink/peripheral_server.hpp"

namespace gattlink::server {

// The bytes one legacy advertisement carries (its advertising data, without a scan response).
inline constexpr std::size_t kLegacyAdvertisingBytes = 31;

// An attribute of the profile by its handle: what an activity names.
struct AttributeName {
    Uuid uuid;
    bool descriptor = false;
    std::optional<Uuid> characteristic;  // a descriptor's
};
// Every characteristic (by value handle) and descriptor (by handle) of the profile.
std::map<std::uint16_t, AttributeName> attribute_names(const DeviceProfile& profile);

// An activity about the attribute at `handle`, named from the index (a handle it lacks keeps no UUID).
Activity attribute_activity(ActivityKind kind, const std::map<std::uint16_t, AttributeName>& names,
                            std::uint16_t handle);

// The bytes of the profile's advertising data as legacy advertising lays it out: the flags the stack
// adds, the service UUID lists, manufacturer and service data, appearance and TX power, each with its
// length and type. The local name goes in the scan response, which the stack shortens to fit.
std::size_t advertising_bytes(const DeviceProfile& profile);
// The advertisement served when the profile's is refused for its size: the local name alone, so that
// a central can still find and connect to the database.
DeviceProfile shortened_advertisement(const DeviceProfile& profile);

// "service 0x180d Heart Rate", "service a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3".
std::string service_part(const Uuid& uuid);
// The next step beside a refused service.
std::string service_next_step(const Uuid& uuid);
// The next step beside a refused advertisement: `too_long` when it is larger than legacy
// advertising carries, `shortened` whether a shortened one went on the air instead.
std::string advertisement_next_step(const DeviceProfile& profile, bool too_long, bool shortened);
// The next step when the adapter has no advertising instance free.
std::string slots_next_step();

}  // namespace gattlink::server
