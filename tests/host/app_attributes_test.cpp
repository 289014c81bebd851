// Characteristics and descriptors that share a UUID behind the host's dispatch, over the simulated
// central: the UUID commands take the first instance in handle order, the attribute commands each
// instance by its handle, and a subscription by handle notifies as attribute_notify.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app_harness.hpp"
#include "app_state.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/sim.hpp"
#include "startup.hpp"

namespace tessaly {
namespace {

using host::testing::Answer;
namespace central = gattlink::central;
namespace sim = gattlink::sim;
using gattlink::Uuid;

using Shell = tessaly_test::AppShell;
// The returned shell already has its forwarder running, so events reach the page without a setup
// call. A test that wants to drive a device itself must keep its own shared pointer to the central
// before passing it here.
Shell make_shell(std::shared_ptr<central::Central> central) {
    return tessaly_test::make_app_shell(std::move(central));
}

// Posts the command to the page "main" and blocks until it is answered. A count other than one is
// recorded as a failure but does not stop the test: with no answer the caller gets a default
// Answer, with several the first one.
Answer call(const Shell& shell, std::string_view command,
            const nlohmann::json& args = nlohmann::json::object()) {
    auto answers =
        host::testing::post(*shell.app, "main", nlohmann::json{{"cmd", command}, {"args", args}}.dump())
            ->wait();
    EXPECT_EQ(answers.size(), 1u) << command;
    return answers.empty() ? Answer{} : answers.front();
}

// Listed, connected and discovered.
void open(const Shell& shell, const std::string& device) {
    // The order matters: the device has to be listed before connect_device can find it by id, and
    // connected before its services are discovered. The later commands of a test look up
    // characteristics in what the last step found.
    for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"init_ble", nlohmann::json::object()},
             {"start_scan", nlohmann::json::object()},
             {"get_devices", nlohmann::json::object()},
             {"connect_device", {{"id", device}}},
             {"discover_services", {{"id", device}}},
         }) {
        const auto answer = call(shell, command, args);
        // ASSERT returns from this helper only. After a failed step the test that called it goes
        // on, and its own checks then fail as well.
        ASSERT_TRUE(answer.ok) << command << ": " << answer.text;
    }
}

// Takes the characters as raw bytes, so hex("A") is 41. The expected values can thus be written as
// the text the simulated device holds.
std::string hex(std::string_view text) {
    return gattlink::bytes_to_hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An answer's text is JSON, so a string result carries its quotes: quoted(hex("A")) is the four
// characters "41" with the quotes counted.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump();
}

// Owned strings, since open() takes a std::string and the JSON arguments and expected texts are
// built from them.
const std::string kWorkbench(sim::demo::kWorkbench);
const std::string kShared(sim::demo::kShared);
const std::string kChannel(sim::demo::kChannel);

// The demo's Workbench holds its vendor characteristic in a primary service ("A") and in a secondary
// one ("B"). Its first instance is the primary service's, and the UUID commands answer for it.
TEST(AppAttributes, AUuidThatTwoServicesHoldReadsItsFirstInstance) {
    const Shell shell = make_shell(sim::make_demo_central());
    open(shell, kWorkbench);
    const nlohmann::json shared{{"deviceId", kWorkbench}, {"charUuid", kShared}};
    EXPECT_EQ(call(shell, "read_characteristic", shared), host::testing::ok(quoted(hex("A"))));
    // The same UUID in capitals must name the same characteristic, so the lookup has to compare
    // parsed UUIDs or ignore case rather than match the text as given.
    const nlohmann::json upper{{"deviceId", kWorkbench},
                               {"charUuid", "A7C1FF01-2F3E-4B5A-8C6D-7E8F90A1B2C3"}};
    EXPECT_EQ(call(shell, "read_characteristic", upper), host::testing::ok(quoted(hex("A"))));
    // Discovery answers both instances, as ever, in UUID order.
    const auto services =
        nlohmann::ordered_json::parse(call(shell, "discover_services", {{"id", kWorkbench}}).text);
    // ASSERT rather than EXPECT, because the next check indexes the second service.
    ASSERT_EQ(services.size(), 2u);
    // Parsing into ordered_json keeps the keys as they came, so dump() gives back the answer's own
    // key order and the comparison covers it. A plain json object would sort the keys and hide a
    // change of order.
    EXPECT_EQ(services[1].dump(),
              R"({"uuid":"a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3","is_primary":false,"characteristics":[)"
              R"({"uuid":"a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3","properties":{"read":true,"write":false,)"
              R"("write_without_response":false,"notify":false,"indicate":false},"value":null}]})");
}

