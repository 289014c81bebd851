// The contract of gattlink/central.hpp, case by case, for every central: the same calls must give
// the same answers whichever backend serves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

#include "gattlink/address.hpp"
#include "support/eventually.hpp"
#include "support/gattlink_error.hpp"
#include "support/scripted_pairing_agent.hpp"
// The worlds this executable runs the cases in (Worlds, WorldNames): the simulated central and the fake
// bluetoothd here, the real stack on the rig (tests/realbluez).
#include "worlds.hpp"

namespace central_contract {
namespace {

namespace central = gattlink::central;
namespace property = central::property;
using central::Error;
using gattlink::ErrorKind;
using tessaly_test::eventually;

// The address pulse() uses and the one peripheral() looks for when a case names none.
constexpr const char* kAddress = "AA:BB:CC:DD:EE:01";

Uuid u16(std::uint16_t number) {
    return Uuid::from_u16(number);
}

const Uuid kBattery = u16(0x180F);
const Uuid kBatteryLevel = u16(0x2A19);
const Uuid kHeartRate = u16(0x180D);
const Uuid kMeasurement = u16(0x2A37);
const Uuid kLocation = u16(0x2A38);
const Uuid kControlPoint = u16(0x2A39);
const Uuid kVendor = u16(0xFFF0);
// value() throws if the text does not parse, so a mistyped UUID ends the program before any case
// runs.
const Uuid kUart = Uuid::parse("6e400001-b5a3-f393-e0a9-e50e24dcca9e").value();
const Uuid kUartRx = Uuid::parse("6e400002-b5a3-f393-e0a9-e50e24dcca9e").value();
const Uuid kUartTx = Uuid::parse("6e400003-b5a3-f393-e0a9-e50e24dcca9e").value();
const Uuid kClientConfig = u16(0x2902);
const Uuid kUserDescription = u16(0x2901);
const Uuid kPresentationFormat = u16(0x2904);
const Uuid kThermoService = Uuid::parse("a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3").value();
const Uuid kThermo = Uuid::parse("a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3").value();
const Uuid kAlarm = Uuid::parse("a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3").value();

// Exported out of UUID order, one service UUID twice (primary, then secondary) and one
// characteristic UUID in two services.
PeripheralSpec pulse() {
    // Battery Level has the one descriptor here, which the descriptor steps of the link and
    // failure cases rely on. The secondary Heart Rate service is empty, so it shows in the list of
    // services but adds nothing to the list of characteristics.
    return {kAddress,
            "Pulse",
            -60,
            {
                {kBattery,
                 true,
                 {{kBatteryLevel, property::kRead | property::kNotify, {0x64}, {{kClientConfig, {}, {}}}}}},
                {kHeartRate,
                 true,
                 {{kControlPoint, property::kWrite, {}},
                  {kMeasurement, property::kNotify, {}},
                  {kLocation, property::kRead, {0x01}}}},
                {kUart,
                 true,
                 {{kUartTx, property::kNotify, {}},
                  {kUartRx, property::kWrite | property::kWriteWithoutResponse, {}}}},
                {kVendor, true, {{kMeasurement, property::kRead | property::kNotify, {0x02}}}},
                {kHeartRate, false, {}},
            },
            185};
}

constexpr const char* kThermoAddress = "AA:BB:CC:DD:EE:07";

// A notifying characteristic with a configuration, a user description and a presentation format
// (sint16, exponent -1, degrees Celsius), and an indicate-only one.
PeripheralSpec thermo() {
    const Bytes celsius_tenths{0x0e, 0xff, 0x2f, 0x27, 0x01, 0x00, 0x00};
    // Two characteristics with a configuration descriptor each let the cases check that
    // subscribing to one leaves the other's configuration alone.
    return {kThermoAddress,
            "Thermo",
            -50,
            {{kThermoService,
              true,
              {{kThermo,
                property::kRead | property::kNotify,
                {0xe7, 0x00},
                {{kClientConfig, {}, {}},
                 {kUserDescription, {'T', 'e', 'm', 'p'}, {"read"}},
                 {kPresentationFormat, celsius_tenths, {"read", "encrypt-read"}}}},
               {kAlarm, property::kIndicate, {}, {{kClientConfig, {}, {}}}}}}},
            247};
}

constexpr const char* kInstancesAddress = "AA:BB:CC:DD:EE:08";
// A vendor's tank service with two levels: bluetoothd claims a Battery service for its battery plugin,
// which cannot tell two Battery Level characteristics apart.
const Uuid kTanks = Uuid::parse("a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3").value();
const Uuid kTankLevel = Uuid::parse("a7c10106-2f3e-4b5a-8c6d-7e8f90a1b2c3").value();

// One characteristic UUID twice in one service, another in two services, and one descriptor UUID twice
// on one characteristic.
PeripheralSpec instances() {
    // The cases name these characteristics by value handle: 0x0003 and 0x0006 for the two tank
    // levels, 0x000a for the vendor's measurement and 0x0010 for the secondary service's. Adding,
    // removing or moving an attribute here shifts the handles after it, and the cases must then
    // follow.
    const std::uint8_t notifying = property::kRead | property::kNotify;
    // No value and no flags are given: what the descriptor reads as depends on the subscription,
    // not on the spec.
    const std::vector<DescriptorSpec> configuration{{kClientConfig, {}, {}}};
    return {kInstancesAddress,
            "Instances",
            -55,
            {
                {kTanks,
                 true,
                 {{kTankLevel, notifying, {0x50}, configuration},
                  {kTankLevel, notifying, {0x51}, configuration}}},
                {kVendor,
                 true,
                 {{kMeasurement,
                   notifying | property::kWrite,
                   {0x41},
                   {{kClientConfig, {}, {}},
                    {kUserDescription, {'o', 'n', 'e'}, {"read"}},
                    {kUserDescription, {'t', 'w', 'o'}, {"read"}}}}}},
                {kHeartRate, false, {{kMeasurement, notifying | property::kWrite, {0x42}, configuration}}},
            }};
}

// The fixture for every case, instantiated once for each kind of world. A case reaches the backend
// through `world` and the central it hands out, so nothing in a case depends on which one runs. As
// the base class is a template, the cases have to write this-> before its members.
template <class WorldType>
class CentralContract : public ::testing::Test {
  protected:
    std::shared_ptr<central::Adapter> adapter() {
        auto adapters = world->central()->adapters();
        EXPECT_TRUE(adapters.has_value()) << adapters.error().text;
        // Gives nullptr both when the call failed and when there is no adapter, so callers check
        // the pointer before using it. When there are several, the first in the listing is used.
        return adapters && !adapters->empty() ? adapters->front() : nullptr;
    }

    // Waits until the adapter lists the peripheral.
    std::shared_ptr<central::Peripheral> peripheral(const std::string& address = kAddress) {
        auto first = adapter();
        if (!first) return nullptr;
        std::shared_ptr<central::Peripheral> found;
        // The outcome of the wait is not checked here: on a timeout `found` is still nullptr, and
        // the caller's ASSERT_NE reports it.
        eventually([&] {
            // A listing that fails counts as an empty one, so the wait goes on and tries again.
            for (auto& candidate :
                 first->peripherals().value_or(std::vector<std::shared_ptr<central::Peripheral>>{})) {
                // Compared by identifier through the world, because some worlds cannot give a
                // peripheral the address the case asked for.
                if (candidate->id() == world->id_of(address)) found = candidate;
            }
            return found != nullptr;
        });
        return found;
    }

    // Listed, connected and with its services discovered.
    std::shared_ptr<central::Peripheral> ready(const PeripheralSpec& spec = pulse()) {
        // A peripheral that is never listed gives nullptr. A failed connect or discovery is
        // recorded as a failure but still returns the object, so a case can see several failures
        // after the one that caused them.
        world->add(spec);
        auto found = peripheral(spec.address);
        if (!found) return nullptr;
        EXPECT_TRUE(found->connect().has_value());
        auto discovered = found->discover_services();
        EXPECT_TRUE(discovered.has_value()) << discovered.error().text;
        return found;
    }

