// BleManager: connect, disconnect, service discovery and the characteristic cache they keep.
#include <gtest/gtest.h>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using sim::Call;
using sim::PeripheralBuilder;
namespace errors = central::errors;

// Two services holding a characteristic with the same UUID; each answers reads with its letter.
PeripheralBuilder twin_services(std::string_view address) {
    // Service B's value is at handle 0x0003 and service A's at 0x0006. A read that gives 42 thus
    // came from B, and 41 came from A.
    PeripheralBuilder builder(address);
    builder.name("Twin")
        .service(kServiceB)
        .characteristic(kShared, property::kRead, {'B'})
        .service(kServiceA)
        .characteristic(kShared, property::kRead, {'A'});
    return builder;
}

// Has no SetUp of its own because the tests start from different stages: some need a device that
// is merely listed, others one that is connected and discovered.
class ManagerDevice : public ManagerHarness {};

TEST_F(ManagerDevice, UnknownIdentifierFailsWithoutAskingTheCentral) {
    // A listed device with a nearly equal address is needed here, as its call counters can show
    // whether a request went to the wrong peripheral.
    auto known = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Known"));
    const std::string id = "AA:BB:CC:DD:EE:99";
    const Error unknown{ErrorKind::not_found, "Device not found: AA:BB:CC:DD:EE:99"};
    EXPECT_EQ(manager->connect(id).error(), unknown);
    EXPECT_EQ(manager->disconnect(id).error(), unknown);
    EXPECT_EQ(manager->discover_services(id).error(), unknown);
    // The identifier is checked before the central is involved, so the failed calls above must not
    // have raised these counters.
    for (Call call : {Call::Connect, Call::Disconnect, Call::DiscoverServices}) {
        EXPECT_EQ(known->faults().count(call), 0u) << sim::call_name(call);
    }
}

TEST_F(ManagerDevice, CentralFailuresCarryTheCentralsText) {
    auto device = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Thermo"));
    const std::string id = device->id();
    // Without a connection the simulated central refuses discovery by itself.
    EXPECT_EQ(manager->discover_services(id).error(),
              (Error{ErrorKind::not_connected, "Failed to discover services: Not connected"}));

    // The prefix is the manager's; the kind stays the central's.
    device->faults().fail_next(Call::Connect, {ErrorKind::timeout, errors::timed_out("30s")});
    EXPECT_EQ(manager->connect(id).error(),
              (Error{ErrorKind::timeout, "Failed to connect: Timed out after 30s"}));
    // The injected timeout was used up by the attempt above, so the same call now goes through.
    // The discovery and disconnect steps below need this connection.
    ASSERT_TRUE(manager->connect(id));

    device->faults().fail_next(Call::DiscoverServices,
                               {ErrorKind::other, "org.bluez.Error.Failed: Resolving services"});
    EXPECT_EQ(manager->discover_services(id).error().text,
              "Failed to discover services: org.bluez.Error.Failed: Resolving services");

    device->faults().fail_next(Call::Disconnect,
                               {ErrorKind::other, std::string(errors::kUnexpectedCallback)});
    EXPECT_EQ(manager->disconnect(id).error().text, "Failed to disconnect: Unexpected callback");
    // A refused disconnect leaves the link up, so a second attempt still has something to close
    // and succeeds.
    EXPECT_TRUE(manager->disconnect(id));
}

TEST_F(ManagerDevice, ConnectAndDisconnectReachTheCentralAndShowInTheListing) {
    auto device = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Thermo"));
    ASSERT_TRUE(manager->connect(device->id()));
    // The listing is fetched again after each step, since the check is on what the manager reports
    // now. There is one device, so index 0 is enough, and at() throws if the list is unexpectedly
    // empty.
    EXPECT_TRUE(manager->get_devices().at(0).connected);
    ASSERT_TRUE(manager->disconnect(device->id()));
    EXPECT_FALSE(manager->get_devices().at(0).connected);
}

