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

// A valid profile that uses both sides of the optional parts: values present and absent, lists
// filled and empty. The refusal cases address its entries by index and rely on their roles, for
// instance that services[0].characteristics[1] is readable but does not notify, so reordering
// anything here changes the errors they expect.
DeviceProfile sample() {
    DeviceProfile profile;
    profile.id = "D0:5A:00:00:00:01";
    // The quotes must be escaped in JSON and the Greek and Japanese letters take several UTF-8
    // bytes each, so the round trip also covers text encoding.
    profile.name = "Lab \"Ωμέγα\" 測定器";
    profile.rssi = -61;
    profile.advertising.address_type = central::AddressType::Random;
    profile.advertising.tx_power = -4;
    profile.advertising.appearance = 0x0341;
    profile.advertising.manufacturer_data = {{0x0059, {0x01, 0x02}}};
    profile.advertising.service_data = {{u16(0x180F), {0x64}}};
    profile.advertising.service_uuids = {u16(0x180D), u16(0x180F)};
    profile.mtu = 247;
    // The fields are UUID, properties, value and descriptors. This one has no value, and its
    // descriptor has a value but no flags; the control characteristic below has a descriptor with
    // a flag and no value.
    ProfileCharacteristic measurement{u16(0x2A37),
                                      central::property::kNotify,
                                      std::nullopt,
                                      {{u16(0x2902), {}, std::vector<std::uint8_t>{0x00, 0x00}}}};
    ProfileCharacteristic location{
        u16(0x2A38), central::property::kRead, std::vector<std::uint8_t>{0x01}, {}};
    // Two property bits in one mask, which the writer must turn into a list of two names.
    ProfileCharacteristic control{u16(0x2A39),
                                  central::property::kWrite | central::property::kWriteWithoutResponse,
                                  std::nullopt,
                                  {{u16(0x2901), {"read"}, std::nullopt}}};
    // The flag after each UUID is the primary one. The second service is not primary and has no
    // characteristics, so an empty list must survive the round trip too.
    profile.services = {{u16(0x180D), true, {measurement, location, control}}, {u16(0x180F), false, {}}};
    // Offsets may repeat but not go back: the last two share 1000 µs. All three name 0x2A37
    // because the reader accepts only a characteristic that notifies or indicates, and the last
    // has an empty value.
    profile.notifications = {
        {0us, u16(0x2A37), {0x00, 0x48}}, {1000us, u16(0x2A37), {0x00, 0x49}}, {1000us, u16(0x2A37), {}}};
    return profile;
}

TEST(DeviceProfile, ReadsBackWhatItWrites) {
    const DeviceProfile profile = sample();
    const std::string text = device_profile_json(profile);
    const auto read = parse_device_profile(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, profile);
    // Writing the parsed profile again must give the same text, so the written form is stable as
    // well as readable.
    EXPECT_EQ(device_profile_json(*read), text);

    // A round trip alone would pass if writer and reader shared a mistake, so a few fields are
    // checked in the JSON itself.
    const Json written = Json::parse(text);
    EXPECT_EQ(written["version"], 1);
    EXPECT_EQ(written["services"][0]["characteristics"][2]["properties"],
              Json({"write-without-response", "write"}));
    // The bytes 0x00 and 0x49 become "0049", hex digits without prefix or separator, and the
    // offset is a plain number of microseconds.
    EXPECT_EQ(written["notifications"][1],
              Json({{"t_us", 1000}, {"uuid", u16(0x2A37).to_string()}, {"value", "0049"}}));
    // The company identifier is written as a JSON number, here 89, and not as hex text.
    EXPECT_EQ(written["advertising"]["manufacturer_data"][0],
              Json({{"company_id", 0x59}, {"value", "0102"}}));
}

TEST(DeviceProfile, RefusesAMalformedProfileNamingTheField) {
    struct Case {
        const char* what;
        // Changes the document in place. It gets the whole document, so a case can also replace
        // the root, as the first one does with an array.
        std::function<void(Json&)> spoil;
        std::string error;
    };
    // Each case breaks one thing in an otherwise valid profile, so the error can only be about
    // that. Numbers sit just past a limit where there is one: an mtu of 22 against 23, a
    // company_id of 65536 against 65535, and 86,400,000,001 µs, one more than 24 * 3600 *
    // 1,000,000. The 1026 hex digits make 513 bytes, one over 512. The offset 999 fails only
    // because the entry before it has 1000. Paths in the errors count list entries from 0.
    const std::vector<Case> cases = {
        {"not an object", [](Json& p) { p = Json::array(); }, "Invalid device profile: not a JSON object"},
        {"no version", [](Json& p) { p.erase("version"); }, "Invalid device profile: version: missing"},
        {"a later version", [](Json& p) { p["version"] = 2; },
         "Invalid device profile: version: not a version this application reads (1)"},
        {"a version as text", [](Json& p) { p["version"] = "1"; },
         "Invalid device profile: version: not a version this application reads (1)"},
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
        {"a notification of a read-only characteristic",
         [](Json& p) { p["notifications"][1]["uuid"] = Uuid::from_u16(0x2A38).to_string(); },
         "Invalid device profile: notifications[1].uuid: no characteristic of the profile notifies or "
         "indicates it"},
        {"a notification value", [](Json& p) { p["notifications"][0]["value"] = nullptr; },
         "Invalid device profile: notifications[0].value: not hex value text"},
    };
    const Json valid = Json::parse(device_profile_json(sample()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so one case's damage does not reach the next.
        Json spoilt = valid;
        c.spoil(spoilt);
        // Dumping the changed document gives well-formed JSON, so the reader gets past the syntax
        // and has to fail on the content.
        const auto read = parse_device_profile(spoilt.dump());
        ASSERT_FALSE(read.has_value());
        // Compares the whole text, which pins the path to the field as well as the reason.
        EXPECT_EQ(read.error(), c.error);
    }
    // Broken syntax is reported without a field, even though a valid version stands before the
    // break. It needs raw text, because a dumped document is never cut short.
    EXPECT_EQ(parse_device_profile("{\"version\": 1,").error(), "Invalid device profile: not JSON");
}

}  // namespace
}  // namespace gattlink