    // The characteristic with this UUID in this service.
    static central::Characteristic characteristic(central::Peripheral& peripheral, const Uuid& uuid,
                                                  const Uuid& service) {
        // The service has to match too, since pulse() has one characteristic UUID in two services.
        // If one service holds the UUID twice, the first in the central's order is returned; at()
        // picks a given instance.
        for (auto& candidate : peripheral.characteristics()) {
            if (candidate.uuid == uuid && candidate.service_uuid == service) return candidate;
        }
        // Records the failure and goes on with an empty characteristic, because a function that
        // returns a value cannot use the ASSERT macros.
        ADD_FAILURE() << "no characteristic " << uuid.to_string() << " in " << service.to_string();
        return {};
    }

    // The handle the world gives the attribute a database numbered from 0x0001 has at `n`: a real stack
    // numbers its own services first.
    std::uint16_t h(std::uint16_t n) const {
        // With a first handle of 0x0001 the number is unchanged. With a first handle of 0x0010,
        // h(0x000a) is 0x0010 + 0x000a - 1 = 0x0019.
        return static_cast<std::uint16_t>(world->first_handle() + n - 1);
    }

    // The characteristic whose value handle this is.
    static central::Characteristic at(central::Peripheral& peripheral, std::uint16_t value_handle) {
        // The value handle is unique within a peripheral, so this tells apart instances that share
        // both their UUID and their service.
        for (auto& candidate : peripheral.characteristics()) {
            if (candidate.value_handle == value_handle) return candidate;
        }
        ADD_FAILURE() << "no characteristic at " << value_handle;
        return {};
    }

    // The number of the latest change the central has heard.
    std::uint64_t changes_so_far() {
        // The stop is requested before the wait begins, so wait_for_change() returns the current
        // number at once instead of blocking. Cases take this number before they act, so that a
        // change that comes quickly is still newer than it.
        std::stop_source asked;
        asked.request_stop();
        return world->central()->wait_for_change(0, asked.get_token());
    }

    // Waits as a watcher does: true once `condition` holds after changes heard since `seen`; false when
    // the central stops hearing changes (its wait ends with nothing new) before it holds.
    template <class Condition>
    bool heard_after(std::uint64_t seen, Condition condition) {
        // Bounds the loop, so a central that keeps announcing changes without the awaited one
        // cannot hold the case forever.
        constexpr int kMostChanges = 50;
        // The condition is tested before each wait, so a state that already holds needs no further
        // change. From 7, a wait that returns 8 leads to another test and then to a wait for
        // something newer than 8.
        for (int i = 0; i < kMostChanges && !condition(); ++i) {
            // The empty stop token never asks for a stop, so this blocks until there is a newer
            // change or the central gives up.
            const auto latest = world->central()->wait_for_change(seen, {});
            if (latest == seen) return false;
            seen = latest;
        }
        // Tested once more for the change that used up the last round.
        return condition();
    }

    // The peripheral's services and characteristics without those the stack serves on every peripheral.
    std::vector<central::Service> own_services(central::Peripheral& peripheral) {
        auto services = peripheral.services();
        // A real stack adds services of its own to a peripheral, and exact comparisons with a spec
        // would fail on them.
        std::erase_if(services, [&](const central::Service& s) { return from_stack(s.uuid); });
        return services;
    }
    std::vector<central::Characteristic> own_characteristics(central::Peripheral& peripheral) {
        auto characteristics = peripheral.characteristics();
        // Filtered by the service a characteristic belongs to, not by the characteristic's own
        // UUID.
        std::erase_if(characteristics,
                      [&](const central::Characteristic& c) { return from_stack(c.service_uuid); });
        return characteristics;
    }
    bool from_stack(const Uuid& service) { return std::ranges::count(world->stack_services(), service) > 0; }

    std::vector<central::AdapterInfo> adapter_infos() {
        std::vector<central::AdapterInfo> infos;
        for (auto& adapter :
             world->central()->adapters().value_or(std::vector<std::shared_ptr<central::Adapter>>{})) {
            // An adapter that cannot answer, for instance because it is just going away, is left
            // out, and a failed listing gives an empty list. Callers that wait for an expected
            // list then simply see a mismatch and wait on.
            if (auto info = adapter->info()) infos.push_back(*info);
        }
        return infos;
    }

    // Built anew for each case, as the test framework makes a new fixture object every time, so no
    // peripheral, subscription or planned failure carries over.
    std::unique_ptr<World> world = std::make_unique<WorldType>();
};

// Runs each case below once for every type in Worlds, named through WorldNames.
TYPED_TEST_SUITE(CentralContract, Worlds, WorldNames);

TYPED_TEST(CentralContract, TheListingGivesEachPeripheralsIdentifierAddressAndProperties) {
    if (!this->world->stages(Staging::chosen_addresses))
        GTEST_SKIP() << "its peripherals have the stack's addresses";
    // The four rows cover a name and an RSSI each being present or absent.
    const struct {
        std::string address;
        std::optional<std::string> name;
        std::optional<std::int16_t> rssi;
    } cases[] = {
        {"AA:BB:CC:DD:EE:01", "Pulse", -60},
        {"AA:BB:CC:DD:EE:02", std::nullopt, -70},
        {"AA:BB:CC:DD:EE:03", "Quiet", std::nullopt},
        {"AA:BB:CC:DD:EE:04", std::nullopt, std::nullopt},
    };
    // All four are added before the first is looked up, so each lookup has to pick the right one
    // from a full listing.
    for (const auto& c : cases) this->world->add({c.address, c.name, c.rssi, {}});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].address);
        auto listed = this->peripheral(cases[i].address);
        ASSERT_NE(listed, nullptr);
        // Row i has the address that ends in i + 1, which gives the last octet.
        EXPECT_EQ(listed->address(), (std::array<std::uint8_t, 6>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                                                                  static_cast<std::uint8_t>(i + 1)}));
        auto properties = listed->properties();
        // Two layers: the call may fail, and a call that succeeds may hold no properties. Both are
        // checked before the double dereference below.
        ASSERT_TRUE(properties.has_value() && properties->has_value());
        EXPECT_EQ((*properties)->local_name, cases[i].name);
        EXPECT_EQ((*properties)->rssi, cases[i].rssi);
        EXPECT_EQ(listed->is_connected(), false);
    }
}

