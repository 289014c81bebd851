// BleManager: every characteristic and descriptor instance by its handle, the UUID operations' first
// instance in handle order, and which event a subscription's notifications become.
#include <gtest/gtest.h>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using central::WriteType;
using sim::Call;
using sim::PeripheralBuilder;

const std::string kId = "AA:BB:CC:DD:EE:01";

// Service B, declared first, holds the first instance of the shared UUID (value handle 0x0003),
// though service A sorts first by UUID; service A holds it twice more (0x0008, with its configuration
// at 0x0009, and 0x000b). The first instance has two descriptors with one UUID (0x0004, 0x0005).
PeripheralBuilder instances() {
    // Leaves out write without response, so of the three instances only the last, at 0x000b,
    // offers both kinds of write.
    const std::uint8_t all = property::kRead | property::kWrite | property::kNotify;
    PeripheralBuilder builder(kId);
    builder.name("Instances")
        .service(kServiceB)
        .characteristic(kShared, all, {'B'}, {{u16(0x2901), {'o', 'n', 'e'}}, {u16(0x2901), {'t', 'w', 'o'}}})
        .service(kServiceA)
        .characteristic(kShared, all, {'A'}, {{u16(0x2902), {}, {"read", "write"}}})
        .characteristic(kShared, all | property::kWriteWithoutResponse, {'a'});
    return builder;
}

// Gives each test the three-instance peripheral and two ways to look at it: device shows what
// reached the peripheral's side, and next_json shows what the manager told its listeners.
class ManagerAttribute : public ManagerHarness {
  protected:
    void SetUp() override { device = add_ready(instances()); }

    // Adds up the peripheral's counters for the five attribute calls. Call::Services is not among
    // them, so a search of the tree does not show in this sum.
    std::size_t exchanges() {
        std::size_t count = 0;
        for (const Call call :
             {Call::Read, Call::Write, Call::Subscribe, Call::Unsubscribe, Call::ReadDescriptor})
            count += device->faults().count(call);
        return count;
    }

    // Takes the event off the queue, so successive calls must follow the order in which the
    // notifications were sent.
    std::string next_json() { return json_of(next_event()); }

    std::shared_ptr<sim::SimPeripheral> device;
};

// The three instances share one UUID but hold different values, so a mix-up of handles shows at
// once in the value, the write record or the subscription state.
TEST_F(ManagerAttribute, EachInstanceIsReadWrittenAndSubscribedAtItsHandle) {
    // Values come back as lower-case hex: 'B' is 0x42, 'A' is 0x41 and 'a' is 0x61.
    EXPECT_EQ(manager->read_attribute(kId, 0x0003), "42");
    EXPECT_EQ(manager->read_attribute(kId, 0x0008), "41");
    EXPECT_EQ(manager->read_attribute(kId, 0x000b), "61");
    // The declaration's handle names the characteristic too.
    EXPECT_EQ(manager->read_attribute(kId, 0x000a), "61");
    // This instance lacks write without response, so a write with no type given must go out with
    // response.
    ASSERT_TRUE(manager->write_attribute(kId, 0x0008, "0707", std::nullopt));
    ASSERT_TRUE(manager->write_attribute(kId, 0x000b, "0a0a", WriteType::WithResponse));
    ASSERT_TRUE(manager->write_attribute(kId, 0x000b, "0b0b", std::nullopt));
    const auto writes = device->writes();
    // Stops the test here if a write is missing, since the checks below index the list.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0],
              (sim::WriteRecord{kShared, kServiceA, {0x07, 0x07}, WriteType::WithResponse, 0x0008}));
    EXPECT_EQ(writes[1],
              (sim::WriteRecord{kShared, kServiceA, {0x0a, 0x0a}, WriteType::WithResponse, 0x000b}));
    // Without a type the properties choose: without response wins.
    EXPECT_EQ(writes[2],
              (sim::WriteRecord{kShared, kServiceA, {0x0b, 0x0b}, WriteType::WithoutResponse, 0x000b}));
    // The writes to service A's instances have left the first instance, which has the same UUID,
    // with its initial value.
    EXPECT_EQ(device->value_at(0x0003), std::vector<std::uint8_t>{'B'});

    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0008));
    EXPECT_FALSE(device->subscribed_at(0x0003));
    EXPECT_TRUE(device->subscribed_at(0x0008));
    // The configuration descriptor is a 16-bit little-endian value whose lowest bit turns
    // notifications on, so 0x0001 reads as "0100" while the subscription lasts.
    EXPECT_EQ(manager->read_descriptor_at(kId, 0x0009), "0100");
    ASSERT_TRUE(manager->unsubscribe_attribute(kId, 0x0008));
    EXPECT_FALSE(device->subscribed_at(0x0008));

    // The two descriptors differ only in handle and value: "6f6e65" is the text "one" and "74776f"
    // is "two".
    EXPECT_EQ(manager->read_descriptor_at(kId, 0x0004), "6f6e65");
    EXPECT_EQ(manager->read_descriptor_at(kId, 0x0005), "74776f");
}