TEST(AppAttributes, DiscoverAttributesAnswersTheTreeInHandleOrderWithEveryHandle) {
    const Shell shell = make_shell(sim::make_demo_central());
    open(shell, kWorkbench);
    const auto answer = call(shell, "discover_attributes", {{"id", kWorkbench}});
    ASSERT_TRUE(answer.ok) << answer.text;
    // Kept in ordered_json for the same reason: the dumps below compare the order of the keys as
    // well as their values.
    const auto tree = nlohmann::ordered_json::parse(answer.text);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0]["uuid"], sim::demo::kWorkbenchServiceA);
    EXPECT_EQ(tree[0]["handle"], 0x0001);
    // The last handle of the range counts as part of the service. 0x001e is 30, and the second
    // service starts at 31, so the two ranges meet without a gap or an overlap.
    EXPECT_EQ(tree[0]["end_handle"], 0x001e);
    // Collected in the order of the answer and not sorted, so the comparison below also checks
    // that the characteristics come in rising handle order.
    std::vector<int> value_handles;
    for (const auto& characteristic : tree[0]["characteristics"])
        value_handles.push_back(characteristic["value_handle"]);
    // The two instances that share the channel UUID are the ones at 0x12 and 0x16, the sixth and
    // seventh entries.
    EXPECT_EQ(value_handles, (std::vector<int>{0x03, 0x05, 0x08, 0x0a, 0x0d, 0x12, 0x16, 0x1a}));
    // Index 6 is the entry with value handle 0x16, which is 22. Its declaration sits one before it
    // at 21 and its descriptors follow at 23 and 24. Handles are answered as decimal numbers, not
    // as hex text.
    EXPECT_EQ(
        tree[0]["characteristics"][6].dump(),
        R"({"handle":21,"value_handle":22,"uuid":"a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3",)"
        R"("properties":{"read":true,"write":false,"write_without_response":false,"notify":true,"indicate":false},)"
        R"("descriptors":[{"handle":23,"uuid":"00002902-0000-1000-8000-00805f9b34fb","flags":["read","write"]},)"
        R"({"handle":24,"uuid":"00002901-0000-1000-8000-00805f9b34fb","flags":["read"]}]})");
    // The secondary service is compared whole: declaration 32 and value 33 lie inside its range of
    // 31 to 33, and a characteristic without descriptors still carries an empty list instead of
    // leaving the key out.
    EXPECT_EQ(
        tree[1].dump(),
        R"({"uuid":"a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3","is_primary":false,"handle":31,"end_handle":33,)"
        R"("characteristics":[{"handle":32,"value_handle":33,"uuid":"a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3",)"
        R"("properties":{"read":true,"write":false,"write_without_response":false,"notify":false,"indicate":false},)"
        R"("descriptors":[]}]})");
}

