/*
 * Prepares a profile for serving: indexes its attributes by handle so that activities can be
 * named, measures its advertisement and cuts it until it fits, and words the advice beside a
 * refusal. The fitting uses the same byte count to decide whether to cut and when to stop, so a
 * structure left out of that count would let an oversized advertisement through. Nothing here
 * keeps state, and the caller's profile is left unchanged.
 */
#include "serving_plan.hpp"

#include <algorithm>
#include <functional>
#include <tuple>

#include "gattlink/hex.hpp"
#include "gattlink/names.hpp"

namespace gattlink::server {

namespace {

// Advertising data types (Bluetooth's assigned numbers) and their sizes.
constexpr std::size_t kStructureHeader = 2;  // a length byte and a type byte
// Each structure costs its header plus its payload: flags 2 + 1 = 3 bytes, appearance 2 + 2 = 4,
// TX power 2 + 1 = 3.
constexpr std::size_t kFlagsBytes = kStructureHeader + 1;
constexpr std::size_t kCompanyIdBytes = 2;
constexpr std::size_t kAppearanceBytes = 2;
constexpr std::size_t kTxPowerBytes = 1;

// The 16- or 32-bit number of a UUID on the Bluetooth base UUID.
std::optional<std::uint32_t> sig_number(const Uuid& uuid) {
    const auto& bytes = uuid.bytes();
    const auto base = Uuid::from_u16(0);
    // The last twelve bytes must be the base's; the first four then hold the number.
    if (!std::equal(bytes.begin() + 4, bytes.end(), base.bytes().begin() + 4)) return std::nullopt;
    // Most significant byte first: 00 00 18 0d gives 0x180D. Each byte is widened before its
    // shift, as a shift by 24 in int could reach the sign bit.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// The bytes a UUID takes in advertising data: 2, 4 or 16.
std::size_t uuid_bytes(const Uuid& uuid) {
    const auto number = sig_number(uuid);
    if (number && *number <= 0xFFFF) return 2;
    if (number) return 4;
    return 16;
}

}  // namespace

std::map<std::uint16_t, AttributeName> attribute_names(const DeviceProfile& profile) {
    std::map<std::uint16_t, AttributeName> names;
    for (const auto& service : profile.services) {
        for (const auto& characteristic : service.characteristics) {
            // The key is the value handle, which reads and writes name. If two attributes share a
            // handle, the later one replaces the earlier.
            names[characteristic.value_handle] = {characteristic.uuid, false, std::nullopt};
            for (const auto& descriptor : characteristic.descriptors)
                names[descriptor.handle] = {descriptor.uuid, true, characteristic.uuid};
        }
    }
    return names;
}

Activity attribute_activity(ActivityKind kind, const std::map<std::uint16_t, AttributeName>& names,
                            std::uint16_t handle) {
    Activity activity;
    activity.kind = kind;
    // Stamped when the activity is built, so time spent waiting in a queue afterwards does not
    // count.
    activity.time = central::WallClock::now();
    activity.handle = handle;
    if (const auto found = names.find(handle); found != names.end()) {
        activity.uuid = found->second.uuid;
        activity.descriptor = found->second.descriptor;
        activity.characteristic = found->second.characteristic;
    }
    return activity;
}

std::size_t advertising_bytes(const DeviceProfile& profile) {
    const auto& data = profile.advertising;
    std::size_t bytes = kFlagsBytes;
    // One list per UUID size.
    std::map<std::size_t, std::size_t> lists;
    // UUIDs of one size share a header: two 16-bit UUIDs and one 128-bit UUID take (2 + 4) + (2 +
    // 16) = 24 bytes. A size without UUIDs gets no entry and so costs nothing.
    for (const auto& uuid : data.service_uuids) lists[uuid_bytes(uuid)] += uuid_bytes(uuid);
    for (const auto& [size, total] : lists) bytes += kStructureHeader + total;
    for (const auto& entry : data.manufacturer_data)
        bytes += kStructureHeader + kCompanyIdBytes + entry.value.size();
    for (const auto& entry : data.service_data)
        bytes += kStructureHeader + uuid_bytes(entry.uuid) + entry.value.size();
    if (data.appearance) bytes += kStructureHeader + kAppearanceBytes;
    if (data.tx_power) bytes += kStructureHeader + kTxPowerBytes;
    return bytes;
}

FittedAdvertisement fitted_advertisement(const DeviceProfile& profile) {
    FittedAdvertisement fitted{profile, {}, std::nullopt};
    // Measured before anything is cut, because the refusal reports the full size.
    const auto bytes = advertising_bytes(profile);
    if (bytes <= kLegacyAdvertisingBytes) return fitted;
    // A reference into the copy that is returned: the cuts below change that copy and not the
    // caller's profile.
    auto& data = fitted.profile.advertising;
    // Each part: whether the advertisement has it, and how it is left out.
    const std::tuple<const char*, bool, std::function<void()>> parts[] = {
        {"TX power", data.tx_power.has_value(), [&] { data.tx_power.reset(); }},
        {"appearance", data.appearance.has_value(), [&] { data.appearance.reset(); }},
        {"service data", !data.service_data.empty(), [&] { data.service_data.clear(); }},
        {"manufacturer data", !data.manufacturer_data.empty(), [&] { data.manufacturer_data.clear(); }},
        {"service UUIDs", !data.service_uuids.empty(), [&] { data.service_uuids.clear(); }},
    };
    // The size is taken again before each cut, and a cut drops the whole part. Flags 3, TX power
    // 3, appearance 4, one 128-bit UUID 18 and manufacturer data with a 4-byte value 8 make 36
    // bytes; without TX power 33, without appearance 29, and there it stops. With every part gone
    // only the 3 bytes of flags remain, so the result fits in the end.
    for (const auto& [what, present, leave] : parts) {
        if (advertising_bytes(fitted.profile) <= kLegacyAdvertisingBytes) break;
        // An absent part is passed over without being listed, so the refusal names only what was
        // really dropped.
        if (!present) continue;
        leave();
        fitted.left_out.emplace_back(what);
    }
    std::string step =
        "Leave out some of the profile's advertised services, manufacturer or service data, appearance or TX "
        "power; meanwhile it advertises without its ";
    // Joins the names as "TX power, appearance and service data". The list has at least one entry
    // here: flags alone fit, so a size over the limit means some part was present to cut.
    for (std::size_t i = 0; i < fitted.left_out.size(); ++i) {
        if (i > 0) step += i + 1 == fitted.left_out.size() ? " and " : ", ";
        step += fitted.left_out[i];
    }
    fitted.refusal = Refusal{"advertisement",
                             {ErrorKind::invalid_argument,
                              "Advertising data too long for legacy advertising: " + std::to_string(bytes) +
                                  " of " + std::to_string(kLegacyAdvertisingBytes) + " bytes"},
                             step + "."};
    return fitted;
}

std::string service_part(const Uuid& uuid) {
    std::string part = "service ";
    const auto number = sig_number(uuid);
    // Only numbers up to 0xFFFF get the short form; a 32-bit number is written as the full UUID.
    part += number && *number <= 0xFFFF ? hex16_text(static_cast<std::uint16_t>(*number)) : uuid.to_string();
    if (const auto name = uuid_name(uuid)) part.append(" ").append(*name);
    return part;
}

std::string service_next_step(const Uuid& uuid) {
    // For these two the general advice below would not help, since the stack provides them itself
    // whatever the profile says.
    if (uuid == Uuid::from_u16(0x1800))
        return "The stack serves Generic Access itself: centrals read the name from the advertisement "
               "and the adapter's own name.";
    if (uuid == Uuid::from_u16(0x1801))
        return "The stack serves Generic Attribute itself, with its own Service Changed.";
    return "Check the service's characteristics and descriptors in the profile (their properties and "
           "flags), or serve from another adapter.";
}

std::string advertisement_next_step() {
    return "Check that the adapter is powered and may advertise (bluetoothctl show).";
}

std::string slots_next_step() {
    return "Every advertising slot of the adapter is taken (by other programs or other servings): stop one, "
           "or serve from another adapter.";
}

}  // namespace gattlink::server
