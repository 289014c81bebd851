/*
 * Holds the JSON writers to exact text, so the order of members, the spacing and the choice
 * between null, an empty list and an empty string are all part of what is checked. Two small
 * builders supply a device and a service that several tests nest in lists and events. One table of
 * escape cases serves two tests: the first compares the written text, the second has nlohmann
 * parse it and expects the original string back. The handle test stands apart: it checks the
 * hexadecimal text form of attribute handles, which the JSON writes as plain decimal numbers.
 */
#include "gattlink/types.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gattlink/handle.hpp"

namespace gattlink {
namespace {

// `id` and `address` hold the same text here; the rows with ids X to W in the device test are the
// ones that tell the two members apart.
BleDevice heart_rate_sensor() {
    return {.id = "AA:BB:CC:DD:EE:01",
            .name = "Pulse",
            .rssi = -61,
            .address = "AA:BB:CC:DD:EE:01",
            .connected = true};
}

// Only read and notify are set. The other flags keep their defaults and still have to appear in
// the JSON as false, and the absent value as null.
BleService battery_service() {
    return {.uuid = "0000180f-0000-1000-8000-00805f9b34fb",
            .is_primary = true,
            .characteristics = {{.uuid = "00002a19-0000-1000-8000-00805f9b34fb",
                                 .properties = {.read = true, .notify = true},
                                 .value = std::nullopt}}};
}

// The signal strengths reach from 127 down to -32768, the lowest 16-bit value, so the number has
// to be written whole and with its sign, not cut to the range of a byte.
TEST(DeviceJson, WritesEveryMemberInOrder) {
    const struct {
        BleDevice device;
        std::string json;
    } cases[] = {
        {heart_rate_sensor(),
         R"({"id":"AA:BB:CC:DD:EE:01","name":"Pulse","rssi":-61,"address":"AA:BB:CC:DD:EE:01","connected":true})"},
        // No local name and no signal strength known: the empty name and -128, never null or left out.
        {{.id = "X", .name = "", .rssi = -128, .address = "00:00:00:00:00:00", .connected = false},
         R"({"id":"X","name":"","rssi":-128,"address":"00:00:00:00:00:00","connected":false})"},
        {{.id = "Y", .name = "n", .rssi = 0, .address = "", .connected = false},
         R"({"id":"Y","name":"n","rssi":0,"address":"","connected":false})"},
        {{.id = "Z", .name = "n", .rssi = 127, .address = "", .connected = false},
         R"({"id":"Z","name":"n","rssi":127,"address":"","connected":false})"},
        {{.id = "W", .name = "n", .rssi = -32768, .address = "", .connected = false},
         R"({"id":"W","name":"n","rssi":-32768,"address":"","connected":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(c.device), c.json);
}

// The whole string is compared, so moving, renaming or leaving out a member fails here even if the
// JSON stays valid.
TEST(ServiceJson, NestsCharacteristicsWithPropertiesAndNullValue) {
    EXPECT_EQ(to_json(battery_service()),
              R"({"uuid":"0000180f-0000-1000-8000-00805f9b34fb","is_primary":true,"characteristics":[)"
              R"({"uuid":"00002a19-0000-1000-8000-00805f9b34fb","properties":{"read":true,"write":false,)"
              R"("write_without_response":false,"notify":true,"indicate":false},"value":null}]})");
}

TEST(ServiceJson, WritesNoCharacteristicsAsEmptyList) {
    EXPECT_EQ(to_json(BleService{.uuid = "u", .is_primary = false, .characteristics = {}}),
              R"({"uuid":"u","is_primary":false,"characteristics":[]})");
}

// The flags are the reverse of the battery service's: each one true there is false here and the
// other way round, so between them the two tests see every flag in both states. The value is hex
// text and is written unchanged as a string.
TEST(CharacteristicJson, WritesPresentValueAsText) {
    const BleCharacteristic characteristic{.uuid = "c",
                                           .properties = {.read = false,
                                                          .write = true,
                                                          .write_without_response = true,
                                                          .notify = false,
                                                          .indicate = true},
                                           .value = "01abff"};
    EXPECT_EQ(to_json(characteristic),
              R"({"uuid":"c","properties":{"read":false,"write":true,"write_without_response":true,)"
              R"("notify":false,"indicate":true},"value":"01abff"})");
}

// A flag is free text and is escaped like any other string, as the row with a quote in it shows.
// The MTU 65535 is the top of the unsigned 16-bit range and must not come out negative.
TEST(DescriptorAndLinkJson, WriteFlagsAsTextListsAndAnUnknownMtuAsNull) {
    const struct {
        std::string json;
        std::string expected;
    } cases[] = {
        {to_json(BleDescriptor{.uuid = "d", .flags = {}}), R"({"uuid":"d","flags":[]})"},
        {to_json(BleDescriptor{.uuid = "d", .flags = {"read", "encrypt-read"}}),
         R"({"uuid":"d","flags":["read","encrypt-read"]})"},
        {to_json(BleDescriptor{.uuid = "d", .flags = {"a\"b"}}), R"({"uuid":"d","flags":["a\"b"]})"},
        {to_json(std::vector<BleDescriptor>{{"a", {"read"}}, {"b", {}}}),
         R"([{"uuid":"a","flags":["read"]},{"uuid":"b","flags":[]}])"},
        {to_json(std::vector<BleDescriptor>{}), "[]"},
        {to_json(BleLinkInfo{.mtu = 247}), R"({"mtu":247})"},
        {to_json(BleLinkInfo{.mtu = 65535}), R"({"mtu":65535})"},
        {to_json(BleLinkInfo{}), R"({"mtu":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(ListJson, WritesArraysWithoutSpaces) {
    EXPECT_EQ(to_json(std::vector<BleDevice>{}), "[]");
    EXPECT_EQ(to_json(std::vector<BleService>{}), "[]");
    const std::vector<BleService> services{{.uuid = "a", .is_primary = true, .characteristics = {}},
                                           {.uuid = "b", .is_primary = false, .characteristics = {}}};
    EXPECT_EQ(to_json(services), R"([{"uuid":"a","is_primary":true,"characteristics":[]},)"
                                 R"({"uuid":"b","is_primary":false,"characteristics":[]}])");
    // The same device twice: the list writes what it is given and drops no duplicates.
    const std::vector<BleDevice> devices{heart_rate_sensor(), heart_rate_sensor()};
    const std::string one = to_json(heart_rate_sensor());
    // A list is its elements' own texts joined by commas, so the expected text is built from the
    // single device's.
    EXPECT_EQ(to_json(devices), "[" + one + "," + one + "]");
}

// Each row pairs an event with its full text. An absent optional is written as null and not left
// out: a pairing request always has both `passkey` and `pin_code`, whichever of them is set. The
// passkey is text, so "004213" keeps its leading zeros, while the handle 0xffff is a number and
// becomes 65535.
TEST(EventJson, WritesTypeFirstThenTheVariantMembers) {
    // Events nest a device or service exactly as it is written alone, so these texts are spliced
    // into the expected strings instead of being spelled out again.
    const std::string device = to_json(heart_rate_sensor());
    const std::string service = to_json(battery_service());
    const struct {
        BleEvent event;
        std::string json;
    } cases[] = {
        {events::ScanStarted{}, R"({"type":"scan_started"})"},
        {events::ScanStopped{}, R"({"type":"scan_stopped"})"},
        {events::DeviceFound{heart_rate_sensor()}, R"({"type":"device_found","device":)" + device + "}"},
        {events::DeviceUpdated{heart_rate_sensor()}, R"({"type":"device_updated","device":)" + device + "}"},
        {events::DeviceConnected{"d1"}, R"({"type":"device_connected","id":"d1"})"},
        {events::DeviceDisconnected{"d1"}, R"({"type":"device_disconnected","id":"d1"})"},
        {events::ServicesDiscovered{"d1", {battery_service()}},
         R"({"type":"services_discovered","device_id":"d1","services":[)" + service + "]}"},
        {events::ServicesDiscovered{"d1", {}},
         R"({"type":"services_discovered","device_id":"d1","services":[]})"},
        {events::CharacteristicRead{"d1", "c1", "00ff"},
         R"({"type":"characteristic_read","device_id":"d1","char_uuid":"c1","value":"00ff"})"},
        {events::CharacteristicRead{"d1", "c1", ""},
         R"({"type":"characteristic_read","device_id":"d1","char_uuid":"c1","value":""})"},
        {events::CharacteristicWritten{"d1", "c1"},
         R"({"type":"characteristic_written","device_id":"d1","char_uuid":"c1"})"},
        {events::CharacteristicNotify{"d1", "c1", "0a"},
         R"({"type":"characteristic_notify","device_id":"d1","char_uuid":"c1","value":"0a"})"},
        // The instance it came from stays out of its JSON, which is as it has always been.
        {events::CharacteristicNotify{"d1", "c1", "0a", 0x0003},
         R"({"type":"characteristic_notify","device_id":"d1","char_uuid":"c1","value":"0a"})"},
        {events::AttributeNotify{"d1", 0xffff, "c1", "0a"},
         R"({"type":"attribute_notify","device_id":"d1","handle":65535,"char_uuid":"c1","value":"0a"})"},
        {events::Error{"Not connected"}, R"({"type":"error","message":"Not connected"})"},
        {events::AdapterStateChanged{
             {"off",
              {{"hci0", "Desk", "00:1A:7D:DA:71:13", false}, {"hci1", "Dongle", "5C:F3:70:00:00:01", true}},
              "hci0"}},
         R"({"type":"adapter_state","state":"off","adapters":[{"id":"hci0","alias":"Desk","address":"00:1A:7D:DA:71:13","powered":false},)"
         R"({"id":"hci1","alias":"Dongle","address":"5C:F3:70:00:00:01","powered":true}],"selected":"hci0"})"},
        {events::AdapterStateChanged{{"no_service", {}, std::nullopt}},
         R"({"type":"adapter_state","state":"no_service","adapters":[],"selected":null})"},
        {events::ConnectionLost{"d1", "Pulse \"2\""},
         R"({"type":"connection_lost","id":"d1","name":"Pulse \"2\""})"},
        {events::PairingRequest{7, "d1", "confirm", "004213", std::nullopt},
         R"({"type":"pairing_request","request":7,"id":"d1","prompt":"confirm","passkey":"004213","pin_code":null})"},
        {events::PairingRequest{8, "d1", "display_pin_code", std::nullopt, "0000"},
         R"({"type":"pairing_request","request":8,"id":"d1","prompt":"display_pin_code","passkey":null,"pin_code":"0000"})"},
        {events::PairingEnded{7}, R"({"type":"pairing_ended","request":7})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(c.event), c.json);
}

// Handles are decimal numbers here, so 0x0010 is written as 16. The second service covers the
// smallest range, where its first and last handle are the same and it has no characteristics.
TEST(AttributeTreeJson, NamesEveryHandle) {
    // The values go by position. The five flags are read, write, write_without_response, notify
    // and indicate, so {true, false, true, false, true} sets the first, third and last.
    const std::vector<BleAttributeService> tree = {
        {"s1",
         false,
         0x0001,
         0xffff,
         {{0x0002,
           0x0003,
           "c1",
           {true, false, true, false, true},
           {{0x0004, "d1", {}}, {0x0005, "d2", {"read"}}}}}},
        {"s2", true, 0x0010, 0x0010, {}},
    };
    EXPECT_EQ(to_json(tree),
              R"([{"uuid":"s1","is_primary":false,"handle":1,"end_handle":65535,"characteristics":[)"
              R"({"handle":2,"value_handle":3,"uuid":"c1","properties":{"read":true,"write":false,)"
              R"("write_without_response":true,"notify":false,"indicate":true},"descriptors":[)"
              R"({"handle":4,"uuid":"d1","flags":[]},{"handle":5,"uuid":"d2","flags":["read"]}]}]},)"
              R"({"uuid":"s2","is_primary":true,"handle":16,"end_handle":16,"characteristics":[]}])");
}

// Writing and reading are not quite mirror images: handle_text gives "0x0000" for 0, but
// parse_handle refuses that text, since it takes no handle of zero.
TEST(HandleText, IsFourLowerCaseDigitsAndReadsBackFromAnyCase) {
    EXPECT_EQ(handle_text(0x000b), "0x000b");
    EXPECT_EQ(handle_text(0xABCD), "0xabcd");
    EXPECT_EQ(handle_text(0), "0x0000");
    // The prefix is required in either case, and fewer than four digits will do: "0XB" is 0x000b.
    // Refused are a bare prefix, a value above 0xffff, signs, spaces on either side and any
    // character that isn't a hex digit.
    const struct {
        std::string text;
        std::optional<std::uint16_t> handle;
    } cases[] = {
        {"0x000b", 0x000b},       {"0x0B", 0x000b},       {"0XB", 0x000b},           {"0xffff", 0xffff},
        {"0x0000", std::nullopt}, {"0x", std::nullopt},   {"0x10000", std::nullopt}, {"000b", std::nullopt},
        {"0x0g", std::nullopt},   {"0x+b", std::nullopt}, {"0x-1", std::nullopt},    {" 0x1", std::nullopt},
        {"0x1 ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_handle(c.text), c.handle) << c.text;
}

// The members are given by position: paired, bonded, trusted.
TEST(PairingStateJson, NamesEachFlag) {
    EXPECT_EQ(to_json(BlePairingState{true, true, false}),
              R"({"paired":true,"bonded":true,"trusted":false})");
}

// The same members in the same order as in the adapter_state event, so a reader of one can read
// the other. The selected adapter is given by its id.
TEST(AdapterStateJson, IsTheEventsMembersWithoutTheType) {
    EXPECT_EQ(
        to_json(BleAdapterState{"on", {{"hci0", "Desk", "00:1A:7D:DA:71:13", true}}, "hci0"}),
        R"({"state":"on","adapters":[{"id":"hci0","alias":"Desk","address":"00:1A:7D:DA:71:13","powered":true}],)"
        R"("selected":"hci0"})");
}

// append_json adds to the end and neither clears the buffer nor writes separators: the brackets
// and the comma come from the caller.
TEST(EventJson, AppendsToWhatTheBufferHolds) {
    std::string out = "[";
    append_json(out, BleEvent{events::ScanStarted{}});
    out += ",";
    append_json(out, BleEvent{events::Error{"x"}});
    out += "]";
    EXPECT_EQ(out, R"([{"type":"scan_started"},{"type":"error","message":"x"}])");
}

// `text` is the raw string and `json` its written form, the surrounding quotes included.
struct EscapeCase {
    std::string text;
    std::string json;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for both tests that loop over it.
const std::vector<EscapeCase>& escape_cases() {
    static const std::vector<EscapeCase> cases = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x07\x0b\x0e\x1a\x1f", R"("\u0001\u0007\u000b\u000e\u001a\u001f")"},
        {" ", R"(" ")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {"Пульс", "\"Пульс\""},
        {"心拍計 ❤️ 𝄞", "\"心拍計 ❤️ 𝄞\""},
        {"\u2028\u2029", "\"\u2028\u2029\""},
        {"end\\", R"("end\\")"},
        {"\"", R"("\"")"},
        {"a\nb\"c\\d\x1f"
         "e",
         R"("a\nb\"c\\d\u001fe")"},
        // Longer texts are scanned in steps of eight bytes: escapes at and around the step edges.
        {"abcdefg\nhijklmno\"", R"("abcdefg\nhijklmno\"")"},
        {"abcdefgh\\ijklmnopq\x1f", R"("abcdefgh\\ijklmnopq\u001f")"},
        {"\t0123456789abcdef0123456789abcdef", R"("\t0123456789abcdef0123456789abcdef")"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\x7f\x7f\x20!~~~~~~~\x1b",
         "\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\x7f\x7f\x20!~~~~~~~\\u001b\""},
    };
    return cases;
}

// The text travels in an Error event, so what is tested is the escaping inside a complete object.
TEST(TextJson, EscapesOnlyQuoteReverseSolidusAndControlCharacters) {
    for (const auto& c : escape_cases()) {
        EXPECT_EQ(to_json(BleEvent{events::Error{c.text}}), R"({"type":"error","message":)" + c.json + "}")
            << c.json;
    }
}

// An independent parser is the judge here, so a mistake made both in the writer and in the
// expected texts above would still be noticed. It also takes the other way in, through a device
// instead of an event.
TEST(TextJson, ParsesBackToTheSameText) {
    for (const auto& c : escape_cases()) {
        const BleDevice device{
            .id = c.text, .name = c.text, .rssi = -1, .address = c.text, .connected = false};
        // nlohmann throws on text that isn't valid JSON, which fails the test as well.
        const auto parsed = nlohmann::json::parse(to_json(device));
        EXPECT_EQ(parsed.at("id").get<std::string>(), c.text) << c.json;
        EXPECT_EQ(parsed.at("name").get<std::string>(), c.text) << c.json;
    }
}

// The quote in the device id shows that an id is escaped too.
TEST(EventJson, ParsesBackWithTypeAsFirstMember) {
    const BleEvent event = events::ServicesDiscovered{"d\"1", {battery_service(), battery_service()}};
    // ordered_json keeps the members as they stand in the text. The plain json type sorts its
    // keys, so begin() would give "device_id" whatever was written first.
    const auto parsed = nlohmann::ordered_json::parse(to_json(event));
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed.begin().key(), "type");
    EXPECT_EQ(parsed.at("type"), "services_discovered");
    EXPECT_EQ(parsed.at("device_id"), "d\"1");
    // An ASSERT, because the index below is not checked on a const array.
    ASSERT_EQ(parsed.at("services").size(), 2u);
    EXPECT_TRUE(parsed.at("services")[1].at("characteristics")[0].at("value").is_null());
}

}  // namespace
}  // namespace gattlink