TEST_F(ManagerDevice, DiscoveryReturnsServicesInUuidOrderWithCanonicalTexts) {
    // Services are declared out of order, and 0x2A38 before 0x2A37, so that sorting shows at both
    // levels. The custom UUIDs are written in upper case to show that the result has lower-case
    // text. Passing false to service() declares it as not primary.
    auto device = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:01")
                                 .name("Pulse")
                                 .service(u16(0x180F))
                                 .characteristic(u16(0x2A19), property::kRead | property::kNotify)
                                 .service(u16(0x180D))
                                 .characteristic(u16(0x2A38), property::kRead)
                                 .characteristic(u16(0x2A37), 0x1A)
                                 .service(uuid("A7C10001-0000-4000-8000-00000000000A"), false)
                                 .characteristic(uuid("A7C10101-0000-4000-8000-00000000000B"), 0xFF)
                                 .service(u16(0x1801)));
    ASSERT_TRUE(manager->connect(device->id()));
    const auto services = manager->discover_services(device->id());
    ASSERT_TRUE(services);

    // The property byte 0xFF sets the bits behind the five flags, and its remaining bits have no
    // counterpart in this structure.
    const BleCharProperties all{true, true, true, true, true};
    // The byte 0x1A is 0x10 + 0x08 + 0x02, that is notify, write and read, which gives true in the
    // fourth, second and first flags. A service without characteristics, like 0x1801, stays in the
    // list with an empty one.
    const std::vector<BleService> expected = {
        {text(0x1801), true, {}},
        {text(0x180D),
         true,
         {{text(0x2A37), {true, true, false, true, false}, std::nullopt},
          {text(0x2A38), {true, false, false, false, false}, std::nullopt}}},
        {text(0x180F), true, {{text(0x2A19), {true, false, false, true, false}, std::nullopt}}},
        {"a7c10001-0000-4000-8000-00000000000a",
         false,
         {{"a7c10101-0000-4000-8000-00000000000b", all, std::nullopt}}},
    };
    EXPECT_EQ(*services, expected);
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerDevice, DiscoveryOfAPeripheralWithoutServicesIsEmpty) {
    auto device = add_listed(PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Bare"));
    ASSERT_TRUE(manager->connect(device->id()));
    const auto services = manager->discover_services(device->id());
    ASSERT_TRUE(services);
    // Finding no services is a success with an empty list, which callers can tell apart from a
    // failed discovery. It must also serialize as an empty array and not as null.
    EXPECT_TRUE(services->empty());
    EXPECT_EQ(to_json(*services), "[]");
}

// The service declared first holds the first instance in handle order, whichever UUID sorts first:
// the cache keeps that one for the UUID and every instance by its handle.
TEST_F(ManagerDevice, SharedCharacteristicUuidCachesEveryInstanceAndNamesTheFirstByUuid) {
    // Running both declaration orders rules out a cache that picks the winner by service UUID,
    // which would pass in one order and fail in the other.
    for (const bool a_first : {false, true}) {
        SCOPED_TRACE(a_first ? "service A declared first" : "service B declared first");
        // Both rounds use the same manager, so the addresses differ to keep the second device
        // apart from the first one's cache entries.
        PeripheralBuilder builder(a_first ? "AA:BB:CC:DD:EE:02" : "AA:BB:CC:DD:EE:01");
        builder.service(a_first ? kServiceA : kServiceB)
            .characteristic(kShared, property::kRead, {static_cast<std::uint8_t>(a_first ? 'A' : 'B')})
            .service(a_first ? kServiceB : kServiceA)
            .characteristic(kShared, property::kRead, {static_cast<std::uint8_t>(a_first ? 'B' : 'A')});
        auto device = add_ready(builder);
        // Taken after add_ready, so that the searches made while preparing the device do not count
        // against the lookups below.
        const auto before = device->faults().count(Call::Services);
        const auto found = manager->find_characteristic(device->id(), kShared.to_string());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->service_uuid, a_first ? kServiceA : kServiceB);
        EXPECT_EQ(found->value_handle, 0x0003);
        EXPECT_EQ(manager->read_characteristic(device->id(), kShared.to_string()).value(),
                  a_first ? "41" : "42");
        EXPECT_EQ(manager->read_attribute(device->id(), 0x0003).value(), a_first ? "41" : "42");
        // The other instance is still cached under its own handle, although the UUID entry names
        // the first: with A first, 0x0006 belongs to B and reads 42.
        EXPECT_EQ(manager->read_attribute(device->id(), 0x0006).value(), a_first ? "42" : "41");
        // An unchanged count proves that the lookups by UUID and by handle were answered from the
        // cache, without a request for the services.
        EXPECT_EQ(device->faults().count(Call::Services), before);
    }
}