TEST(AppAttributes, EachInstanceAnswersAtItsOwnHandle) {
    const Shell shell = make_shell(sim::make_demo_central());
    open(shell, kWorkbench);
    // Adds the device and the handle to whatever else a step passes, such as a value or a type.
    // The handle is a plain int so that steps can also send 0 and 70000, which lie outside the
    // 16-bit range a handle may have.
    auto at = [](int handle, nlohmann::json more = nlohmann::json::object()) {
        more["deviceId"] = kWorkbench;
        more["handle"] = handle;
        return more;
    };
    const nlohmann::json channel{{"deviceId", kWorkbench}, {"charUuid", kChannel}};
    // The steps share one shell and run from top to bottom, so their order is part of the test: a
    // read that follows a write at 0x0005 or 0x0008 expects the value just written. A new step
    // that writes must not come between such a pair.
    const struct {
        std::string command;
        nlohmann::json args;
        Answer answer;
    } steps[] = {
        // One UUID in two services, and twice in one service: each handle its own value.
        {"read_attribute", at(0x0003), host::testing::ok(quoted(hex("A")))},
        {"read_attribute", at(0x0021), host::testing::ok(quoted(hex("B")))},
        {"read_attribute", at(0x0012), host::testing::ok(R"("10")")},
        {"read_attribute", at(0x0016), host::testing::ok(R"("20")")},
        // A declaration's handle names its characteristic too.
        {"read_attribute", at(0x0015), host::testing::ok(R"("20")")},
        // Two descriptors of one UUID, each at its handle; the aggregate names them by handle.
        {"read_descriptor_at", at(0x0014), host::testing::ok(quoted(hex("Channel 1")))},
        {"read_descriptor_at", at(0x0018), host::testing::ok(quoted(hex("Channel 2")))},
        {"read_descriptor_at", at(0x001c), host::testing::ok(R"("0eff2f27010100")")},
        {"read_descriptor_at", at(0x001d), host::testing::ok(R"("06ffad27010200")")},
        {"read_descriptor_at", at(0x001e), host::testing::ok(R"("1c001d00")")},
        // Writes reach the instance named, with the type asked for or the properties' choice.
        {"write_attribute", at(0x0005, {{"value", "0a0b"}}), host::testing::ok("null")},
        {"read_attribute", at(0x0005), host::testing::ok(R"("0a0b")")},
        {"write_attribute", at(0x0005, {{"value", "0c"}, {"type", nullptr}}), host::testing::ok("null")},
        {"write_attribute", at(0x0008, {{"value", "0d"}, {"type", "request"}}), host::testing::ok("null")},
        {"read_attribute", at(0x0008), host::testing::ok(R"("0d")")},
        {"write_attribute", at(0x0005, {{"value", "0e"}, {"type", "command"}}),
         host::testing::error("Failed to write: The operation is not supported: write without response")},
        // The UUID commands take the first instance.
        {"read_characteristic", channel, host::testing::ok(R"("10")")},
        {"read_descriptor",
         {{"deviceId", kWorkbench}, {"charUuid", kChannel}, {"descriptorUuid", "2901"}},
         host::testing::error("Invalid UUID: invalid length: expected length 32 for simple format, found 4")},
        {"read_descriptor",
         {{"deviceId", kWorkbench},
          {"charUuid", kChannel},
          {"descriptorUuid", "00002901-0000-1000-8000-00805f9b34fb"}},
         host::testing::ok(quoted(hex("Channel 1")))},
        {"get_descriptors", channel,
         host::testing::ok(R"([{"uuid":"00002902-0000-1000-8000-00805f9b34fb","flags":["read","write"]},)"
                           R"({"uuid":"00002901-0000-1000-8000-00805f9b34fb","flags":["read"]}])")},
        {"write_characteristic_with",
         {{"deviceId", kWorkbench}, {"charUuid", kShared}, {"value", "01"}, {"type", "request"}},
         host::testing::error("Failed to write: The operation is not supported: write")},
        // What names nothing.
        {"read_attribute", at(0x0063), host::testing::error("Characteristic not found: 0x0063")},
        {"read_attribute", at(0x0014), host::testing::error("Characteristic not found: 0x0014")},
        {"subscribe_attribute", at(0x0001), host::testing::error("Characteristic not found: 0x0001")},
        {"read_descriptor_at", at(0x0012), host::testing::error("Descriptor not found: 0x0012")},
        {"read_attribute",
         {{"deviceId", "nobody"}, {"handle", 3}},
         host::testing::error("Device not found: nobody")},
        {"write_attribute", at(0x0005, {{"value", "abc"}}),
         host::testing::error("Hex string must have even length")},
        {"write_attribute", at(0x0005, {{"value", "01"}, {"type", "reliable"}}),
         host::testing::error(R"(type must be "request" or "command")")},
        {"write_attribute", at(0x0005, {{"value", "01"}, {"type", 1}}),
         host::testing::error(
             "invalid args `type` for command `write_attribute`: invalid type: number `1`, expected a "
             "string")},
        {"write_attribute", at(0x0005),
         host::testing::error("invalid args `value` for command `write_attribute`: command write_attribute "
                              "missing required key value")},
        {"read_attribute",
         {{"deviceId", kWorkbench}},
         host::testing::error("invalid args `handle` for command `read_attribute`: command read_attribute "
                              "missing required key handle")},
        {"read_attribute",
         {{"deviceId", kWorkbench}, {"handle", "0x0003"}},
         host::testing::error(
             "invalid args `handle` for command `read_attribute`: invalid type: string \"0x0003\", "
             "expected an unsigned integer")},
        {"read_attribute", at(0),
         host::testing::error(
             "invalid args `handle` for command `read_attribute`: invalid value: number `0`, expected "
             "a handle from 1 to 65535")},
        {"unsubscribe_attribute", at(70000),
         host::testing::error(
             "invalid args `handle` for command `unsubscribe_attribute`: invalid value: number "
             "`70000`, expected a handle from 1 to 65535")},
        {"read_descriptor_at",
         {{"handle", 3}},
         host::testing::error(
             "invalid args `deviceId` for command `read_descriptor_at`: command read_descriptor_at "
             "missing required key deviceId")},
        {"discover_attributes", {{"id", "nobody"}}, host::testing::error("Device not found: nobody")},
    };
    // The lookups are kept apart by kind. 0x0015 is a declaration and reads the value at 0x0016,
    // but 0x0014 is a descriptor and read_attribute does not find it, just as read_descriptor_at
    // does not find the characteristic at 0x0012. 0x0063 is 99, beyond the last handle 33.
    for (const auto& step : steps) {
        // Names the step in a failure message, since the check below is the same line for the
        // whole table.
        SCOPED_TRACE(step.command + " " + step.args.dump());
        // EXPECT lets the remaining steps run after a mismatch. A failed write can therefore make
        // the read after it fail too; look at the first failure.
        EXPECT_EQ(call(shell, step.command, step.args), step.answer);
    }
}