// Whichever instance comes first in handle order answers for the UUID, in every UUID operation.
TEST_F(ManagerAttribute, TheUuidOperationsReachTheFirstInstanceInHandleOrder) {
    const std::string shared = kShared.to_string();
    EXPECT_EQ(manager->read_characteristic(kId, shared), "42");
    ASSERT_TRUE(manager->write_characteristic(kId, shared, "01"));
    ASSERT_TRUE(manager->write_characteristic_with(kId, shared, "02", WriteType::WithResponse));
    // Covers both writes above, the one that leaves the type to the properties and the one that
    // names it.
    for (const auto& write : device->writes()) EXPECT_EQ(write.value_handle, 0x0003);
    ASSERT_TRUE(manager->subscribe_characteristic(kId, shared));
    EXPECT_TRUE(device->subscribed_at(0x0003));
    // A second subscription under the same UUID, made by handle, shows below that unsubscribing by
    // UUID ends only the first instance's.
    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0008));
    ASSERT_TRUE(manager->unsubscribe_characteristic(kId, shared));
    EXPECT_FALSE(device->subscribed_at(0x0003));
    EXPECT_TRUE(device->subscribed_at(0x0008));
    // Both descriptors are listed although their UUIDs are equal. This form carries no handles, so
    // its two entries look the same.
    EXPECT_EQ(to_json(manager->get_descriptors(kId, shared).value()),
              R"([{"uuid":"00002901-0000-1000-8000-00805f9b34fb","flags":["read"]},)"
              R"({"uuid":"00002901-0000-1000-8000-00805f9b34fb","flags":["read"]}])");
    // Of its two descriptors with one UUID, the first in handle order.
    EXPECT_EQ(manager->read_descriptor(kId, shared, text(0x2901)), "6f6e65");
    // A descriptor 0x2902 does exist at 0x0009, but it belongs to service A's first instance. The
    // search by UUID stays within the characteristic at 0x0003 and does not go on to the next one.
    EXPECT_EQ(manager->read_descriptor(kId, shared, text(0x2902)).error(),
              (Error{ErrorKind::not_found, "Descriptor not found: " + text(0x2902)}));
}

