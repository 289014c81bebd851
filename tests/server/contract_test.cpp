// The peripheral server contract (gattlink/peripheral_server.hpp), run on every world of
// server_worlds.hpp: a profile served from one adapter, used by a central on another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gattlink/sim/twin.hpp"
#include "server_worlds.hpp"
#include "support/eventually.hpp"

namespace server_contract {
namespace {

namespace central = gattlink::central;
namespace property = central::property;
using gattlink::DeviceProfile;
using gattlink::ProfileCharacteristic;
using gattlink::ProfileDescriptor;
using gattlink::ProfileNotification;
using gattlink::ProfileService;
using gattlink::server::Activity;
using gattlink::server::ActivityKind;
using gattlink::server::Serving;
using tessaly_test::eventually;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Uuid vendor(std::uint16_t n) {
    return *Uuid::parse("a7c1" + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n) +
                        "-2f3e-4b5a-8c6d-7e8f90a1b2c3");
}

const Uuid kService = vendor(1);
const Uuid kGreeting = vendor(101);
const Uuid kSetting = vendor(102);
const Uuid kCounter = vendor(103);
const Uuid kAlarm = vendor(104);
const Uuid kCommand = vendor(105);
const Uuid kRequest = vendor(106);
const Uuid kUserDescription = Uuid::from_u16(0x2901);
const Uuid kConfiguration = Uuid::from_u16(0x2902);

// Attributes after the handles a serving stack keeps for its own services (bluetoothd: up to 0x0014).
constexpr std::uint16_t kGreetingValue = 0x0032;
constexpr std::uint16_t kSettingValue = 0x0034;
constexpr std::uint16_t kCounterValue = 0x0036;
constexpr std::uint16_t kCounterLabel = 0x0038;
constexpr std::uint16_t kAlarmValue = 0x003a;
constexpr std::uint16_t kCommandValue = 0x003d;
constexpr std::uint16_t kRequestValue = 0x003f;

ProfileCharacteristic characteristic(const Uuid& uuid, std::uint16_t value_handle, std::uint8_t properties,
                                     std::optional<Bytes> value,
                                     std::vector<ProfileDescriptor> descriptors = {}) {
    return {.uuid = uuid,
            .properties = properties,
            .value = std::move(value),
            .descriptors = std::move(descriptors),
            .handle = static_cast<std::uint16_t>(value_handle - 1),
            .value_handle = value_handle};
}

ProfileNotification notification(std::chrono::milliseconds at, const Uuid& uuid, std::uint16_t handle,
                                 Bytes value) {
    return {.offset = at, .characteristic = uuid, .value = std::move(value), .value_handle = handle};
}

// A device as a profile holds it: reads, both kinds of writes, a notifying and an indicating
// characteristic, descriptors, and notifications of both.
DeviceProfile served_profile() {
    DeviceProfile profile;
    profile.id = "D0:5A:00:00:00:42";
    profile.name = "Served";
    profile.advertising.service_uuids = {kService};
    profile.advertising.manufacturer_data = {{0x0059, {0x01, 0x02}}};
    profile.advertising.appearance = 0x0341;
    const Bytes configuration_off{0x00, 0x00};
    profile.services = {ProfileService{
        .uuid = kService,
        .primary = true,
        .characteristics =
            {characteristic(kGreeting, kGreetingValue, property::kRead, Bytes{'h', 'e', 'l', 'l', 'o'}),
             characteristic(kSetting, kSettingValue,
                            property::kRead | property::kWrite | property::kWriteWithoutResponse,
                            Bytes{0x00}),
             characteristic(
                 kCounter, kCounterValue, property::kNotify, std::nullopt,
                 {{.uuid = kConfiguration, .flags = {}, .value = configuration_off, .handle = 0x0037},
                  {.uuid = kUserDescription,
                   .flags = {},
                   .value = Bytes{'C', 'o', 'u', 'n', 't', 'e', 'r'},
                   .handle = kCounterLabel}}),
             characteristic(
                 kAlarm, kAlarmValue, property::kRead | property::kIndicate, Bytes{0x00},
                 {{.uuid = kConfiguration, .flags = {}, .value = configuration_off, .handle = 0x003b}}),
             characteristic(kCommand, kCommandValue, property::kWriteWithoutResponse, std::nullopt),
             characteristic(kRequest, kRequestValue, property::kWrite, std::nullopt)},
        .handle = 0x0030,
        .end_handle = kRequestValue}};
    profile.notifications = {notification(0ms, kCounter, kCounterValue, {0x01}),
                             notification(100ms, kCounter, kCounterValue, {0x02}),
                             notification(150ms, kAlarm, kAlarmValue, {0x10}),
                             notification(250ms, kCounter, kCounterValue, {0x03})};
    return profile;
}

// Takes a serving's activities as they come, hang-guarded.
class ActivityReader {
  public:
    explicit ActivityReader(Serving& serving) : serving_(serving) {}