TYPED_TEST(CentralContract, TheAdvertisingDataComesInOrderWithEveryPartAsAdvertised) {
    if (!this->world->stages(Staging::signal_strength))
        GTEST_SKIP() << "the stack decides the address type and TX power";
    // A service UUID that appears only as service data and not in the list of service UUIDs, so
    // the two parts cannot be confused.
    const Uuid eddystone = u16(0xFEAA);
    const struct {
        std::string address;
        central::AdvertisingData advertised;
    } cases[] = {
        {"AA:BB:CC:DD:EE:01",
         {.address_type = central::AddressType::Random,
          .tx_power = -8,
          .appearance = 0x0341,
          .manufacturer_data = {{0x0059, {0x01, 0x02, 0x03}}, {0x004C, {}}, {0xFFFF, {0xAB}}},
          .service_data = {{eddystone, {0x10, 0x00}}, {kBattery, {0x64}}},
          .service_uuids = {kHeartRate, kUart, kBattery},
          // As received where the stack passes them on: by AD type, and the Flags structure's bytes.
          .structures = {{0x16, {0xAA, 0xFE, 0x10, 0x00}}, {0xFF, {0x59, 0x00, 0x01, 0x02, 0x03}}},
          .flags = std::vector<std::uint8_t>{0x06}}},
        {"AA:BB:CC:DD:EE:02",
         {.address_type = central::AddressType::Public,
          .tx_power = 4,
          .manufacturer_data = {{0x0006, {0xFF}}}}},
        {"AA:BB:CC:DD:EE:03",
         {.address_type = central::AddressType::Random, .appearance = 0x00C1, .service_uuids = {kVendor}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto spec = PeripheralSpec{c.address, "Tag", -60, {}};
        spec.advertised = c.advertised;
        this->world->add(spec);
        auto listed = this->peripheral(c.address);
        ASSERT_NE(listed, nullptr);
        auto expected = c.advertised;
        // The rows list their entries out of order on purpose. The central must give manufacturer
        // data by company ID, so 0x0059, 0x004C, 0xFFFF is expected as 0x004C, 0x0059, 0xFFFF, and
        // service data and service UUIDs by UUID. The raw structures are not sorted here, because
        // the row already has them by type.
        std::ranges::sort(expected.manufacturer_data, {}, &central::ManufacturerData::company_id);
        std::ranges::sort(expected.service_data, {}, &central::ServiceData::uuid);
        std::ranges::sort(expected.service_uuids);
        // A peripheral can be listed before all its data has arrived, so the comparison is
        // retried.
        EXPECT_TRUE(eventually([&] { return listed->advertising() == expected; }));
        // Repeats the comparison so that a failure prints both values; the wait alone would report
        // no more than false.
        EXPECT_EQ(listed->advertising(), expected);
    }
}

TYPED_TEST(CentralContract, APeripheralThatAdvertisesNothingMoreHasNoData) {
    // Neither a name nor advertised data is given, just an RSSI. The address type, flags and raw
    // structures are not checked below.
    this->world->add({kAddress, std::nullopt, -60, {}});
    auto listed = this->peripheral();
    ASSERT_NE(listed, nullptr);
    auto data = listed->advertising();
    ASSERT_TRUE(data.has_value()) << data.error().text;
    EXPECT_EQ(data->tx_power, std::nullopt);
    EXPECT_EQ(data->appearance, std::nullopt);
    EXPECT_TRUE(data->manufacturer_data.empty());
    EXPECT_TRUE(data->service_data.empty());
    EXPECT_TRUE(data->service_uuids.empty());
}

TYPED_TEST(CentralContract, EachRssiHeardIsKeptWithItsTimeOldestFirst) {
    if (!this->world->stages(Staging::signal_strength)) GTEST_SKIP() << "the stack decides the RSSI";
    // Taken before the peripheral is added, so the first sighting cannot be earlier.
    const auto before = central::WallClock::now();
    this->world->add({kAddress, "Pulse", -60, {}});
    auto listed = this->peripheral();
    ASSERT_NE(listed, nullptr);
    // The first value comes from add() above, so the loop starts at index 1.
    const std::vector<std::int16_t> heard{-60, -71, -65, -80};
    for (std::size_t i = 1; i < heard.size(); ++i) {
        this->world->advertise(kAddress, heard[i]);
        // Waits for each sample before the next is sent: after -71 the list must hold two, after
        // -65 three. Without the wait, values sent close together could not be tied to their place
        // in the list.
        EXPECT_TRUE(eventually([&] { return listed->sightings().value().rssi.size() == i + 1; }));
    }
    const auto after = central::WallClock::now();
    auto sightings = listed->sightings();
    ASSERT_TRUE(sightings.has_value()) << sightings.error().text;
    std::vector<std::int16_t> values;
    for (const auto& sample : sightings->rssi) values.push_back(sample.rssi);
    EXPECT_EQ(values, heard);
    // Equal times pass, as two samples may fall on the same clock reading.
    EXPECT_TRUE(std::ranges::is_sorted(sightings->rssi, {}, &central::RssiSample::time));
    ASSERT_TRUE(sightings->first_seen && sightings->last_seen);
    // The first and last times must be those of the samples themselves, not separate readings of
    // the clock.
    EXPECT_EQ(*sightings->first_seen, sightings->rssi.front().time);
    EXPECT_EQ(*sightings->last_seen, sightings->rssi.back().time);
    EXPECT_GE(*sightings->first_seen, before);
    EXPECT_LE(*sightings->last_seen, after);
    EXPECT_EQ(listed->last_seen().value(), sightings->last_seen);
}

TYPED_TEST(CentralContract, APeripheralNotHeardSinceTheStartHasNoSightings) {
    if (!this->world->stages(Staging::cached_peripherals))
        GTEST_SKIP() << "no peripheral is known from an earlier run";
    // Having no RSSI is what marks the peripheral as known but not heard in this run.
    this->world->add({kAddress, "Cached", std::nullopt, {}});
    auto listed = this->peripheral();
    ASSERT_NE(listed, nullptr);
    // A successful answer with empty contents, not an error.
    EXPECT_EQ(listed->sightings(), (central::Sightings{}));
    EXPECT_EQ(listed->last_seen().value(), std::nullopt);
}

TYPED_TEST(CentralContract, ConnectingShowsInTheConnectionState) {
    this->world->add(pulse());
    auto peripheral = this->peripheral();
    ASSERT_NE(peripheral, nullptr);
    ASSERT_TRUE(peripheral->connect().has_value());
    // Comparing with true also fails on an error, so this waits for a call that succeeds and says
    // connected. It is polled because the state may follow the call's return.
    EXPECT_TRUE(eventually([&] { return peripheral->is_connected() == true; }));
    ASSERT_TRUE(peripheral->disconnect().has_value());
    EXPECT_TRUE(eventually([&] { return peripheral->is_connected() == false; }));
}

TYPED_TEST(CentralContract, ServicesAndCharacteristicsComeInUuidOrder) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    struct Row {
        Uuid uuid;
        Uuid service;
        std::uint8_t properties;
    };
    // Rows are compared as text, so that a mismatch prints readable lines. The format has to stay
    // the same as in expected_rows; the properties are printed as a decimal number.
    auto rows = [](const std::vector<central::Characteristic>& characteristics) {
        std::vector<std::string> out;
        for (const auto& c : characteristics) {
            out.push_back(c.uuid.to_string() + " in " + c.service_uuid.to_string() + " " +
                          std::to_string(c.properties));
        }
        return out;
    };
    auto expected_rows = [](const std::vector<Row>& expected) {
        std::vector<std::string> out;
        for (const auto& c : expected) {
            out.push_back(c.uuid.to_string() + " in " + c.service.to_string() + " " +
                          std::to_string(c.properties));
        }
        return out;
    };
    const auto services = this->own_services(*peripheral);
    // 16-bit UUIDs order by their number, 0x180D, 0x180F, 0xFFF0, and come before the UART
    // service, as their full form starts with 0000 and that one with 6e40. Of the two Heart Rate
    // services the secondary one is expected first, though pulse() lists it last.
    const std::vector<std::pair<Uuid, bool>> expected_services{
        {kHeartRate, false}, {kHeartRate, true}, {kBattery, true}, {kVendor, true}, {kUart, true}};
    ASSERT_EQ(services.size(), expected_services.size());
    for (std::size_t i = 0; i < services.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(services[i].uuid, expected_services[i].first);
        EXPECT_EQ(services[i].primary, expected_services[i].second);
    }
    // Index 1 is the primary Heart Rate service and index 4 the UART, as the list above has just
    // established.
    EXPECT_EQ(rows(services[1].characteristics),
              expected_rows({{kMeasurement, kHeartRate, property::kNotify},
                             {kLocation, kHeartRate, property::kRead},
                             {kControlPoint, kHeartRate, property::kWrite}}));
    EXPECT_EQ(rows(services[4].characteristics),
              expected_rows({{kUartRx, kUart, property::kWrite | property::kWriteWithoutResponse},
                             {kUartTx, kUart, property::kNotify}}));
    // The flat list is ordered by characteristic UUID first and by service second, so the two
    // measurements stand together, Heart Rate (0x180D) before the vendor's (0xFFF0).
    EXPECT_EQ(rows(this->own_characteristics(*peripheral)),
              expected_rows({{kBatteryLevel, kBattery, property::kRead | property::kNotify},
                             {kMeasurement, kHeartRate, property::kNotify},
                             {kMeasurement, kVendor, property::kRead | property::kNotify},
                             {kLocation, kHeartRate, property::kRead},
                             {kControlPoint, kHeartRate, property::kWrite},
                             {kUartRx, kUart, property::kWrite | property::kWriteWithoutResponse},
                             {kUartTx, kUart, property::kNotify}}));
}

TYPED_TEST(CentralContract, ReadsAnswerTheValueAndWritesArriveWithTheirType) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(peripheral->read(this->characteristic(*peripheral, kBatteryLevel, kBattery)), Bytes{0x64});
    // Of two characteristics with one UUID, each answers for itself.
    EXPECT_EQ(peripheral->read(this->characteristic(*peripheral, kMeasurement, kVendor)), Bytes{0x02});
    // The two writes differ in value, type and target, so a mix-up in any of them shows in the
    // comparisons below.
    const Bytes request{0x01, 0x02};
    const Bytes command{0x68, 0x69};
    ASSERT_TRUE(peripheral->write(this->characteristic(*peripheral, kControlPoint, kHeartRate), request,
                                  central::WriteType::WithResponse));
    ASSERT_TRUE(peripheral->write(this->characteristic(*peripheral, kUartRx, kUart), command,
                                  central::WriteType::WithoutResponse));
    // Comparing the whole list also catches a write that arrived twice or at the wrong
    // characteristic.
    EXPECT_EQ(this->world->writes(kAddress, kControlPoint),
              (std::vector<ReceivedWrite>{{request, central::WriteType::WithResponse}}));
    EXPECT_EQ(this->world->writes(kAddress, kUartRx),
              (std::vector<ReceivedWrite>{{command, central::WriteType::WithoutResponse}}));
}

