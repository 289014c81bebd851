// A demo device captured as a profile and brought back as a twin answers as the device did.
#include "gattlink/sim/twin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gattlink/hex.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/notification_log.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/demo_devices.hpp"
#include "runtime/channel.hpp"
#include "support/eventually.hpp"

namespace gattlink {
namespace {

using tessaly_test::next_received;

// A manager on a central, with its event channel's receiving end.
struct Session {
    // The manager gets the channel's sending end and a share of the central, while the receiving
    // end stays here. `events` is an optional because the channel is first made in this body.
    explicit Session(std::shared_ptr<central::Central> central) {
        auto [tx, rx] = runtime::channel<BleEvent>(256);
        events.emplace(std::move(rx));
        manager = std::make_unique<BleManager>(std::move(tx), std::move(central));
        EXPECT_TRUE(manager->init().has_value());
        // The list is dropped; the call matters for what it leaves behind. Until the manager has
        // taken in the central's devices, get_device_details answers "Device not found".
        manager->get_devices();
    }

    // A failed ASSERT leaves only this function, so the calling test runs on after it.
    void open(const std::string& id) {
        ASSERT_TRUE(manager->connect(id).has_value());
        ASSERT_TRUE(manager->discover_services(id).has_value());
    }

    // The next notifications of this device, in arrival order.
    std::vector<events::CharacteristicNotify> notifications(std::size_t count) {
        std::vector<events::CharacteristicNotify> out;
        // Events of other kinds are taken off the channel and dropped. If no event comes, the loop
        // ends early and the result is shorter than `count`, so callers check its size before they
        // index it.
        while (out.size() < count) {
            auto event = next_received(*events);
            if (!event) break;
            if (auto* notify = std::get_if<events::CharacteristicNotify>(&*event)) out.push_back(*notify);
        }
        return out;
    }