    // The activities taken so far and the next ones, until `done` holds for them (or the guard ends).
    const std::vector<Activity>& until(const std::function<bool(const std::vector<Activity>&)>& done) {
        const tessaly_test::HangGuard guard;
        while (!done(taken_)) {
            auto activity = serving_.next_activity(guard.token());
            if (!activity) break;
            taken_.push_back(std::move(*activity));
        }
        return taken_;
    }

    const std::vector<Activity>& until_kind(ActivityKind kind) {
        return until([kind](const auto& taken) {
            return std::ranges::any_of(taken,
                                       [kind](const Activity& activity) { return activity.kind == kind; });
        });
    }

  private:
    Serving& serving_;
    std::vector<Activity> taken_;
};

// What a test compares of an activity: all but its time.
struct Seen {
    ActivityKind kind;
    std::string central;
    std::uint16_t handle;
    std::optional<Uuid> uuid;
    Bytes value;
    std::optional<central::WriteType> write_type;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend void PrintTo(const Seen& seen, std::ostream* out) {
        *out << static_cast<int>(seen.kind) << " " << seen.central << " " << seen.handle << " "
             << (seen.uuid ? seen.uuid->to_string() : "-") << " " << seen.value.size() << " bytes";
    }
};

std::vector<Seen> seen(const std::vector<Activity>& activities) {
    std::vector<Seen> out;
    for (const auto& activity : activities)
        out.push_back({activity.kind, activity.central, activity.handle, activity.uuid, activity.value,
                       activity.write_type});
    return out;
}

template <class World>
class ServerContract : public ::testing::Test {
  protected:
    std::unique_ptr<Serving> serve(const DeviceProfile& profile) {
        gattlink::server::ServeOptions options;
        options.adapter = world.serving_adapter();
        auto serving = world.server().serve(profile, options);
        EXPECT_TRUE(serving) << serving.error().text;
        return serving ? std::move(*serving) : nullptr;
    }

    // The served peripheral, connected, with its services discovered.
    std::shared_ptr<central::Peripheral> open(const Serving& serving) {
        auto peripheral = world.find(serving.report().adapter);
        if (!peripheral) {
            ADD_FAILURE() << "the central never heard " << serving.report().adapter;
            return nullptr;
        }
        EXPECT_TRUE(peripheral->connect());
        EXPECT_TRUE(peripheral->discover_services());
        return peripheral;
    }

    central::Characteristic at(central::Peripheral& peripheral, std::uint16_t value_handle) {
        for (const auto& found : peripheral.characteristics()) {
            if (found.value_handle == value_handle) return found;
        }
        ADD_FAILURE() << "no characteristic at " << value_handle;
        return {};
    }

    Bytes read(central::Peripheral& peripheral, std::uint16_t value_handle) {
        auto value = peripheral.read(at(peripheral, value_handle));
        EXPECT_TRUE(value) << value.error().text;
        return value.value_or(Bytes{});
    }