TYPED_TEST(CentralContract, OneStreamCarriesEverySubscribedCharacteristicInArrivalOrder) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    // Both subscriptions are made before the stream is asked for; the stream belongs to the
    // peripheral and not to one characteristic.
    ASSERT_TRUE(peripheral->subscribe(this->characteristic(*peripheral, kMeasurement, kHeartRate)));
    ASSERT_TRUE(peripheral->subscribe(this->characteristic(*peripheral, kBatteryLevel, kBattery)));
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream.has_value()) << stream.error().text;
    this->world->notify(kAddress, kMeasurement, {{0x06, 0x48}});
    this->world->notify(kAddress, kBatteryLevel, {{0x63}, {0x62}});
    // An empty value is still a notification and must come through as one.
    this->world->notify(kAddress, kMeasurement, {{0x06, 0x49}, {}});
    const std::vector<std::pair<Uuid, Bytes>> expected{
        {kMeasurement, {0x06, 0x48}}, {kBatteryLevel, {0x63}}, {kBatteryLevel, {0x62}},
        {kMeasurement, {0x06, 0x49}}, {kMeasurement, {}},
    };
    for (const auto& [uuid, value] : expected) {
        // The empty stop token makes this block until something arrives, so no polling is needed.
        auto notification = (*stream)->next({});
        ASSERT_TRUE(notification.has_value());
        EXPECT_EQ(notification->uuid, uuid);
        EXPECT_EQ(notification->value, value);
    }
    // Taken as hand-overs of whatever has arrived, however they are split, they come in the same order.
    this->world->notify(kAddress, kBatteryLevel, {{0x61}});
    this->world->notify(kAddress, kMeasurement, {{0x06, 0x4a}, {0x06, 0x4b}});
    const std::vector<std::pair<Uuid, Bytes>> handed_over{
        {kBatteryLevel, {0x61}}, {kMeasurement, {0x06, 0x4a}}, {kMeasurement, {0x06, 0x4b}}};
    std::vector<std::pair<Uuid, Bytes>> received;
    std::vector<central::Notification> taken;
    // One hand-over may carry one, two or all three values, so the loop runs until the expected
    // number has arrived.
    while (received.size() < handed_over.size()) {
        (*stream)->next_all(taken, {});
        // Ends the case if the stream has closed; otherwise the loop would spin on empty
        // hand-overs.
        ASSERT_FALSE(taken.empty());
        for (const auto& notification : taken) received.emplace_back(notification.uuid, notification.value);
    }
    EXPECT_EQ(received, handed_over);
    // A stream ends its wait when asked to stop.
    std::stop_source stop;
    // Requested before the call, so next() has to return without a value instead of waiting.
    stop.request_stop();
    EXPECT_FALSE((*stream)->next(stop.get_token()).has_value());
    // Leaves an old entry in the vector, to check that next_all() clears it even when it has
    // nothing to hand over.
    taken.push_back({});
    (*stream)->next_all(taken, stop.get_token());
    EXPECT_TRUE(taken.empty());
}

TYPED_TEST(CentralContract, DescriptorsComeInThePeripheralsOrderWithTheirFlagsAndValues) {
    const auto spec = thermo();
    auto peripheral = this->ready(spec);
    ASSERT_NE(peripheral, nullptr);
    // From here on the name means the characteristic and hides the function thermo(), which is why
    // the spec is made before it.
    const auto thermo = this->characteristic(*peripheral, kThermo, kThermoService);
    ASSERT_EQ(thermo.descriptors.size(), 3u);
    const auto& specs = spec.services[0].characteristics[0].descriptors;
    // The configuration descriptor is expected to read as two zero bytes although the spec gives
    // it no value, because nothing is subscribed yet.
    const struct {
        Uuid uuid;
        Bytes value;
    } expected[] = {
        {kClientConfig, {0x00, 0x00}},
        {kUserDescription, {'T', 'e', 'm', 'p'}},
        {kPresentationFormat, {0x0e, 0xff, 0x2f, 0x27, 0x01, 0x00, 0x00}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& descriptor = thermo.descriptors[i];
        EXPECT_EQ(descriptor.uuid, expected[i].uuid);
        // The world says which flags to expect, since a stack need not report them just as the
        // spec states them.
        EXPECT_EQ(descriptor.flags, this->world->reported_flags(specs[i]));
        EXPECT_NE(descriptor.handle, 0);
        EXPECT_EQ(peripheral->read_descriptor(descriptor), expected[i].value);
    }
    const auto alarm = this->characteristic(*peripheral, kAlarm, kThermoService);
    ASSERT_EQ(alarm.descriptors.size(), 1u);
    // Both characteristics have a descriptor with the same UUID, so the handle is what tells them
    // apart.
    EXPECT_NE(alarm.descriptors[0].handle, thermo.descriptors[0].handle);
}

// As a GATT database numbers them: a service's declaration, then each characteristic's declaration,
// value and descriptors.
TYPED_TEST(CentralContract, EveryAttributeCarriesItsHandle) {
    auto peripheral = this->ready(instances());
    ASSERT_NE(peripheral, nullptr);
    // Counted from the peripheral's first own attribute, as 0x0001.
    auto hex4 = [this](std::uint16_t actual) {
        // The reverse of h(): with a first own handle of 0x0010, an actual 0x0019 becomes 0x0019 -
        // 0x0010 + 1 = 0x000a and prints as "000a". The expected rows therefore hold in any world.
        const auto handle = static_cast<std::uint16_t>(actual - this->h(1) + 1);
        const char digits[] = "0123456789abcdef";
        return std::string{digits[handle >> 12], digits[(handle >> 8) & 15], digits[(handle >> 4) & 15],
                           digits[handle & 15]};
    };
    std::vector<std::string> rows;
    // The central lists services by UUID; this puts them back into the order of the database.
    for (const auto& service : central::in_handle_order(this->own_services(*peripheral))) {
        // The end handle is that of the last attribute in the service, so the ranges below follow
        // one another without a gap.
        rows.push_back(hex4(service.handle) + "-" + hex4(service.end_handle) + " " +
                       service.uuid.to_string() + (service.primary ? "" : " secondary"));
        for (const auto& c : service.characteristics) {
            EXPECT_EQ(c.service_uuid, service.uuid);
            rows.push_back("  " + hex4(c.declaration_handle) + " " + hex4(c.value_handle) + " " +
                           c.uuid.to_string());
            for (const auto& d : c.descriptors)
                rows.push_back("    " + hex4(d.handle) + " " + d.uuid.to_string());
        }
    }
    const std::string tanks = kTanks.to_string(), level = kTankLevel.to_string(),
                      configuration = kClientConfig.to_string(), vendor = kVendor.to_string(),
                      measurement = kMeasurement.to_string(), description = kUserDescription.to_string();
    // The three services take 7, 6 and 4 handles, 17 in all, which is why the last one is 0x0011.
    // Both the repeated characteristic and the repeated descriptor must appear as separate rows.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "0001-0007 " + tanks,
                        "  0002 0003 " + level,
                        "    0004 " + configuration,
                        "  0005 0006 " + level,
                        "    0007 " + configuration,
                        "0008-000d " + vendor,
                        "  0009 000a " + measurement,
                        "    000b " + configuration,
                        "    000c " + description,
                        "    000d " + description,
                        "000e-0011 " + kHeartRate.to_string() + " secondary",
                        "  000f 0010 " + measurement,
                        "    0011 " + configuration,
                    }));
    // In UUID order, instances with one UUID come in handle order.
    std::vector<std::uint16_t> by_uuid;
    // The measurement (0x2A37) comes before the tank level. Its two instances are ordered by
    // service first, Heart Rate before the vendor's, so 0x0010 precedes 0x000a; the two tank
    // levels share a service and fall back to their handles.
    for (const auto& c : this->own_characteristics(*peripheral)) by_uuid.push_back(c.value_handle);
    EXPECT_EQ(by_uuid, (std::vector<std::uint16_t>{this->h(0x0010), this->h(0x000a), this->h(0x0003),
                                                   this->h(0x0006)}));
}

