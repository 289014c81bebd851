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

// What of a profile's advertisement goes on the air. bluetoothd 5.66 takes some advertising data
// longer than a legacy advertisement carries (its count leaves out what the kernel adds), and the
// radio then refuses it or, as btvirt, fails; so a serving asks for what fits. What does not is left
// out, in this order, until the rest fits: TX power, appearance, service data, manufacturer data,
// service UUIDs.
struct FittedAdvertisement {
    DeviceProfile profile;              // the profile with the advertisement that fits
    std::vector<std::string> left_out;  // "TX power", "appearance", ...
    std::optional<Refusal> refusal;     // the part refused, when anything was left out
};
FittedAdvertisement fitted_advertisement(const DeviceProfile& profile);

// "service 0x180D Heart Rate", "service a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3".
std::string service_part(const Uuid& uuid);
// The next step beside a refused service.
std::string service_next_step(const Uuid& uuid);
// The next step beside an advertisement the stack refused for another reason than its slots.
std::string advertisement_next_step();
// The next step when the adapter has no advertising instance free.
std::string slots_next_step();

}  // namespace gattlink::server