    World world;
};

TYPED_TEST_SUITE(ServerContract, Worlds, WorldNames);

TYPED_TEST(ServerContract, ServesTheProfilesDatabaseAtItsHandles) {
    const auto profile = served_profile();
    auto serving = this->serve(profile);
    ASSERT_TRUE(serving);
    const auto& report = serving->report();
    EXPECT_TRUE(report.advertising);
    EXPECT_TRUE(report.handles_kept);
    EXPECT_THAT(report.services, ::testing::ElementsAre(kService));
    EXPECT_THAT(report.refusals, ::testing::IsEmpty());

    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    std::vector<Uuid> services;
    for (const auto& service : peripheral->services()) services.push_back(service.uuid);
    auto expected = this->world.stack_services();
    expected.push_back(kService);
    EXPECT_THAT(services, ::testing::UnorderedElementsAreArray(expected));
    for (const auto& captured : profile.services.front().characteristics) {
        SCOPED_TRACE(captured.uuid.to_string());
        const auto found = this->at(*peripheral, captured.value_handle);
        EXPECT_EQ(found.uuid, captured.uuid);
        EXPECT_EQ(found.properties, captured.properties);
        if (captured.properties & property::kRead) {
            EXPECT_EQ(this->read(*peripheral, captured.value_handle), captured.value);
        }
    }
    const auto counter = this->at(*peripheral, kCounterValue);
    const auto label = std::ranges::find(counter.descriptors, kCounterLabel, &central::Descriptor::handle);
    ASSERT_NE(label, counter.descriptors.end());
    EXPECT_EQ(peripheral->read_descriptor(*label), (Bytes{'C', 'o', 'u', 'n', 't', 'e', 'r'}));
    EXPECT_TRUE(peripheral->disconnect());
}

TYPED_TEST(ServerContract, KeepsWhatIsWrittenWithAndWithoutResponse) {
    auto serving = this->serve(served_profile());
    ASSERT_TRUE(serving);
    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    const auto setting = this->at(*peripheral, kSettingValue);
    const struct {
        Bytes value;
        central::WriteType type;
    } writes[] = {{{0xaa, 0xbb}, central::WriteType::WithResponse},
                  {{0xcc}, central::WriteType::WithoutResponse}};
    for (const auto& write : writes) {
        SCOPED_TRACE(write.value.size());
        ASSERT_TRUE(peripheral->write(setting, write.value, write.type));
        // A read follows a write without response on one link, so it answers what was written.
        EXPECT_EQ(this->read(*peripheral, kSettingValue), write.value);
    }
    EXPECT_TRUE(peripheral->disconnect());
}

TYPED_TEST(ServerContract, ReportsWhatTheCentralDoesInOrder) {
    auto serving = this->serve(served_profile());
    ASSERT_TRUE(serving);
    ActivityReader reader(*serving);
    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    this->read(*peripheral, kGreetingValue);
    ASSERT_TRUE(peripheral->write(this->at(*peripheral, kSettingValue), Bytes{0x07},
                                  central::WriteType::WithResponse));
    ASSERT_TRUE(peripheral->write(this->at(*peripheral, kCommandValue), Bytes{0x08},
                                  central::WriteType::WithoutResponse));
    ASSERT_TRUE(peripheral->write(this->at(*peripheral, kRequestValue), Bytes{0x09},
                                  central::WriteType::WithResponse));
    const auto counter = this->at(*peripheral, kCounterValue);
    ASSERT_TRUE(peripheral->read_descriptor(
        *std::ranges::find(counter.descriptors, kCounterLabel, &central::Descriptor::handle)));
    ASSERT_TRUE(peripheral->subscribe(counter));
    ASSERT_TRUE(peripheral->unsubscribe(counter));
    ASSERT_TRUE(peripheral->disconnect());

    const auto central = this->world.central_address();
    std::optional<central::WriteType> either;
    if (this->world.tells_either_write_type()) either = central::WriteType::WithResponse;
    const std::vector<Seen> expected = {
        {ActivityKind::connected, central, 0, std::nullopt, {}, std::nullopt},
        {ActivityKind::read, central, kGreetingValue, kGreeting, {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {ActivityKind::write, central, kSettingValue, kSetting, {0x07}, either},
        {ActivityKind::write, central, kCommandValue, kCommand, {0x08}, central::WriteType::WithoutResponse},
        {ActivityKind::write, central, kRequestValue, kRequest, {0x09}, central::WriteType::WithResponse},
        {ActivityKind::read,
         central,
         kCounterLabel,
         kUserDescription,
         {'C', 'o', 'u', 'n', 't', 'e', 'r'},
         std::nullopt},
        {ActivityKind::subscribed, central, kCounterValue, kCounter, {}, std::nullopt},
        {ActivityKind::unsubscribed, central, kCounterValue, kCounter, {}, std::nullopt},
        {ActivityKind::disconnected, central, 0, std::nullopt, {}, std::nullopt},
    };
    const auto& taken = reader.until_kind(ActivityKind::disconnected);
    EXPECT_EQ(seen(taken), expected);
    ASSERT_GE(taken.size(), 6u);
    EXPECT_TRUE(taken[5].descriptor);
    EXPECT_EQ(taken[5].characteristic, kCounter);
}

TYPED_TEST(ServerContract, ReplaysTheNotificationsOfWhatIsSubscribedInOrderAndInALoop) {
    const auto profile = served_profile();
    auto serving = this->serve(profile);
    ASSERT_TRUE(serving);
    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(peripheral->subscribe(this->at(*peripheral, kCounterValue)));
    // Two rounds of the counter's notifications; the alarm's, not subscribed, stay away.
    std::vector<Bytes> received;
    const tessaly_test::HangGuard guard;
    while (received.size() < 6) {
        auto next = (*stream)->next(guard.token());
        if (!next) break;
        EXPECT_EQ(next->value_handle, kCounterValue);
        received.push_back(next->value);
    }
    EXPECT_EQ(received, (std::vector<Bytes>{{0x01}, {0x02}, {0x03}, {0x01}, {0x02}, {0x03}}));
    EXPECT_TRUE(peripheral->disconnect());
}

TYPED_TEST(ServerContract, AdvertisesAsTheProfileSays) {
    const auto profile = served_profile();
    auto serving = this->serve(profile);
    ASSERT_TRUE(serving);
    auto peripheral = this->world.find(serving->report().adapter);
    ASSERT_TRUE(peripheral);
    const auto properties = peripheral->properties();
    ASSERT_TRUE(properties && *properties);
    EXPECT_EQ((*properties)->local_name, "Served");
    const auto advertised = peripheral->advertising();
    ASSERT_TRUE(advertised);
    EXPECT_THAT(advertised->service_uuids, ::testing::Contains(kService));
    EXPECT_EQ(advertised->manufacturer_data, profile.advertising.manufacturer_data);
    EXPECT_EQ(advertised->appearance, 0x0341);
}

TYPED_TEST(ServerContract, RefusesTheServicesTheStackServesItselfAndServesTheRest) {
    auto profile = served_profile();
    profile.services.insert(profile.services.begin(),
                            ProfileService{.uuid = Uuid::from_u16(0x1800),
                                           .primary = true,
                                           .characteristics = {characteristic(Uuid::from_u16(0x2a00), 0x0003,
                                                                              property::kRead, Bytes{'N'})},
                                           .handle = 0x0001,
                                           .end_handle = 0x0003});
    auto serving = this->serve(profile);
    ASSERT_TRUE(serving);
    const auto& report = serving->report();
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_EQ(report.refusals[0].part, "service 0x1800 Generic Access Profile");
    EXPECT_EQ(report.refusals[0].error.text, "Failed to create entry in database");
    EXPECT_EQ(report.refusals[0].next_step,
              "The stack serves Generic Access itself: centrals read the name from the advertisement and the "
              "adapter's own name.");
    EXPECT_THAT(report.services, ::testing::ElementsAre(kService));
    EXPECT_TRUE(report.handles_kept);
    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    EXPECT_EQ(this->read(*peripheral, kGreetingValue), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(peripheral->disconnect());
}

TYPED_TEST(ServerContract, AnAdvertisementTooLongIsFittedToLegacyAdvertisingAndItsNameLeadsToTheDatabase) {
    auto profile = served_profile();
    profile.advertising.service_uuids = {kService, vendor(2)};
    profile.advertising.manufacturer_data = {{0x0059, Bytes(15, 0x5a)}};
    auto serving = this->serve(profile);
    ASSERT_TRUE(serving);
    const auto& report = serving->report();
    EXPECT_TRUE(report.advertising);
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_EQ(report.refusals[0].part, "advertisement");
    EXPECT_EQ(report.refusals[0].error.text,
              "Advertising data too long for legacy advertising: 60 of 31 bytes");
    EXPECT_EQ(
        report.refusals[0].next_step,
        "Leave out some of the profile's advertised services, manufacturer or service data, appearance or "
        "TX power; meanwhile it advertises without its appearance, manufacturer data and service UUIDs.");
    // The name as advertised: once connected, bluetoothd names the device by its GAP Device Name instead,
    // which on a served adapter is the adapter's own name.
    const auto heard = this->world.find(serving->report().adapter);
    ASSERT_TRUE(heard);
    EXPECT_TRUE(eventually([&] {
        const auto properties = heard->properties();
        return properties && *properties && (*properties)->local_name == "Served";
    }));
    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    EXPECT_EQ(this->read(*peripheral, kGreetingValue), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(peripheral->disconnect());
}

TYPED_TEST(ServerContract, StoppingUnregistersEverythingWhateverTheCentralLeft) {
    auto serving = this->serve(served_profile());
    ASSERT_TRUE(serving);
    ActivityReader reader(*serving);
    auto peripheral = this->open(*serving);
    ASSERT_TRUE(peripheral);
    // Left connected and subscribed.
    ASSERT_TRUE(peripheral->subscribe(this->at(*peripheral, kCounterValue)));
    reader.until_kind(ActivityKind::subscribed);
    ASSERT_TRUE(this->world.registered(serving->report()));
    EXPECT_TRUE(serving->stop());
    EXPECT_FALSE(this->world.registered(serving->report()));
    EXPECT_TRUE(serving->stop());
    // The activities end once the serving has stopped.
    reader.until([](const auto&) { return false; });
    EXPECT_FALSE(serving->next_activity({}));
}

TYPED_TEST(ServerContract, AnAdapterThatIsNotThereIsNamedInTheError) {
    gattlink::server::ServeOptions options;
    options.adapter = "hci9";
    const auto serving = this->world.server().serve(served_profile(), options);
    ASSERT_FALSE(serving);
    EXPECT_EQ(serving.error().kind, gattlink::ErrorKind::not_found);
    EXPECT_EQ(serving.error().text, "Adapter not found: hci9");
}

}  // namespace
}  // namespace server_contract