TYPED_TEST(CentralContract, EachInstanceReadsAndIsWrittenForItself) {
    auto peripheral = this->ready(instances());
    ASSERT_NE(peripheral, nullptr);
    // Every instance holds a different value, so an answer from the wrong one cannot pass.
    const std::pair<std::uint16_t, Bytes> values[] = {
        {0x0003, {0x50}}, {0x0006, {0x51}}, {0x000a, {0x41}}, {0x0010, {0x42}}};
    for (const auto& [handle, value] : values) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(peripheral->read(this->at(*peripheral, this->h(handle))), value);
    }
    // The value written equals the handle number, and the two targets share one UUID. A write that
    // was routed by UUID would end up in the wrong list below.
    ASSERT_TRUE(peripheral->write(this->at(*peripheral, this->h(0x0010)), Bytes{0x10},
                                  central::WriteType::WithResponse));
    ASSERT_TRUE(peripheral->write(this->at(*peripheral, this->h(0x000a)), Bytes{0x0a},
                                  central::WriteType::WithResponse));
    EXPECT_EQ(this->world->writes_at(kInstancesAddress, this->h(0x000a)),
              (std::vector<ReceivedWrite>{{{0x0a}, central::WriteType::WithResponse}}));
    EXPECT_EQ(this->world->writes_at(kInstancesAddress, this->h(0x0010)),
              (std::vector<ReceivedWrite>{{{0x10}, central::WriteType::WithResponse}}));
    const auto measurement = this->at(*peripheral, this->h(0x000a));
    // Index 0 is the configuration descriptor; 1 and 2 are the two user descriptions, which can be
    // told apart only by their handles.
    ASSERT_EQ(measurement.descriptors.size(), 3u);
    EXPECT_EQ(peripheral->read_descriptor(measurement.descriptors[1]), (Bytes{'o', 'n', 'e'}));
    EXPECT_EQ(peripheral->read_descriptor(measurement.descriptors[2]), (Bytes{'t', 'w', 'o'}));
}

TYPED_TEST(CentralContract, NotificationsOfEachInstanceArriveTaggedWithItsHandle) {
    auto peripheral = this->ready(instances());
    ASSERT_NE(peripheral, nullptr);
    for (const std::uint16_t handle : {0x0003, 0x0006, 0x000a, 0x0010}) {
        ASSERT_TRUE(peripheral->subscribe(this->at(*peripheral, this->h(handle)))) << handle;
    }
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream.has_value()) << stream.error().text;
    // Turns the next notification into a tuple. A stream that has ended gives handle 0, which
    // matches none of the expected values, so the check fails without dereferencing nothing.
    auto next = [&] {
        auto notification = (*stream)->next({});
        return notification ? std::tuple(notification->uuid, notification->value_handle, notification->value)
                            : std::tuple(Uuid(), std::uint16_t{0}, Bytes{});
    };
    // Sent in another order than the subscriptions were made, so arrival order is what the checks
    // see. The value is the handle's low byte.
    for (const std::uint16_t handle : {0x0006, 0x0003, 0x0010, 0x000a}) {
        this->world->notify_at(kInstancesAddress, this->h(handle), {{static_cast<std::uint8_t>(handle)}});
    }
    EXPECT_EQ(next(), std::tuple(kTankLevel, this->h(0x0006), Bytes{0x06}));
    EXPECT_EQ(next(), std::tuple(kTankLevel, this->h(0x0003), Bytes{0x03}));
    EXPECT_EQ(next(), std::tuple(kMeasurement, this->h(0x0010), Bytes{0x10}));
    EXPECT_EQ(next(), std::tuple(kMeasurement, this->h(0x000a), Bytes{0x0a}));
    // Unsubscribing one instance leaves the other with its UUID subscribed, and its configuration too.
    const auto first = this->at(*peripheral, this->h(0x0003));
    const auto second = this->at(*peripheral, this->h(0x0006));
    ASSERT_TRUE(peripheral->unsubscribe(first));
    // 0x13 is sent before 0x16. If the unsubscribed instance still delivered, next() would return
    // 0x13 first and the check would fail, so no waiting for silence is needed.
    this->world->notify_at(kInstancesAddress, this->h(0x0003), {{0x13}});
    this->world->notify_at(kInstancesAddress, this->h(0x0006), {{0x16}});
    EXPECT_EQ(next(), std::tuple(kTankLevel, this->h(0x0006), Bytes{0x16}));
    // The second instance keeps 01 00 in its configuration, so unsubscribing must clear the
    // configuration of one handle and not of the UUID.
    EXPECT_EQ(peripheral->read_descriptor(first.descriptors.at(0)), (Bytes{0x00, 0x00}));
    EXPECT_EQ(peripheral->read_descriptor(second.descriptors.at(0)), (Bytes{0x01, 0x00}));
}

TYPED_TEST(CentralContract, TheConfigurationDescriptorFollowsSubscribingAndUnsubscribing) {
    auto peripheral = this->ready(thermo());
    ASSERT_NE(peripheral, nullptr);
    const auto thermo = this->characteristic(*peripheral, kThermo, kThermoService);
    const auto alarm = this->characteristic(*peripheral, kAlarm, kThermoService);
    auto configuration = [&](const central::Characteristic& characteristic) {
        // Read from the peripheral on every call and not remembered, so each check sees the
        // current value. at(0) throws if the characteristic has no descriptor.
        return peripheral->read_descriptor(characteristic.descriptors.at(0));
    };
    // Notifications set bit 0, indications bit 1; an indicate-only characteristic subscribes too.
    ASSERT_TRUE(peripheral->subscribe(thermo));
    ASSERT_TRUE(peripheral->subscribe(alarm));
    // The configuration is two bytes with the low byte first, so bit 0 reads as 01 00 and bit 1 as
    // 02 00.
    EXPECT_EQ(configuration(thermo), (Bytes{0x01, 0x00}));
    EXPECT_EQ(configuration(alarm), (Bytes{0x02, 0x00}));
    ASSERT_TRUE(peripheral->unsubscribe(alarm));
    EXPECT_EQ(configuration(alarm), (Bytes{0x00, 0x00}));
    // The other characteristic's notifications must have survived the unsubscribe.
    EXPECT_EQ(configuration(thermo), (Bytes{0x01, 0x00}));
    // Unsubscribing again has nothing left to stop.
    EXPECT_TRUE(peripheral->unsubscribe(alarm));
}

TYPED_TEST(CentralContract, UnsubscribingStopsThatCharacteristicAloneAndSubscribingResumesIt) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    const auto measurement = this->characteristic(*peripheral, kMeasurement, kHeartRate);
    ASSERT_TRUE(peripheral->subscribe(measurement));
    ASSERT_TRUE(peripheral->subscribe(this->characteristic(*peripheral, kBatteryLevel, kBattery)));
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream.has_value()) << stream.error().text;
    auto next = [&] {
        auto notification = (*stream)->next({});
        // An ended stream gives an empty UUID, which fails the comparison instead of being
        // dereferenced.
        return notification ? std::pair(notification->uuid, notification->value) : std::pair(Uuid(), Bytes{});
    };
    this->world->notify(kAddress, kMeasurement, {{0x01}});
    EXPECT_EQ(next(), std::pair(kMeasurement, Bytes{0x01}));
    ASSERT_TRUE(peripheral->unsubscribe(measurement));
    // Sent ahead of the battery level on purpose: if the next value to arrive is 0x63, 0x02 was
    // not delivered.
    this->world->notify(kAddress, kMeasurement, {{0x02}});
    this->world->notify(kAddress, kBatteryLevel, {{0x63}});
    EXPECT_EQ(next(), std::pair(kBatteryLevel, Bytes{0x63}));
    // Subscribes with the same characteristic object as before, which must still be valid after
    // the unsubscribe. The stream is also the one taken at the start.
    ASSERT_TRUE(peripheral->subscribe(measurement));
    this->world->notify(kAddress, kMeasurement, {{0x03}});
    this->world->notify(kAddress, kBatteryLevel, {{0x62}});
    EXPECT_EQ(next(), std::pair(kMeasurement, Bytes{0x03}));
    EXPECT_EQ(next(), std::pair(kBatteryLevel, Bytes{0x62}));
}