TEST_F(ManagerAttribute, FailuresByHandleInOrderOfChecks) {
    // Each row pairs a call with its exact error. The device is checked before the handle, so the
    // unknown device is reported even where the handle is wrong too. Handles in these texts have
    // four lower-case digits, as in 0xffff.
    const struct {
        const char* label;
        std::function<Result<std::string>(BleManager&)> run;
        Error error;
    } cases[] = {
        {"read, unknown device first",
         [](auto& m) { return m.read_attribute("nobody", 0x0063); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"read, no such handle",
         [](auto& m) { return m.read_attribute(kId, 0x0063); },
         {ErrorKind::not_found, "Characteristic not found: 0x0063"}},
        {"read, a descriptor is no characteristic",
         [](auto& m) { return m.read_attribute(kId, 0x0004); },
         {ErrorKind::not_found, "Characteristic not found: 0x0004"}},
        {"read, a service is no characteristic",
         [](auto& m) { return m.read_attribute(kId, 0x0001); },
         {ErrorKind::not_found, "Characteristic not found: 0x0001"}},
        {"read, no handle at all",
         [](auto& m) { return m.read_attribute(kId, 0); },
         {ErrorKind::not_found, "Characteristic not found: 0x0000"}},
        {"descriptor, unknown device first",
         [](auto& m) { return m.read_descriptor_at("nobody", 0x0004); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"descriptor, a characteristic is no descriptor",
         [](auto& m) { return m.read_descriptor_at(kId, 0x0003); },
         {ErrorKind::not_found, "Descriptor not found: 0x0003"}},
        {"descriptor, beyond the last",
         [](auto& m) { return m.read_descriptor_at(kId, 0xffff); },
         {ErrorKind::not_found, "Descriptor not found: 0xffff"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.run(*manager).error(), test.error);
    }
    // A separate table because these calls return no value. The order continues here: device, then
    // handle, then the hex text, so "zz" is not reported while the handle is unknown, and "abc" is
    // reported once 0x0003 is found.
    const struct {
        const char* label;
        std::function<Result<void>(BleManager&)> run;
        Error error;
    } void_cases[] = {
        {"write, unknown device first",
         [](auto& m) { return m.write_attribute("nobody", 0x0063, "zz", std::nullopt); },
         {ErrorKind::not_found, "Device not found: nobody"}},
        {"write, no such handle before a bad value",
         [](auto& m) { return m.write_attribute(kId, 0x0063, "zz", std::nullopt); },
         {ErrorKind::not_found, "Characteristic not found: 0x0063"}},
        {"write, a bad value",
         [](auto& m) { return m.write_attribute(kId, 0x0003, "abc", std::nullopt); },
         {ErrorKind::invalid_argument, "Hex string must have even length"}},
        {"subscribe, no such handle",
         [](auto& m) { return m.subscribe_attribute(kId, 0x0063); },
         {ErrorKind::not_found, "Characteristic not found: 0x0063"}},
        {"unsubscribe, no such handle",
         [](auto& m) { return m.unsubscribe_attribute(kId, 0x0063); },
         {ErrorKind::not_found, "Characteristic not found: 0x0063"}},
    };
    for (const auto& test : void_cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.run(*manager).error(), test.error);
    }
    // Every refusal above was decided on the manager's side: no read, write or subscription
    // reached the peripheral.
    EXPECT_EQ(exchanges(), 0u);
    EXPECT_TRUE(no_event_queued());
    // The central's refusals carry the prefixes of the UUID operations.
    device->faults().fail_next(Call::Read, {ErrorKind::permission, "Permission denied"});
    // The error kind passes through unchanged; only the text gains a prefix.
    EXPECT_EQ(manager->read_attribute(kId, 0x0003).error(),
              (Error{ErrorKind::permission, "Failed to read: Permission denied"}));
    device->faults().fail_next(Call::Subscribe, {ErrorKind::in_progress, "In Progress"});
    EXPECT_EQ(manager->subscribe_attribute(kId, 0x0003).error(),
              (Error{ErrorKind::in_progress, "Failed to subscribe: In Progress"}));
}

TEST_F(ManagerAttribute, DiscoveryAnswersTheTreeInHandleOrderAndFillsTheCache) {
    // The fixture's device has two services, and the tree must list B before A because B's handles
    // are lower, although A sorts first by UUID.
    const auto tree = manager->discover_attributes(kId);
    ASSERT_TRUE(tree) << tree.error().text;
    // The two sets differ only in the third flag, write without response, which the instance at
    // 0x000b has in addition.
    const BleCharProperties all{true, true, false, true, false};
    const BleCharProperties all_without{true, true, true, true, false};
    // A service's two handles are its own and that of its last attribute, so B spans 0x0001 to
    // 0x0005 and A starts right after at 0x0006. A characteristic gives its declaration first and
    // then its value, one higher.
    const std::vector<BleAttributeService> expected = {
        {kServiceB.to_string(),
         true,
         0x0001,
         0x0005,
         {{0x0002,
           0x0003,
           kShared.to_string(),
           all,
           {{0x0004, text(0x2901), {"read"}}, {0x0005, text(0x2901), {"read"}}}}}},
        {kServiceA.to_string(),
         true,
         0x0006,
         0x000b,
         {{0x0007, 0x0008, kShared.to_string(), all, {{0x0009, text(0x2902), {"read", "write"}}}},
          {0x000a, 0x000b, kShared.to_string(), all_without, {}}}},
    };
    EXPECT_EQ(*tree, expected);
    // Every instance then answers from the cache: the peripheral is not asked for its tree again.
    const auto searches = device->faults().count(Call::Services);
    for (const std::uint16_t handle : {0x0003, 0x0008, 0x000b})
        EXPECT_TRUE(manager->read_attribute(kId, handle));
    EXPECT_TRUE(manager->read_descriptor_at(kId, 0x0005));
    // Compared with the count taken after discovery, because earlier searches are already in it.
    EXPECT_EQ(device->faults().count(Call::Services), searches);
}

TEST_F(ManagerAttribute, WithoutDiscoveryAHandleIsSearchedFor) {
    // A device of its own, for which the test calls no discovery. Its handles run: service 0x0001,
    // declaration 0x0002, value 0x0003, descriptor 0x0004, declaration 0x0005, value 0x0006.
    auto cached = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:02")
                                 .services_resolved()
                                 .connected()
                                 .service(kServiceA)
                                 .characteristic(kShared, property::kRead, {0x01}, {{u16(0x2901), {0x02}}})
                                 .characteristic(kShared, property::kRead, {0x03}));
    // Reads the second instance, which a lookup by UUID would not reach: the last line of this
    // test gets "01" from the first one.
    EXPECT_EQ(manager->read_attribute(cached->id(), 0x0006), "03");
    EXPECT_EQ(manager->read_descriptor_at(cached->id(), 0x0004), "02");
    EXPECT_EQ(manager->read_characteristic(cached->id(), kShared.to_string()), "01");
}

// Each notification is one event: attribute_notify for an instance subscribed by handle,
// characteristic_notify (its JSON as ever) for one subscribed by UUID or never subscribed.
TEST_F(ManagerAttribute, ANotificationIsToldAsItsInstanceWasSubscribed) {
    const std::string shared = kShared.to_string();
    // Builds the expected text with the same to_json that writes the event, so it checks the kind
    // and content of the event. The literal further down checks the format itself.
    const auto by_handle = [&](std::uint16_t handle, const std::string& value) {
        return to_json(BleEvent(events::AttributeNotify{kId, handle, shared, value}));
    };
    // Two instances of one UUID are subscribed in different ways at the same time, so the way has
    // to be remembered for each instance and not for the UUID.
    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0008));
    ASSERT_TRUE(manager->subscribe_characteristic(kId, shared));
    ASSERT_TRUE(device->notify_subscribers_at(0x0008, {0x01}));
    ASSERT_TRUE(device->notify_subscribers_at(0x0003, {0x02}));
    EXPECT_EQ(next_json(), by_handle(0x0008, "01"));
    EXPECT_EQ(next_json(), notify_json(kId, shared, "02"));
    // Its JSON form, member by member.
    ASSERT_TRUE(device->notify_subscribers_at(0x0008, {0x03}));
    // The handle is a plain JSON number, 8 for 0x0008, unlike the hex form used in error texts.
    EXPECT_EQ(next_json(), R"({"type":"attribute_notify","device_id":"AA:BB:CC:DD:EE:01","handle":8,)"
                           R"("char_uuid":"a7c1ff01-0000-4000-8000-0000000000ff","value":"03"})");

    // A subscription by handle that fails leaves the one by UUID as it was.
    device->faults().fail_next(Call::Subscribe, {ErrorKind::other, "Operation failed with ATT error: 0x0e"});
    // 0x0003 is still subscribed by UUID from above. The way it is told may change only once a
    // subscription succeeds, or the next notification would come as attribute_notify.
    EXPECT_FALSE(manager->subscribe_attribute(kId, 0x0003));
    ASSERT_TRUE(device->notify_subscribers_at(0x0003, {0x04}));
    EXPECT_EQ(next_json(), notify_json(kId, shared, "04"));
    // Subscribed by handle after all, then by UUID again.
    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0003));
    ASSERT_TRUE(device->notify_subscribers_at(0x0003, {0x05}));
    // The latest successful subscription decides, and it replaces the earlier way: one
    // notification gives one event, not one of each kind.
    EXPECT_EQ(next_json(), by_handle(0x0003, "05"));
    ASSERT_TRUE(manager->subscribe_characteristic(kId, shared));
    ASSERT_TRUE(device->notify_subscribers_at(0x0003, {0x06}));
    EXPECT_EQ(next_json(), notify_json(kId, shared, "06"));
    // What nobody subscribed to is told by UUID.
    device->notify(kShared, {0x07});
    EXPECT_EQ(next_json(), notify_json(kId, shared, "07"));
    // A notification told in both ways would have left an extra event here.
    EXPECT_TRUE(no_event_queued());
}

