// The device profile's JSON form: what the writer writes the reader reads back, and a malformed
// profile is refused with the field it fails on.
#include "gattlink/device_profile.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace gattlink {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

Uuid u16(std::uint16_t value) {
    return Uuid::from_u16(value);
}

// Every test here starts from this profile, and the refusal cases reach into it by index, so its
// handles and the order of its services, characteristics and notifications are part of those
// tests. It mixes filled, empty and absent fields.
DeviceProfile sample() {
    DeviceProfile profile;
    profile.id = "D0:5A:00:00:00:01";
    // Quotes need escaping in JSON and the rest is partly multi-byte UTF-8, so the name exercises
    // both on the way through the text.
    profile.name = "Lab \"Ωμέγα\" 測定器";
    profile.rssi = -61;
    profile.advertising.address_type = central::AddressType::Random;
    profile.advertising.tx_power = -4;
    profile.advertising.appearance = 0x0341;
    profile.advertising.manufacturer_data = {{0x0059, {0x01, 0x02}}};
    profile.advertising.service_data = {{u16(0x180F), {0x64}}};
    profile.advertising.service_uuids = {u16(0x180D), u16(0x180F)};
    // The structures are the raw form of fields also set here: 06 is the flags byte, and 59 00 01
    // 02 is company 0x0059, low byte first, followed by its data.
    profile.advertising.structures = {{0x01, {0x06}}, {0xFF, {0x59, 0x00, 0x01, 0x02}}};
    profile.advertising.flags = std::vector<std::uint8_t>{0x06};
    profile.advertising.connectable = true;
    profile.mtu = 247;
    // Numbered as a GATT database numbers them, with a gap before the second service.
    ProfileCharacteristic measurement{
        .uuid = u16(0x2A37),
        .properties = central::property::kNotify,
        .value = std::nullopt,
        .descriptors = {{u16(0x2902), {}, std::vector<std::uint8_t>{0x00, 0x00}, 0x0004}},
        .handle = 0x0002,
        .value_handle = 0x0003};
    // Readable but not notifying, which is why a refusal case aims a notification at its value
    // handle, 0x0006.
    ProfileCharacteristic location{.uuid = u16(0x2A38),
                                   .properties = central::property::kRead,
                                   .value = std::vector<std::uint8_t>{0x01},
                                   .descriptors = {},
                                   .handle = 0x0005,
                                   .value_handle = 0x0006};
    // Its descriptor, the last attribute used in the service, has access flags but no value, which
    // is written as null.
    ProfileCharacteristic control{
        .uuid = u16(0x2A39),
        .properties = central::property::kWrite | central::property::kWriteWithoutResponse,
        .value = std::nullopt,
        .descriptors = {{u16(0x2901), {"read"}, std::nullopt, 0x0009}},
        .handle = 0x0007,
        .value_handle = 0x0008};
    // The first service's range ends at 0x000c although its last attribute is at 0x0009, so the
    // range has to be stored and cannot be worked out from the attributes. The second is a
    // secondary service without characteristics, so it starts and ends at 0x0010.
    profile.services = {{u16(0x180D), true, {measurement, location, control}, 0x0001, 0x000c},
                        {u16(0x180F), false, {}, 0x0010, 0x0010}};
    // Offsets may repeat but not fall, hence two at 1000us, and a value may be empty. The handle
    // is that of the characteristic's value, 0x0003, not of its declaration, 0x0002.
    profile.notifications = {{0us, u16(0x2A37), {0x00, 0x48}, 0x0003},
                             {1000us, u16(0x2A37), {0x00, 0x49}, 0x0003},
                             {1000us, u16(0x2A37), {}, 0x0003}};
    return profile;
}

// The profile read back must equal the one written, and writing it again must give the same text.
// Those two checks alone would miss a mistake made alike by writer and reader, so chosen parts of
// the JSON are then compared with literal values.
TEST(DeviceProfile, ReadsBackWhatItWrites) {
    const DeviceProfile profile = sample();
    const std::string text = device_profile_json(profile);
    const auto read = parse_device_profile(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, profile);
    EXPECT_EQ(device_profile_json(*read), text);

    // An ordered_json object compares its members in order, so the objects expected below must
    // list them as the writer does.
    const Json written = Json::parse(text);
    EXPECT_EQ(written["version"], 2);
    // Properties are bits in the profile and have no order of their own; the writer fixes one,
    // with write-without-response ahead of write.
    EXPECT_EQ(written["services"][0]["characteristics"][2]["properties"],
              Json({"write-without-response", "write"}));
    // A service without characteristics still has the list, empty, and handles are plain numbers,
    // not hex text.
    EXPECT_EQ(written["services"][1], Json({{"uuid", u16(0x180F).to_string()},
                                            {"primary", false},
                                            {"handle", 0x10},
                                            {"end_handle", 0x10},
                                            {"characteristics", Json::array()}}));
    EXPECT_EQ(written["services"][0]["characteristics"][2]["handle"], 7);
    EXPECT_EQ(written["services"][0]["characteristics"][2]["value_handle"], 8);
    EXPECT_EQ(
        written["services"][0]["characteristics"][2]["descriptors"][0],
        Json({{"uuid", u16(0x2901).to_string()}, {"handle", 9}, {"flags", {"read"}}, {"value", nullptr}}));
    EXPECT_EQ(written["notifications"][1],
              Json({{"t_us", 1000}, {"handle", 3}, {"uuid", u16(0x2A37).to_string()}, {"value", "0049"}}));
    EXPECT_EQ(written["advertising"]["manufacturer_data"][0],
              Json({{"company_id", 0x59}, {"value", "0102"}}));
}