    // Declared before `manager`, so it is destroyed after it: the manager, which was given the
    // sending end, goes first.
    std::optional<runtime::Receiver<BleEvent>> events;
    std::unique_ptr<BleManager> manager;
};

// Each call builds a new central, so no test sees what another did to its devices.
std::shared_ptr<sim::SimCentral> demo_central() {
    sim::DemoOptions options;
    // Session never starts a scan, so the devices have to be there without one.
    options.require_scan = false;
    options.heart_rate_period = std::chrono::milliseconds(20);
    return sim::make_demo_central(options);
}

// What get_device_details answers, without when the device was heard.
BleDeviceDetails advertised(BleManager& manager, const std::string& id) {
    // The two sides heard the device at different times. Each RSSI sample carries its own time, so
    // the whole history has to go, not only the first and last times.
    auto details = manager.get_device_details(id).value();
    details.rssi_history.clear();
    details.first_seen.reset();
    details.last_seen.reset();
    return details;
}

// Each device goes from the demo central through capture, JSON text and parsing into `twins`, and
// then both managers are asked the same questions. One original session serves the three devices,
// while a new twin session is made for each.
TEST(Twin, AnswersTheCapturedDevicesReadsAndReplaysItsNotificationsInOrder) {
    const std::vector<std::string> ids = {std::string(sim::demo::kHeartRate),
                                          std::string(sim::demo::kWorkbench),
                                          std::string(sim::demo::kInternational)};
    Session original(demo_central());
    auto twins = std::make_shared<sim::SimCentral>();
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        original.open(id);
        NotificationLog log;
        std::vector<events::CharacteristicNotify> sent;
        // Only this device is made to notify. For the others `sent` stays empty and the profile is
        // captured with an empty log, which also skips the replay check below.
        if (id == sim::demo::kHeartRate) {
            ASSERT_TRUE(original.manager->subscribe_characteristic(id, Uuid::from_u16(0x2A37).to_string()));
            sent = original.notifications(4);
            ASSERT_EQ(sent.size(), 4u);
            for (const auto& notify : sent)
                log.record(id, Uuid::parse(notify.char_uuid).value(), notify.value_handle,
                           hex_to_bytes(notify.value).value());
        }
        const auto captured = original.manager->capture_device_profile(id, log.for_device(id));
        ASSERT_TRUE(captured.has_value()) << captured.error().text;
        // The profile passes through its JSON text on purpose: anything the text lost would show
        // up as a difference between twin and original.
        const auto profile = parse_device_profile(device_profile_json(*captured));
        ASSERT_TRUE(profile.has_value()) << profile.error();
        sim::add_twin(*twins, *profile);

        // Made after add_twin, because the constructor's get_devices is what tells the manager of
        // the devices present.
        Session twin(twins);
        twin.open(id);
        EXPECT_EQ(advertised(*twin.manager, id), advertised(*original.manager, id));
        EXPECT_EQ(twin.manager->discover_services(id).value(),
                  original.manager->discover_services(id).value());
        // Every instance at its own handle, those that share a UUID too.
        const auto tree = original.manager->discover_attributes(id).value();
        EXPECT_EQ(twin.manager->discover_attributes(id).value(), tree);
        for (const auto& service : tree) {
            for (const auto& characteristic : service.characteristics) {
                SCOPED_TRACE(characteristic.value_handle);
                // This skips the descriptors too: those of a characteristic that can't be read are
                // not compared.
                if (!characteristic.properties.read) continue;
                EXPECT_EQ(twin.manager->read_attribute(id, characteristic.value_handle).value(),
                          original.manager->read_attribute(id, characteristic.value_handle).value());
                for (const auto& descriptor : characteristic.descriptors) {
                    EXPECT_EQ(twin.manager->read_descriptor_at(id, descriptor.handle).value(),
                              original.manager->read_descriptor_at(id, descriptor.handle).value());
                }
            }
        }
        EXPECT_EQ(twin.manager->get_link_info(id).value(), original.manager->get_link_info(id).value());

        if (!sent.empty()) {
            ASSERT_TRUE(twin.manager->subscribe_characteristic(id, Uuid::from_u16(0x2A37).to_string()));
            // Two rounds: the replay loops back to the first notification.
            const auto replayed = twin.notifications(2 * sent.size());
            ASSERT_EQ(replayed.size(), 2 * sent.size());
            // With four recorded notifications eight are compared, and number 5 has to equal
            // sent[5 % 4], the second one.
            for (std::size_t i = 0; i < replayed.size(); ++i) {
                EXPECT_EQ(replayed[i].device_id, id);
                EXPECT_EQ(replayed[i].char_uuid, sent[i % sent.size()].char_uuid);
                EXPECT_EQ(replayed[i].value, sent[i % sent.size()].value) << "notification " << i;
            }
            // The original session lives on into the next round, so its subscription and link are
            // ended here.
            ASSERT_TRUE(original.manager->unsubscribe_characteristic(id, Uuid::from_u16(0x2A37).to_string()));
        }
        ASSERT_TRUE(original.manager->disconnect(id).has_value());
    }
}

// The profile is written by hand, without a capture. Its value is the byte 0x01, which the manager
// reads as the text "01"; the write then replaces one byte with three, so the length must follow
// the written value too.
TEST(Twin, RemembersWhatIsWritten) {
    DeviceProfile profile;
    profile.id = "C0:FF:EE:00:00:09";
    profile.services = {{Uuid::from_u16(0xFFF0),
                         true,
                         {{Uuid::from_u16(0xFFF1),
                           central::property::kRead | central::property::kWrite,
                           std::vector<std::uint8_t>{0x01},
                           {}}}}};
    auto twins = std::make_shared<sim::SimCentral>();
    sim::add_twin(*twins, profile);
    Session twin(twins);
    twin.open(profile.id);
    const std::string uuid = Uuid::from_u16(0xFFF1).to_string();
    EXPECT_EQ(twin.manager->read_characteristic(profile.id, uuid).value(), "01");
    ASSERT_TRUE(twin.manager->write_characteristic(profile.id, uuid, "c0ffee").has_value());
    EXPECT_EQ(twin.manager->read_characteristic(profile.id, uuid).value(), "c0ffee");
}

// The session is never opened, so the device is known but has no link.
TEST(Twin, CaptureNeedsALink) {
    Session original(demo_central());
    const auto captured = original.manager->capture_device_profile(std::string(sim::demo::kHeartRate), {});
    ASSERT_FALSE(captured.has_value());
    EXPECT_EQ(captured.error().text, "Failed to save device profile: Not connected");
}

// The round is the last offset plus the distance to the one before: 1000 + (1000 - 300) = 1700us.
// A single notification has none before it and gets a second instead, so 250us gives 1'000'250us.
// Two at offset 0 still last 1000us, not zero, and an empty list gives 0.
TEST(Twin, ReplayRoundLastsTheLastOffsetAndTheGapBeforeIt) {
    using namespace std::chrono_literals;
    const Uuid beat = Uuid::from_u16(0x2A37);
    struct Case {
        std::vector<std::chrono::microseconds> offsets;
        std::chrono::microseconds round;
    };
    const std::vector<Case> cases = {
        {{}, 0us},
        {{0us}, 1'000'000us},
        {{250us}, 1'000'250us},
        {{0us, 300us, 1000us}, 1700us},
        {{0us, 0us}, 1000us},
    };
    for (const auto& c : cases) {
        DeviceProfile profile;
        // UUID and value are the same throughout, so only the offsets can make the rounds differ.
        for (const auto offset : c.offsets) profile.notifications.push_back({offset, beat, {}});
        EXPECT_EQ(sim::replay_round(profile), c.round) << c.offsets.size() << " notifications";
    }
}

}  // namespace
}  // namespace gattlink