// A notification on its way when the subscription ends is told as the ones before it.
TEST_F(ManagerAttribute, AnUnsubscribeKeepsHowTheInstanceWasSubscribed) {
    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0003));
    ASSERT_TRUE(manager->unsubscribe_attribute(kId, 0x0003));
    // Makes sure the subscription has really ended at the peripheral, so that the notification
    // below stands for a late one.
    EXPECT_FALSE(device->subscribed_at(0x0003));
    device->notify(kShared, {0x01});
    EXPECT_EQ(next_json(),
              to_json(BleEvent(events::AttributeNotify{kId, 0x0003, kShared.to_string(), "01"})));
    // Runs the same sequence by UUID on the same instance. The new subscription replaces the
    // remembered handle form, and the unsubscribe again leaves the form as it is.
    ASSERT_TRUE(manager->subscribe_characteristic(kId, kShared.to_string()));
    ASSERT_TRUE(manager->unsubscribe_characteristic(kId, kShared.to_string()));
    device->notify(kShared, {0x02});
    EXPECT_EQ(next_json(), notify_json(kId, kShared.to_string(), "02"));
}

// A disconnect forgets how the device's characteristics were subscribed, with its forwarder.
TEST_F(ManagerAttribute, ADisconnectForgetsTheSubscriptionsByHandle) {
    // Only 0x0003 is subscribed by handle before the disconnect, so any trace of it would show in
    // that instance's first notification afterwards.
    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0003));
    ASSERT_TRUE(manager->disconnect(kId));
    ASSERT_TRUE(manager->connect(kId));
    ASSERT_TRUE(manager->discover_services(kId));
    // Subscribes a different instance after the reconnect, so that 0x0003 has no new subscription
    // that could decide how it is told.
    ASSERT_TRUE(manager->subscribe_attribute(kId, 0x0008));
    device->notify(kShared, {0x01});
    // Had the old entry survived, this would be an attribute_notify event with handle 3.
    EXPECT_EQ(next_json(), notify_json(kId, kShared.to_string(), "01"));
    ASSERT_TRUE(device->notify_subscribers_at(0x0008, {0x02}));
    // The subscription made after the reconnect is told by its handle as usual, so only the old
    // state was dropped.
    EXPECT_EQ(next_json(),
              to_json(BleEvent(events::AttributeNotify{kId, 0x0008, kShared.to_string(), "02"})));
}

}  // namespace
}  // namespace gattlink::testing