// Two services holding one notifying characteristic UUID: the first instance at 0x0003, the second
// at 0x0007.
constexpr const char* kTwinsId = "D7:00:00:00:00:01";
// from_u16 widens the short number into a full 128-bit UUID. The commands are given the long text
// from to_string(), as they do not accept the four-digit form.
const Uuid kLevel = Uuid::from_u16(0x2A19);

// Counting one handle each for service, declaration, value and descriptor gives 1, 2, 3, 4 and
// then 5, 6, 7, 8, which puts the values at 3 and 7. Adding or removing a descriptor here moves
// the second instance, and the handles written into the test below must follow.
sim::PeripheralBuilder two_batteries() {
    sim::PeripheralBuilder builder(kTwinsId);
    // 0x2902 is the standard client configuration descriptor, through which a client turns
    // notifications on, so it is both readable and writable.
    const std::vector<sim::DescriptorSpec> configuration{{Uuid::from_u16(0x2902), {}, {"read", "write"}}};
    builder.name("Two batteries")
        .service(Uuid::from_u16(0x180F))
        .characteristic(kLevel, central::property::kRead | central::property::kNotify, {0x50}, configuration)
        .service(Uuid::from_u16(0x180F))
        .characteristic(kLevel, central::property::kRead | central::property::kNotify, {0x51}, configuration);
    return builder;
}