TYPED_TEST(CentralContract, TheLinkMtuIsKnownWhileConnected) {
    this->world->add(pulse());
    auto peripheral = this->peripheral();
    ASSERT_NE(peripheral, nullptr);
    // Without a link there is no MTU, and the answer is nothing rather than a default.
    EXPECT_EQ(peripheral->mtu(), std::nullopt);
    ASSERT_TRUE(peripheral->connect());
    ASSERT_TRUE(peripheral->discover_services());
    // The world tells which MTU this spec leads to, as the value can depend on the stack. It is
    // polled because it may become known only after the link is up.
    EXPECT_TRUE(eventually([&] { return peripheral->mtu() == this->world->link_mtu(pulse()); }));
    ASSERT_TRUE(peripheral->disconnect());
    // The old value must not linger once the link is gone.
    EXPECT_TRUE(eventually([&] { return peripheral->mtu() == std::nullopt; }));
}

TYPED_TEST(CentralContract, ExchangesNeedTheLink) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    // Looked up while the link is up, so that the calls below fail for want of the link and not
    // for want of a characteristic.
    const auto location = this->characteristic(*peripheral, kLocation, kHeartRate);
    const auto control = this->characteristic(*peripheral, kControlPoint, kHeartRate);
    const auto measurement = this->characteristic(*peripheral, kMeasurement, kHeartRate);
    ASSERT_TRUE(peripheral->disconnect());
    // Without this wait a call could still go out on a link that is about to close, and its error
    // would vary.
    ASSERT_TRUE(eventually([&] { return peripheral->is_connected() == false; }));
    const Error not_connected{ErrorKind::not_connected, "Not connected"};
    EXPECT_EQ(peripheral->read(location).error(), not_connected);
    EXPECT_EQ(peripheral->write(control, Bytes{0x01}, central::WriteType::WithResponse).error(),
              not_connected);
    EXPECT_EQ(peripheral->subscribe(measurement).error(), not_connected);
    // Looked up after the disconnect: the characteristics and descriptors that were discovered
    // stay listed.
    const auto battery = this->characteristic(*peripheral, kBatteryLevel, kBattery);
    ASSERT_EQ(battery.descriptors.size(), 1u);
    EXPECT_EQ(peripheral->read_descriptor(battery.descriptors.front()).error(), not_connected);
}