// Each case makes one edit to a valid profile and expects the complete message: a fixed start, the
// path of the field with list indexes from 0, unless the whole document is wrong, and the reason.
// This tests the place reported as well as the rule.
TEST(DeviceProfile, RefusesAMalformedProfileNamingTheField) {
    struct Case {
        const char* what;
        std::function<void(Json&)> spoil;
        std::string error;
    };
    // Several edits go one step past a limit: an mtu of 22 where 23 is the least, 513 bytes as
    // 1026 hex digits where 512 is the most, and an offset one microsecond beyond 86'400'000'000,
    // which is 24 hours. The handle cases build on sample: 0x0c for the second service is refused
    // because the first service's range ends there, though its last attribute is at 9, and an end
    // of 8 for the first service leaves that attribute outside.
    const std::vector<Case> cases = {
        {"not an object", [](Json& p) { p = Json::array(); }, "Invalid device profile: not a JSON object"},
        {"no version", [](Json& p) { p.erase("version"); }, "Invalid device profile: version: missing"},
        {"a later version", [](Json& p) { p["version"] = 3; },
         "Invalid device profile: version: not a version this application reads (1 or 2)"},
        {"a version as text", [](Json& p) { p["version"] = "1"; },
         "Invalid device profile: version: not a version this application reads (1 or 2)"},
        {"an empty id", [](Json& p) { p["id"] = ""; }, "Invalid device profile: id: empty"},
        {"a numeric name", [](Json& p) { p["name"] = 5; }, "Invalid device profile: name: not text"},
        {"an rssi out of range", [](Json& p) { p["rssi"] = 300; },
         "Invalid device profile: rssi: not a whole number from -127 to 20"},
        {"a fractional rssi", [](Json& p) { p["rssi"] = -60.5; },
         "Invalid device profile: rssi: not a whole number from -127 to 20"},
        {"no advertising", [](Json& p) { p.erase("advertising"); },
         "Invalid device profile: advertising: missing"},
        {"an address type", [](Json& p) { p["advertising"]["address_type"] = "static"; },
         "Invalid device profile: advertising.address_type: not \"public\", \"random\" or null"},
        {"a company id", [](Json& p) { p["advertising"]["manufacturer_data"][0]["company_id"] = 65536; },
         "Invalid device profile: advertising.manufacturer_data[0].company_id: not a whole number from 0 to "
         "65535"},
        {"a service data key", [](Json& p) { p["advertising"]["service_data"][0]["uuid"] = "battery"; },
         "Invalid device profile: advertising.service_data[0].uuid: not a UUID"},
        {"an advertised service", [](Json& p) { p["advertising"]["service_uuids"][1] = 0x180F; },
         "Invalid device profile: advertising.service_uuids[1]: not a UUID"},
        {"an AD type past a byte", [](Json& p) { p["advertising"]["structures"][1]["type"] = 256; },
         "Invalid device profile: advertising.structures[1].type: not a whole number from 0 to 255"},
        {"flags that are no hex", [](Json& p) { p["advertising"]["flags"] = "6"; },
         "Invalid device profile: advertising.flags: not hex value text"},
        {"a connectable flag as text", [](Json& p) { p["advertising"]["connectable"] = "yes"; },
         "Invalid device profile: advertising.connectable: not true, false or null"},
        {"an mtu below the minimum", [](Json& p) { p["mtu"] = 22; },
         "Invalid device profile: mtu: not a whole number from 23 to 517"},
        {"services as an object", [](Json& p) { p["services"] = Json::object(); },
         "Invalid device profile: services: not a list"},
        {"a characteristic uuid", [](Json& p) { p["services"][0]["characteristics"][2]["uuid"] = "2a39-"; },
         "Invalid device profile: services[0].characteristics[2].uuid: not a UUID"},
        {"a primary flag", [](Json& p) { p["services"][1]["primary"] = "no"; },
         "Invalid device profile: services[1].primary: not true or false"},
        {"a property", [](Json& p) { p["services"][0]["characteristics"][1]["properties"][0] = "reads"; },
         "Invalid device profile: services[0].characteristics[1].properties[0]: not a characteristic "
         "property"},
        {"a value with an odd digit",
         [](Json& p) { p["services"][0]["characteristics"][1]["value"] = "012"; },
         "Invalid device profile: services[0].characteristics[1].value: not hex value text"},
        {"a value with spaces", [](Json& p) { p["services"][0]["characteristics"][1]["value"] = "01 02"; },
         "Invalid device profile: services[0].characteristics[1].value: not hex value text"},
        {"a value over 512 bytes",
         [](Json& p) { p["services"][0]["characteristics"][1]["value"] = std::string(1026, 'a'); },
         "Invalid device profile: services[0].characteristics[1].value: longer than 512 bytes"},
        {"a descriptor without flags",
         [](Json& p) { p["services"][0]["characteristics"][0]["descriptors"][0].erase("flags"); },
         "Invalid device profile: services[0].characteristics[0].descriptors[0].flags: missing"},
        {"a negative offset", [](Json& p) { p["notifications"][0]["t_us"] = -1; },
         "Invalid device profile: notifications[0].t_us: not a whole number from 0 to 86400000000"},
        {"an offset beyond a day", [](Json& p) { p["notifications"][2]["t_us"] = 86'400'000'001; },
         "Invalid device profile: notifications[2].t_us: not a whole number from 0 to 86400000000"},
        {"offsets out of order", [](Json& p) { p["notifications"][2]["t_us"] = 999; },
         "Invalid device profile: notifications[2].t_us: earlier than the notification before it"},
        {"a notification value", [](Json& p) { p["notifications"][0]["value"] = nullptr; },
         "Invalid device profile: notifications[0].value: not hex value text"},
        // Handles: each greater than the one before it, inside its service's range, a value right after
        // its declaration, and a notification at a characteristic that notifies.
        {"no service handle", [](Json& p) { p["services"][0].erase("handle"); },
         "Invalid device profile: services[0].handle: missing"},
        {"a handle of 0", [](Json& p) { p["services"][0]["handle"] = 0; },
         "Invalid device profile: services[0].handle: not a whole number from 1 to 65535"},
        {"a handle as text", [](Json& p) { p["services"][0]["characteristics"][0]["handle"] = "0x0002"; },
         "Invalid device profile: services[0].characteristics[0].handle: not a whole number from 1 to 65535"},
        {"an end before the service", [](Json& p) { p["services"][1]["end_handle"] = 0x0f; },
         "Invalid device profile: services[1].end_handle: less than the service's handle"},
        {"handles out of order", [](Json& p) { p["services"][0]["characteristics"][1]["handle"] = 3; },
         "Invalid device profile: services[0].characteristics[1].handle: not greater than the handle before "
         "it"},
        {"a descriptor before its value",
         [](Json& p) { p["services"][0]["characteristics"][0]["descriptors"][0]["handle"] = 3; },
         "Invalid device profile: services[0].characteristics[0].descriptors[0].handle: not greater than the "
         "handle before it"},
        {"a value away from its declaration",
         [](Json& p) { p["services"][0]["characteristics"][1]["value_handle"] = 7; },
         "Invalid device profile: services[0].characteristics[1].value_handle: not the handle after the "
         "characteristic's"},
        {"a descriptor beyond the service", [](Json& p) { p["services"][0]["end_handle"] = 8; },
         "Invalid device profile: services[0].characteristics[2].descriptors[0].handle: beyond its service's "
         "end_handle"},
        {"a service inside the one before", [](Json& p) { p["services"][1]["handle"] = 0x0c; },
         "Invalid device profile: services[1].handle: not greater than the handle before it"},
        {"a notification without a handle", [](Json& p) { p["notifications"][0].erase("handle"); },
         "Invalid device profile: notifications[0].handle: missing"},
        {"a notification at a read-only characteristic", [](Json& p) { p["notifications"][2]["handle"] = 6; },
         "Invalid device profile: notifications[2].handle: no characteristic of the profile notifies or "
         "indicates there"},
        {"a notification at a declaration", [](Json& p) { p["notifications"][2]["handle"] = 2; },
         "Invalid device profile: notifications[2].handle: no characteristic of the profile notifies or "
         "indicates there"},
        {"a notification naming another UUID",
         [](Json& p) { p["notifications"][1]["uuid"] = Uuid::from_u16(0x2A38).to_string(); },
         "Invalid device profile: notifications[1].uuid: not the UUID of the characteristic at that handle"},
    };
    const Json valid = Json::parse(device_profile_json(sample()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that one edit does not carry over into the next.
        Json spoilt = valid;
        c.spoil(spoilt);
        const auto read = parse_device_profile(spoilt.dump());
        // Ends the test if the profile was accepted, as there would be no error to compare; the
        // remaining cases are then not run.
        ASSERT_FALSE(read.has_value());
        // An edit can break more than one rule, and the first one met is reported: value handle 7
        // for the second characteristic also collides with the third's handle 7, yet the message
        // names the value handle.
        EXPECT_EQ(read.error(), c.error);
    }
    // Text that does not parse has no field to name, so the message is fixed and carries none of
    // the parser's detail.
    EXPECT_EQ(parse_device_profile("{\"version\": 1,").error(), "Invalid device profile: not JSON");
}

// What a profile of the first version holds, as its writer wrote it: no handles anywhere.
Json first_version(const DeviceProfile& profile) {
    // Starts from what the current writer gives and takes the handles out, so the other members
    // stay as that writer puts them.
    Json document = Json::parse(device_profile_json(profile));
    // Without this the reader would apply the current version's rule and refuse the profile
    // because services[0].handle is missing.
    document["version"] = 1;
    for (auto& service : document["services"]) {
        service.erase("handle");
        service.erase("end_handle");
        for (auto& characteristic : service["characteristics"]) {
            characteristic.erase("handle");
            characteristic.erase("value_handle");
            for (auto& descriptor : characteristic["descriptors"]) descriptor.erase("handle");
        }
    }
    for (auto& notification : document["notifications"]) notification.erase("handle");
    return document;
}

// A profile saved before handles were recorded opens numbered as a simulated peripheral numbers its
// attributes: one after the other from 0x0001. Its notifications go to the first characteristic with
// their UUID that notifies.
// A profile saved before the advertisement's structures, flags and connectable flag were kept opens
// without them.
TEST(DeviceProfile, AProfileWithoutTheReceivedStructuresOpens) {
    auto json = Json::parse(device_profile_json(sample()));
    // The version stays 2, so these three are optional even in a current profile, unlike the
    // handles, whose absence is refused.
    for (const auto* member : {"structures", "flags", "connectable"}) json["advertising"].erase(member);
    const auto profile = parse_device_profile(json.dump());
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_TRUE(profile->advertising.structures.empty());
    // nullopt means that nothing was recorded, which for connectable is not the same as false.
    EXPECT_EQ(profile->advertising.flags, std::nullopt);
    EXPECT_EQ(profile->advertising.connectable, std::nullopt);
    EXPECT_EQ(profile->advertising.service_uuids, sample().advertising.service_uuids);
}

// Counting runs through both services without gaps: one handle for a service, two for a
// characteristic, its declaration and its value, and one for a descriptor.
TEST(DeviceProfile, AFirstVersionProfileOpensNumberedAsASimulatedPeripheral) {
    DeviceProfile profile = sample();
    // Two instances of one UUID, the first read-only: the notifications belong to the second.
    profile.services[1].characteristics = {
        {u16(0x2A19), central::property::kRead, std::vector<std::uint8_t>{0x50}, {}},
        {u16(0x2A19),
         central::property::kRead | central::property::kNotify,
         std::vector<std::uint8_t>{0x51},
         {}}};
    // The handle is left out, and whatever the writer puts for it is erased by first_version, so
    // the reader has just the UUID to go by.
    profile.notifications = {{0us, u16(0x2A19), {0x52}}};
    const auto read = parse_device_profile(first_version(profile).dump());
    ASSERT_TRUE(read.has_value()) << read.error();

    DeviceProfile numbered = sample();
    // What is read carries the current version, although the text it came from says 1.
    numbered.version = kDeviceProfileVersion;
    auto& services = numbered.services;
    // The service takes 1, the measurement and its descriptor 2 to 4, the location 5 and 6, and
    // the control point with its descriptor 7 to 9. These are the handles sample already has, so
    // only the end moves, from 0x000c to the last one used.
    services[0].end_handle = 0x0009;
    // Follows directly on 0x0009, not at sample's 0x0010. The two characteristics then take 0x000b
    // with 0x000c and 0x000d with 0x000e, and the service ends at the last value.
    services[1].handle = 0x000a;
    services[1].end_handle = 0x000e;
    services[1].characteristics = {
        {u16(0x2A19), central::property::kRead, std::vector<std::uint8_t>{0x50}, {}, 0x000b, 0x000c},
        {u16(0x2A19),
         central::property::kRead | central::property::kNotify,
         std::vector<std::uint8_t>{0x51},
         {},
         0x000d,
         0x000e}};
    // Both instances match the UUID, but the one with its value at 0x000c does not notify, so the
    // notification goes to 0x000e.
    numbered.notifications = {{0us, u16(0x2A19), {0x52}, 0x000e}};
    EXPECT_EQ(*read, numbered);
    // Saved again, it is a profile of the current version with those handles.
    EXPECT_EQ(Json::parse(device_profile_json(*read))["version"], 2);
}

}  // namespace
}  // namespace gattlink