// Each notification is one event: characteristic_notify, byte for byte as ever, for what was
// subscribed by UUID; attribute_notify with the handle for what was subscribed by handle.
TEST(AppAttributes, ASubscriptionByHandleNotifiesAsAttributeNotifyAndOneByUuidAsCharacteristicNotify) {
    // The test keeps the central and the device, because it has to send notifications from the
    // device's side while the shell works on the same objects.
    auto central = std::make_shared<sim::SimCentral>();
    auto device = central->add(two_batteries());
    const Shell shell = make_shell(central);
    open(shell, kTwinsId);
    // Listening comes before the first notification, so that none is emitted without a listener.
    // The handler number 3 comes back as the [3] at the head of each expected emission.
    ASSERT_EQ(call(shell, "plugin:event|listen", {{"event", "ble-event"}, {"handler", 3}}),
              host::testing::ok("3"));
    const std::string level = kLevel.to_string();
    const nlohmann::json by_uuid{{"deviceId", kTwinsId}, {"charUuid", level}};
    auto at = [](int handle) { return nlohmann::json{{"deviceId", kTwinsId}, {"handle", handle}}; };
    // Builds the whole emission as text, so key order and spacing are checked too. The value is
    // passed as hex: the byte 0x01 is expected as "01".
    const auto by_uuid_event = [&](const std::string& value) {
        return R"([[3],{"type":"characteristic_notify","device_id":")" + std::string(kTwinsId) +
               R"(","char_uuid":")" + level + R"(","value":")" + value + R"("}])";
    };
    // The handle is written as a bare decimal number between the device and the UUID; this extra
    // key and the type are what set it apart from the event for a subscription by UUID.
    const auto by_handle_event = [&](int handle, const std::string& value) {
        return R"([[3],{"type":"attribute_notify","device_id":")" + std::string(kTwinsId) + R"(","handle":)" +
               std::to_string(handle) + R"(,"char_uuid":")" + level + R"(","value":")" + value + R"("}])";
    };
    // Each event is waited for before the next step: a notification is told as its characteristic
    // is subscribed when the forwarder passes it on.
    std::vector<std::string> expected;
    const auto notify = [&](std::uint16_t handle, std::uint8_t value, std::optional<std::string> event) {
        // The device reports whether anyone was subscribed at that handle, which must agree with
        // whether an event is expected. This catches a subscription left behind on the device even
        // where the page would show nothing.
        EXPECT_EQ(device->notify_subscribers_at(handle, {value}), event.has_value()) << handle;
        // Nothing can be waited for when no event is due. That none came shows in a later call,
        // where a stray event would take the place of the expected one.
        if (!event) return;
        expected.push_back(*event);
        // Compares everything emitted so far, not just the newest event, so a lost, doubled or
        // swapped event shows at once.
        EXPECT_EQ(shell.page->wait_for(expected.size()), expected);
    };

    ASSERT_EQ(call(shell, "subscribe_characteristic", by_uuid), host::testing::ok("null"));
    // By UUID only the first instance in handle order is subscribed; its twin at 0x0007 stays off
    // although it has the same UUID.
    EXPECT_TRUE(device->subscribed_at(0x0003));
    EXPECT_FALSE(device->subscribed_at(0x0007));
    ASSERT_EQ(call(shell, "subscribe_attribute", at(0x0007)), host::testing::ok("null"));
    // The two instances are notified in turn, to show that subscribing the second by handle did
    // not change how the first one is told.
    notify(0x0003, 0x01, by_uuid_event("01"));
    notify(0x0007, 0x02, by_handle_event(7, "02"));
    notify(0x0003, 0x03, by_uuid_event("03"));
    // The first instance subscribed again by its handle: from now on its notifications say so, once.
    ASSERT_EQ(call(shell, "subscribe_attribute", at(0x0003)), host::testing::ok("null"));
    // The same instance as before, now told by handle. The later subscription decides the form and
    // replaces the earlier one; it does not add a second event.
    notify(0x0003, 0x04, by_handle_event(3, "04"));
    ASSERT_EQ(call(shell, "unsubscribe_attribute", at(0x0003)), host::testing::ok("null"));
    // Unsubscribing by handle also ends what had begun as a subscription by UUID, so the device
    // finds no subscriber at this handle.
    notify(0x0003, 0x05, std::nullopt);
    // The twin must still be subscribed: ending one instance may not end the other just because
    // they share a UUID.
    notify(0x0007, 0x06, by_handle_event(7, "06"));
    // Subscribed by UUID once more, it is told by UUID again.
    ASSERT_EQ(call(shell, "subscribe_characteristic", by_uuid), host::testing::ok("null"));
    notify(0x0003, 0x07, by_uuid_event("07"));
    ASSERT_EQ(call(shell, "unsubscribe_attribute", at(0x0007)), host::testing::ok("null"));
    notify(0x0007, 0x08, std::nullopt);
    // Every event is in its place: a notification told twice would shift the ones after it.
    notify(0x0003, 0x09, by_uuid_event("09"));

    // The device's profile keeps each notification with the instance that sent it.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> kept;
    // Each kept notification is reduced to its handle and first byte. at(0) throws on an empty
    // value, which fails the test instead of reading past the end.
    for (const auto& notification : shell.notifications->for_device(kTwinsId))
        kept.emplace_back(notification.value_handle, notification.value.at(0));
    // Nine notifications were sent and seven are kept: 0x05 and 0x08 went out while their handle
    // had no subscriber. The form in which the page was told makes no difference to this log.
    EXPECT_EQ(kept, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                        {3, 0x01}, {7, 0x02}, {3, 0x03}, {3, 0x04}, {7, 0x06}, {3, 0x07}, {3, 0x09}}));
}

}  // namespace
}  // namespace tessaly