TYPED_TEST(CentralContract, FailuresKeepTheirKindAndText) {
    if (!this->world->stages(Staging::planned_failures)) GTEST_SKIP() << "failures cannot be planned";
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    const auto location = this->characteristic(*peripheral, kLocation, kHeartRate);
    const auto control = this->characteristic(*peripheral, kControlPoint, kHeartRate);
    const auto measurement = this->characteristic(*peripheral, kMeasurement, kHeartRate);
    const auto battery = this->characteristic(*peripheral, kBatteryLevel, kBattery);
    ASSERT_EQ(battery.descriptors.size(), 1u);
    // Makes the one call that the planned failure is meant for and reduces its answer to success
    // or error, so that operations with different result types fit one table.
    auto run = [&](Operation operation) -> central::Result<void> {
        switch (operation) {
            case Operation::connect:
                return peripheral->connect();
            case Operation::read: {
                auto value = peripheral->read(location);
                if (!value) return std::unexpected(value.error());
                return {};
            }
            case Operation::write:
                return peripheral->write(control, Bytes{0x01}, central::WriteType::WithResponse);
            case Operation::subscribe:
                return peripheral->subscribe(measurement);
            case Operation::unsubscribe:
                // Unsubscribing has something to stop only after a subscribe, so that comes first.
                // An error from the subscribe is returned as it is and would show up as a mismatch
                // with the expected one.
                if (auto subscribed = peripheral->subscribe(measurement); !subscribed) return subscribed;
                return peripheral->unsubscribe(measurement);
            case Operation::read_descriptor: {
                auto value = peripheral->read_descriptor(battery.descriptors.front());
                if (!value) return std::unexpected(value.error());
                return {};
            }
        }
        return {};
    };
    // Each row holds the error as a caller must see it, and the world works out what its backend
    // has to raise to get there. Several rows use the same operation with different errors, so the
    // outcome has to follow the error and not the operation.
    const struct {
        Operation operation;
        Uuid characteristic;
        Error error;
    } cases[] = {
        {Operation::read, kLocation, {ErrorKind::permission, "Permission denied"}},
        {Operation::write, kControlPoint, {ErrorKind::permission, "Permission denied"}},
        {Operation::read, kLocation, {ErrorKind::not_connected, "Not connected"}},
        {Operation::subscribe,
         kMeasurement,
         {ErrorKind::not_supported, "The operation is not supported: notify"}},
        {Operation::read, kLocation, {ErrorKind::timeout, "Timed out after 25s"}},
        {Operation::write, kControlPoint, {ErrorKind::in_progress, "In Progress"}},
        {Operation::read, kLocation, {ErrorKind::authentication, "Authentication Failed"}},
        {Operation::write, kControlPoint, {ErrorKind::invalid_argument, "Invalid arguments in method call"}},
        {Operation::connect, kLocation, {ErrorKind::not_found, "Device not found"}},
        {Operation::read, kLocation, {ErrorKind::other, "Operation failed with ATT error: 0x0e"}},
        {Operation::read_descriptor, kBatteryLevel, {ErrorKind::permission, "Permission denied"}},
        {Operation::read_descriptor, kBatteryLevel, {ErrorKind::timeout, "Timed out after 25s"}},
        {Operation::unsubscribe, kMeasurement, {ErrorKind::in_progress, "In Progress"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text);
        // Planned just before the call it is for, so rows cannot disturb one another as long as
        // each planned failure is used up.
        this->world->fail_next(kAddress, c.characteristic, c.operation, c.error);
        EXPECT_EQ(run(c.operation).error(), c.error);
        // Only the next call failed.
        EXPECT_TRUE(run(c.operation).has_value());
    }
}

// Pairing asks only the caller's agent; a refusal comes back as an authentication failure and
// leaves the peripheral unpaired.
TYPED_TEST(CentralContract, PairingAsksTheCallersAgentAndAnswersWithItsOutcome) {
    if (!this->world->stages(Staging::pairing_prompts)) GTEST_SKIP() << "its pairings ask nothing";
    using central::PairingPrompt;
    // One row of the table: what the pairing asks, how the user answers, and the error expected,
    // if any. The row's name appears in the trace when a check fails.
    struct Case {
        const char* name;
        PairingPrompt prompt;
        std::optional<std::string> answer;
        std::optional<Error> error;
    };
    // The passkey is 4321 throughout. "004321" is the same number with leading zeros and pairs;
    // "4322" is a valid entry but the wrong number and fails. Showing a passkey succeeds without
    // an answer, while confirming without one is a refusal.
    const std::vector<Case> cases{
        {"passkey shown", PairingPrompt::DisplayPasskey, std::nullopt, std::nullopt},
        {"passkey confirmed", PairingPrompt::Confirm, "", std::nullopt},
        {"confirmation refused", PairingPrompt::Confirm, std::nullopt,
         Error{ErrorKind::authentication, "Authentication Rejected"}},
        {"passkey typed", PairingPrompt::EnterPasskey, "004321", std::nullopt},
        {"passkey typed wrong", PairingPrompt::EnterPasskey, "4322",
         Error{ErrorKind::authentication, "Authentication Failed"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A peripheral of its own for each row, from ...:20 to ...:24, so every row starts
        // unpaired.
        const std::string address = "AA:BB:CC:DD:EE:" + std::to_string(20 + index++);
        PeripheralSpec spec{address, "Lock", -50, {}};
        spec.pairing = c.prompt;
        spec.passkey = 4321;
        this->world->add(spec);
        auto peripheral = this->peripheral(address);
        ASSERT_NE(peripheral, nullptr);
        // Checked before pairing, so that the final state is known to come from this row.
        EXPECT_EQ(peripheral->pairing_state(), central::PairingState{});
        tessaly_test::ScriptedAgent agent(c.answer);
        auto paired = peripheral->pair(agent);
        // Exactly one question, and an ASSERT because the next lines index it.
        ASSERT_EQ(agent.seen().size(), 1u);
        EXPECT_EQ(agent.seen()[0].prompt, c.prompt);
        // When the user has to type the passkey the agent is not expected to have been told it, so
        // it is compared for the other prompts.
        if (c.prompt != PairingPrompt::EnterPasskey) EXPECT_EQ(agent.seen()[0].passkey, 4321u);
        if (c.error) {
            // Compares both the kind and the text of the error.
            EXPECT_EQ(paired, std::unexpected(*c.error));
            EXPECT_EQ(peripheral->pairing_state(), central::PairingState{});
        } else {
            EXPECT_TRUE(paired.has_value()) << paired.error().text;
            EXPECT_TRUE(eventually([&] {
                return peripheral->pairing_state() == central::PairingState{true, true, false};
            }));
        }
    }
}

TYPED_TEST(CentralContract, AJustWorksPairingAsksNothingAndLeavesThePeripheralPairedAndBonded) {
    this->world->add(pulse());
    auto peripheral = this->peripheral();
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(peripheral->pairing_state(), central::PairingState{});
    // Refuses whatever it would be asked.
    tessaly_test::ScriptedAgent agent(std::nullopt);
    auto paired = peripheral->pair(agent);
    ASSERT_TRUE(paired.has_value()) << paired.error().text;
    // The agent would have refused, so a success together with an empty list shows that nothing
    // was asked.
    EXPECT_TRUE(agent.seen().empty());
    EXPECT_TRUE(eventually([&] {
        return peripheral->pairing_state() == central::PairingState{true, true, false};
    }));
    // The paired link serves exchanges.
    auto connected = peripheral->connect();
    // connect() must succeed whether or not the pairing left a link open.
    ASSERT_TRUE(connected.has_value()) << connected.error().text;
    auto discovered = peripheral->discover_services();
    ASSERT_TRUE(discovered.has_value()) << discovered.error().text;
    EXPECT_EQ(peripheral->read(this->characteristic(*peripheral, kBatteryLevel, kBattery)), Bytes{0x64});
}

TYPED_TEST(CentralContract, AForgottenPeripheralLeavesTheListing) {
    this->world->add(pulse());
    // A second peripheral shows that just the forgotten one is removed and not the whole listing.
    this->world->add({"AA:BB:CC:DD:EE:02", "Stays", -70, {}});
    auto peripheral = this->peripheral();
    ASSERT_NE(peripheral, nullptr);
    // Both have to be listed before forget(). Otherwise a count of one could also mean that the
    // second had not appeared yet.
    ASSERT_NE(this->peripheral("AA:BB:CC:DD:EE:02"), nullptr);
    tessaly_test::ScriptedAgent agent("");
    // Paired first, so that forgetting has a pairing to remove as well as a listing.
    ASSERT_TRUE(peripheral->pair(agent).has_value());
    ASSERT_TRUE(peripheral->forget().has_value());
    auto adapter = this->adapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(eventually([&] { return adapter->peripherals().value().size() == 1; }));
    EXPECT_EQ(adapter->peripherals().value().front()->id(), this->world->id_of("AA:BB:CC:DD:EE:02"));
}

TYPED_TEST(CentralContract, APeripheralThatGoesAwayLeavesTheListing) {
    this->world->add(pulse());
    this->world->add({"AA:BB:CC:DD:EE:02", "Stays", -70, {}});
    // Waits for both peripherals, so that the count of one below can be reached only by a removal.
    ASSERT_NE(this->peripheral("AA:BB:CC:DD:EE:02"), nullptr);
    ASSERT_NE(this->peripheral(), nullptr);
    this->world->drop(kAddress);
    auto adapter = this->adapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(eventually([&] { return adapter->peripherals().value().size() == 1; }));
    // A count of one could also be the wrong one left, so the identifier is checked.
    EXPECT_EQ(adapter->peripherals().value().front()->id(), this->world->id_of("AA:BB:CC:DD:EE:02"));
}

TYPED_TEST(CentralContract, AConnectedPeripheralThatGoesAwayIsHeardToHaveLostItsLink) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    // Taken before the drop, so its change cannot come in between and be missed.
    const auto seen = this->changes_so_far();
    this->world->drop(kAddress);
    // A peripheral that is gone may answer with an error instead of false. Both count as having
    // lost the link.
    EXPECT_TRUE(this->heard_after(seen, [&] { return !peripheral->is_connected().value_or(false); }));
}

TYPED_TEST(CentralContract, AnAdapterTellsItsNameAddressAndPower) {
    auto adapter = this->adapter();
    ASSERT_NE(adapter, nullptr);
    auto info = adapter->info();
    ASSERT_TRUE(info.has_value()) << info.error().text;
    EXPECT_EQ(info->id, "hci0");
    // The address need only parse, since its value depends on the world.
    EXPECT_TRUE(gattlink::parse_address(info->address).has_value()) << info->address;
    EXPECT_TRUE(info->powered);
}

TYPED_TEST(CentralContract, AnAdapterThatGoesAwayFailsItsCallsWithNotFound) {
    if (!this->world->stages(Staging::adapters_come_and_go)) GTEST_SKIP() << "its adapters stay";
    this->world->add(pulse());
    auto adapter = this->adapter();
    ASSERT_NE(adapter, nullptr);
    // Waits until the peripheral is listed, so the adapter is known to be working before it is
    // removed.
    ASSERT_NE(this->peripheral(), nullptr);
    this->world->remove_adapter();
    const Error gone{ErrorKind::not_found, "Device not found"};
    // The adapter object is kept from before. Its calls must start to fail, not go on answering
    // from an old listing.
    EXPECT_TRUE(eventually([&] { return !adapter->peripherals().has_value(); }));
    EXPECT_EQ(adapter->peripherals().error(), gone);
    // Only the kind is compared here; for the listing and the info the text is compared too.
    EXPECT_EQ(adapter->start_scan({}).error().kind, ErrorKind::not_found);
    EXPECT_EQ(adapter->info().error(), gone);
    auto adapters = this->world->central()->adapters();
    ASSERT_TRUE(adapters.has_value()) << adapters.error().text;
    // The central itself still works: having no adapters is an empty list and not an error.
    EXPECT_TRUE(adapters->empty());
}

TYPED_TEST(CentralContract, AdaptersComingAndGoingAreHeardWithTheirNamesAddressesAndPower) {
    if (!this->world->stages(Staging::adapters_come_and_go)) GTEST_SKIP() << "its adapters stay";
    // hci0 has to be listed before the first step, which expects it beside hci1.
    ASSERT_NE(this->adapter(), nullptr);
    const auto hci0 = this->world->adapter_info("hci0");
    const auto hci1 = this->world->adapter_info("hci1");
    // The steps build on one another, so their order matters: each expected list is the state
    // after all the steps so far. In the last one hci0 returns after hci1 but is expected first,
    // so the order does not depend on which came first.
    const struct {
        const char* label;
        std::function<void(World&)> act;
        std::vector<central::AdapterInfo> listed;
    } steps[] = {
        {"a second adapter is plugged in", [](World& w) { w.add_adapter("hci1"); }, {hci0, hci1}},
        {"the first goes away", [](World& w) { w.remove_adapter(); }, {hci1}},
        {"it comes back", [](World& w) { w.add_adapter("hci0"); }, {hci0, hci1}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        const auto seen = this->changes_so_far();
        step.act(*this->world);
        // Whole entries are compared, so an adapter that is announced before its address or power
        // is known does not satisfy the wait.
        EXPECT_TRUE(this->heard_after(seen, [&] { return this->adapter_infos() == step.listed; }));
        EXPECT_EQ(this->adapter_infos(), step.listed);
    }
}

TYPED_TEST(CentralContract, PowerSwitchedElsewhereIsHeardAndSetPoweredTurnsItBackOn) {
    auto adapter = this->adapter();
    ASSERT_NE(adapter, nullptr);
    // value() throws if the adapter cannot answer, which fails the case and is not mistaken for
    // being switched off.
    auto powered = [&] { return adapter->info().value().powered; };
    auto seen = this->changes_so_far();
    this->world->switch_power(false);
    EXPECT_TRUE(this->heard_after(seen, [&] { return !powered(); }));
    // Switched off and blocked are separate states: this adapter can be turned back on by a call,
    // as the next step does.
    EXPECT_FALSE(adapter->info().value().blocked);

    // Read again, so that the change from switching off does not count as news for switching on.
    seen = this->changes_so_far();
    ASSERT_TRUE(adapter->set_powered(true));
    EXPECT_TRUE(this->heard_after(seen, powered));
    // Compares every field, so switching the power off and on must leave the name and address as
    // they were.
    EXPECT_EQ(adapter->info().value(), this->world->adapter_info("hci0"));
}

TYPED_TEST(CentralContract, TheServiceStoppingAndStartingIsHeard) {
    if (!this->world->stages(Staging::service_restart))
        GTEST_SKIP() << "its Bluetooth service serves the whole run";
    ASSERT_NE(this->adapter(), nullptr);
    auto seen = this->changes_so_far();
    this->world->stop_service();
    EXPECT_TRUE(this->heard_after(seen, [&] {
        auto adapters = this->world->central()->adapters();
        // An empty list would not do here: a caller has to be able to tell a stopped service from
        // one that has no adapters.
        return !adapters && adapters.error().kind == ErrorKind::service_unavailable;
    }));

    // Taken while the service is down, so the wait below is for changes that belong to the start.
    seen = this->changes_so_far();
    this->world->start_service();
    // While the service is still down adapter_infos() gives an empty list, so the wait goes on
    // until the adapter is back.
    EXPECT_TRUE(this->heard_after(seen, [&] { return this->adapter_infos().size() == 1; }));
    EXPECT_EQ(this->adapter_infos(), std::vector{this->world->adapter_info("hci0")});
}

TYPED_TEST(CentralContract, ALinkThatDropsWhileSubscribedIsHeardAndReconnectingResumesNotifications) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    const auto measurement = this->characteristic(*peripheral, kMeasurement, kHeartRate);
    ASSERT_TRUE(peripheral->subscribe(measurement));
    // Taken before the link drops and read again at the end: one stream must outlast the
    // reconnection.
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream.has_value()) << stream.error().text;

    // Read after subscribing, so that changes from the setup are not taken for the drop.
    const auto seen = this->changes_so_far();
    this->world->drop_link(kAddress);
    EXPECT_TRUE(this->heard_after(seen, [&] { return peripheral->is_connected() == false; }));
    EXPECT_EQ(peripheral->read(this->characteristic(*peripheral, kLocation, kHeartRate)).error(),
              (Error{ErrorKind::not_connected, "Not connected"}));
    // What the peripheral sends while the link is down reaches nobody.
    this->world->notify(kAddress, kMeasurement, {{0x06, 0x01}});

    // The order matters: the link first, then the services, then the subscription. The
    // characteristic is looked up again after discovery instead of reusing the one from the old
    // link.
    ASSERT_TRUE(peripheral->connect());
    ASSERT_TRUE(peripheral->discover_services());
    ASSERT_TRUE(peripheral->subscribe(this->characteristic(*peripheral, kMeasurement, kHeartRate)));
    this->world->notify(kAddress, kMeasurement, {{0x06, 0x02}});
    auto notification = (*stream)->next({});
    ASSERT_TRUE(notification.has_value());
    // The first value to come out is 0x02, so the one sent while the link was down was dropped and
    // not kept for later.
    EXPECT_EQ(notification->value, (Bytes{0x06, 0x02}));
}

TYPED_TEST(CentralContract, TwoPeripheralsConnectedAtOnceKeepTheirOwnLinksAndStreams) {
    if (!this->world->stages(Staging::two_links)) GTEST_SKIP() << "its adapter carries one link at a time";
    // Both peripherals stay connected from here on, the second being added while the first one's
    // link is up.
    auto first = this->ready();
    auto second = this->ready(thermo());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Reading from both shows that the second connection did not replace the first.
    EXPECT_EQ(first->read(this->characteristic(*first, kLocation, kHeartRate)), Bytes{0x01});
    EXPECT_EQ(second->read(this->characteristic(*second, kThermo, kThermoService)), (Bytes{0xe7, 0x00}));
    ASSERT_TRUE(first->subscribe(this->characteristic(*first, kMeasurement, kHeartRate)));
    ASSERT_TRUE(second->subscribe(this->characteristic(*second, kThermo, kThermoService)));
    auto first_stream = first->notifications();
    auto second_stream = second->notifications();
    ASSERT_TRUE(first_stream.has_value()) << first_stream.error().text;
    ASSERT_TRUE(second_stream.has_value()) << second_stream.error().text;
    // Takes a stream by reference; the callers dereference twice, once for the result and once for
    // the pointer in it.
    auto next = [](central::NotificationStream& stream) {
        auto notification = stream.next({});
        return notification ? std::pair(notification->uuid, notification->value) : std::pair(Uuid(), Bytes{});
    };
    // One notification for each peripheral: a value on the wrong stream would fail the check of
    // its UUID.
    this->world->notify(kAddress, kMeasurement, {{0x06, 0x50}});
    this->world->notify(kThermoAddress, kThermo, {{0xe8, 0x00}});
    EXPECT_EQ(next(**first_stream), std::pair(kMeasurement, Bytes{0x06, 0x50}));
    EXPECT_EQ(next(**second_stream), std::pair(kThermo, Bytes{0xe8, 0x00}));

    // One goes; the other keeps its link and its notifications.
    ASSERT_TRUE(first->disconnect());
    EXPECT_TRUE(eventually([&] { return first->is_connected() == false; }));
    // Checked right after the first link is seen to be down, so a disconnect that took both links
    // would show.
    EXPECT_EQ(second->is_connected(), true);
    // A new value after the disconnect shows that the second subscription is alive and not just
    // its connection state.
    this->world->notify(kThermoAddress, kThermo, {{0xe9, 0x00}});
    EXPECT_EQ(next(**second_stream), std::pair(kThermo, Bytes{0xe9, 0x00}));
}

TYPED_TEST(CentralContract, ConcurrentCallsOnOnePeripheralEachGetTheirOwnAnswer) {
    auto peripheral = this->ready();
    ASSERT_NE(peripheral, nullptr);
    // The characteristics are looked up before the threads start, so the threads share them
    // without changing them.
    const auto battery = this->characteristic(*peripheral, kBatteryLevel, kBattery);
    const auto location = this->characteristic(*peripheral, kLocation, kHeartRate);
    const auto control = this->characteristic(*peripheral, kControlPoint, kHeartRate);
    const auto rx = this->characteristic(*peripheral, kUartRx, kUart);
    constexpr int kRounds = 20;
    // Four threads add to this, so it is atomic. The threads count failures and leave the checking
    // to the main thread.
    std::atomic<int> failures{0};
    {
        // The threads are joined when this vector goes out of scope, so the checks after the block
        // see every call finished.
        std::vector<std::jthread> callers;
        callers.emplace_back([&] {
            // A failed read does not equal the value either, so an error and another caller's
            // answer both add one.
            for (int i = 0; i < kRounds; ++i) failures += peripheral->read(battery) != Bytes{0x64};
        });
        callers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) failures += peripheral->read(location) != Bytes{0x01};
        });
        callers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The value is the number of the round, which lets the order be checked
                // afterwards.
                const Bytes value{static_cast<std::uint8_t>(i)};
                failures += !peripheral->write(control, value, central::WriteType::WithResponse);
            }
        });
        callers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Starts at 0x80, so this writer sends 0x80 to 0x93 while the other sends 0x00 to
                // 0x13. The ranges do not overlap, and a value at the wrong characteristic is
                // recognised.
                const Bytes value{static_cast<std::uint8_t>(0x80 + i)};
                // Writes without response are counted as failed when the call itself reports an
                // error; their arrival is checked below.
                failures += !peripheral->write(rx, value, central::WriteType::WithoutResponse);
            }
        });
    }
    EXPECT_EQ(failures.load(), 0);
    // Each writer's values arrive in its own order.
    const auto control_writes = this->world->writes(kAddress, kControlPoint);
    const auto rx_writes = this->world->writes(kAddress, kUartRx);
    // The sizes are asserted first because the loop indexes both lists; they also catch a write
    // that was lost or sent twice.
    ASSERT_EQ(control_writes.size(), std::size_t{kRounds});
    ASSERT_EQ(rx_writes.size(), std::size_t{kRounds});
    for (int i = 0; i < kRounds; ++i) {
        // No order is required between the two writers, only within each one, so the two lists are
        // checked separately.
        EXPECT_EQ(control_writes[i].value, Bytes{static_cast<std::uint8_t>(i)});
        EXPECT_EQ(rx_writes[i].value, Bytes{static_cast<std::uint8_t>(0x80 + i)});
    }
}

}  // namespace
}  // namespace central_contract