TEST_F(ManagerDevice, DisconnectClearsOnlyThatDevicesCacheEntries) {
    // "AA" is a prefix of "AAB": clearing "AA" must leave "AAB" alone.
    auto short_id = add_ready(twin_services("AA:BB:CC:DD:EE:01").id("AA"));
    // An explicit id replaces the address as the identifier, which makes it possible to have one
    // identifier that begins with the other.
    auto long_id = add_ready(twin_services("AA:BB:CC:DD:EE:02").id("AAB"));
    ASSERT_TRUE(manager->disconnect("AA"));
    // Reading needs a connection, so the device is connected again, but discovery is left out on
    // purpose: it would refill the cache and hide whether the entries were cleared.
    ASSERT_TRUE(manager->connect("AA"));

    // A cache hit asks the peripheral for nothing; a device whose entries are gone is searched.
    const auto searches = [](const std::shared_ptr<sim::SimPeripheral>& device) {
        return device->faults().count(Call::Services);
    };
    // Both baselines are read after the reconnect, so that what follows measures the reads alone.
    const auto short_before = searches(short_id);
    const auto long_before = searches(long_id);
    EXPECT_EQ(manager->read_characteristic("AA", kShared.to_string()).value(), "42");
    EXPECT_EQ(manager->read_attribute("AA", 0x0006).value(), "41");
    // One search for the read by UUID and one for the read by handle. The first search finds
    // 0x0003 and does not turn the following request for 0x0006 into a cache hit.
    EXPECT_EQ(searches(short_id), short_before + 2);
    EXPECT_EQ(manager->read_characteristic("AAB", kShared.to_string()).value(), "42");
    EXPECT_EQ(manager->read_attribute("AAB", 0x0006).value(), "41");
    // The other device still answers both reads from its cache, so its entries under the UUID and
    // the handle survived.
    EXPECT_EQ(searches(long_id), long_before);
}

TEST_F(ManagerDevice, FailedDisconnectLeavesTheCache) {
    auto device = add_ready(twin_services("AA:BB:CC:DD:EE:01"));
    // The error says "Not connected", but it is injected: the simulated link stays up, so the read
    // below can still succeed. The manager must go by the failed result and keep its entries.
    device->faults().fail_next(Call::Disconnect,
                               {ErrorKind::not_connected, std::string(errors::kNotConnected)});
    EXPECT_EQ(manager->disconnect(device->id()).error().text, "Failed to disconnect: Not connected");
    EXPECT_EQ(manager->read_characteristic(device->id(), kShared.to_string()).value(), "42");
}

TEST_F(ManagerDevice, RediscoveryReplacesEntriesWithEqualKeys) {
    auto device = add_ready(twin_services("AA:BB:CC:DD:EE:01"));
    // add_ready has already discovered this device, so this second pass meets entries with the
    // same device and UUID. Service B's instance, the first by handle, must still be the one
    // found.
    ASSERT_TRUE(manager->discover_services(device->id()));
    EXPECT_EQ(manager->find_characteristic(device->id(), kShared.to_string())->service_uuid, kServiceB);
}

TEST_F(ManagerDevice, DeviceOperationsEmitNoEvents) {
    // Preparing the device includes connecting and discovering, so the final check covers these
    // steps as well as the disconnect.
    auto device = add_ready(twin_services("AA:BB:CC:DD:EE:01"));
    ASSERT_TRUE(manager->disconnect(device->id()));
    EXPECT_TRUE(no_event_queued());
}

}  // namespace
}  // namespace gattlink::testing
