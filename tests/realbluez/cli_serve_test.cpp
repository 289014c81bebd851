// tessaly-cli serve as a user runs it on the real stack in the rig's guest: a profile captured from the
// demo's Workbench served from hci1, used from hci0 by the BlueZ central, and gone once serving stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/cli_process.hpp"
#include "gattlink/bluez.hpp"
#include "gattlink/device_profile.hpp"
#include "gattlink/sim/demo.hpp"
#include "gattlink/sim/twin.hpp"
#include "rig_stack.hpp"
#include "server_world.hpp"
#include "support/eventually.hpp"

namespace realbluez {
namespace {

namespace central = gattlink::central;
using cli_test::CliProcess;
using cli_test::lines_of;
using cli_test::run_cli;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The controller that serves; kCentralAdapter is the one that connects to it.
constexpr const char* kServing = "hci1";

// Every characteristic of the tree, in handle order.
template <class Service, class Projection>
auto flattened(const std::vector<Service>& services, Projection characteristics_of) {
    // front() stands inside decltype and is never run, so an empty list of services is fine here.
    // It just names the element type, with reference and const removed so that a vector can hold
    // it.
    std::vector<std::remove_cvref_t<decltype(characteristics_of(services.front()).front())>> all;
    for (const auto& service : services) {
        for (const auto& characteristic : characteristics_of(service)) all.push_back(characteristic);
    }
    return all;
}

// Holds what serving needs around it: a folder for the captured profile and the two controllers'
// addresses, with the controllers parted at both ends of a test.
class ServeOnTheRig : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so stack_ exists before it is asked
    // for the addresses, and both addresses are known before part() uses them.
    ServeOnTheRig()
        : folder_(std::filesystem::temp_directory_path() / "tessaly-rig-serve"),
          central_address_(stack_.adapter_address(kCentralAdapter)),
          serving_address_(stack_.adapter_address(kServing)) {
        std::filesystem::create_directories(folder_);
        part();
    }
    ~ServeOnTheRig() override {
        part();
        std::filesystem::remove_all(folder_);
    }

    // Each side keeps its own record of the other, so forgetting has to be done on both.
    void part() {
        stack_.forget(kCentralAdapter, serving_address_);
        stack_.forget(kServing, central_address_);
    }

    // The demo's Workbench captured with a few seconds of its notifications, as a user saves a device.
    std::string captured_workbench() {
        const auto file = (folder_ / "workbench.json").string();
        const auto captured = run_cli({"--simulated", "capture", std::string(gattlink::sim::demo::kWorkbench),
                                       "-o", file, "--listen", "4"});
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
        // failed capture the test goes on to load the profile, where it checks for an error again.
        EXPECT_EQ(captured.status, 0) << captured.err;
        return file;
    }

    RigStack stack_;
    const std::filesystem::path folder_;
    const std::string central_address_;
    const std::string serving_address_;
};

TEST_F(ServeOnTheRig, AnotherControllerReadsWritesAndGetsTheNotificationsWithTheirSpacing) {
    const auto file = captured_workbench();
    const auto profile = gattlink::load_device_profile(file);
    ASSERT_TRUE(profile) << profile.error();

    // The central scans before the serving starts advertising, so that it hears it begin.
    auto central_stack = gattlink::bluez::make_bluez_central();
    auto adapter = central_stack->adapters()->front();
    ASSERT_TRUE(adapter->start_scan({}));
    // Serving runs until it is told to stop, so it is started beside the test and its output is
    // read while it runs.
    CliProcess serve({"serve", file, "--adapter", serving_address_, "--json"});
    // The first line is the report that serving has begun; nothing can be parsed before it is
    // there.
    ASSERT_TRUE(tessaly_test::eventually([&] { return !lines_of(serve.out_so_far()).empty(); }));
    const auto report = nlohmann::json::parse(lines_of(serve.out_so_far()).front());
    EXPECT_EQ(report["type"], "serving");
    EXPECT_EQ(report["adapter"], serving_address_);
    // Advertising goes on in spite of the refusal checked below.
    EXPECT_EQ(report["advertising"], true);
    // Its advertisement takes three bytes more than legacy advertising carries.
    ASSERT_EQ(report["refusals"].size(), 1u) << report.dump();
    EXPECT_EQ(report["refusals"][0]["text"],
              "Advertising data too long for legacy advertising: 34 of 31 bytes");

    std::shared_ptr<central::Peripheral> peripheral;
    ASSERT_TRUE(tessaly_test::eventually([&] {
        const auto listed = adapter->peripherals();
        // A listing that fails counts as an empty one, so the wait simply tries again.
        for (const auto& each : listed.value_or(std::vector<std::shared_ptr<central::Peripheral>>{})) {
            if (each->id() == serving_address_) peripheral = each;
        }
        return peripheral != nullptr;
    }));
    // The scan has done its work once the serving controller is listed, and it is stopped before
    // the connection is made.
    ASSERT_TRUE(adapter->stop_scan());
    ASSERT_TRUE(peripheral->connect());
    ASSERT_TRUE(peripheral->discover_services());

    // The profile's characteristics, in handle order, are the served ones after bluetoothd's own services.
    auto served_services = central::in_handle_order(peripheral->services());
    // These two are bluetoothd's own services. With them left in, the served characteristics would
    // not line up by position with those of the profile, and the comparison below goes by
    // position.
    std::erase_if(served_services, [](const central::Service& service) {
        return service.uuid == gattlink::Uuid::from_u16(0x1801) ||
               service.uuid == gattlink::Uuid::from_u16(0x180a);
    });
    const auto served =
        flattened(served_services, [](const auto& service) { return service.characteristics; });
    const auto captured =
        flattened(profile->services, [](const auto& service) { return service.characteristics; });
    // Used as the message if the counts differ, to show what was really served.
    std::string listing;
    for (const auto& service : served_services) {
        listing += service.uuid.to_string() + (service.primary ? " primary\n" : " secondary\n");
        for (const auto& c : service.characteristics)
            listing += "  " + c.uuid.to_string() + " " + std::to_string(c.value_handle) + "\n";
    }
    ASSERT_EQ(served.size(), captured.size()) << listing;
    // The served handles need not be the profile's, since other services come first. This map
    // leads from a handle in the profile to the characteristic that stands for it on the air.
    std::map<std::uint16_t, central::Characteristic> by_profile_handle;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        SCOPED_TRACE(captured[i].uuid.to_string());
        EXPECT_EQ(served[i].uuid, captured[i].uuid);
        EXPECT_EQ(served[i].properties, captured[i].properties);
        by_profile_handle[captured[i].value_handle] = served[i];
        // A characteristic captured without a value has nothing to compare with, so it is not read
        // here.
        if (captured[i].value) {
            EXPECT_EQ(peripheral->read(served[i]), *captured[i].value);
        }
    }

    // Writes are kept, and reads after them see them.
    for (std::size_t i = 0; i < captured.size(); ++i) {
        const bool writable = captured[i].properties & central::property::kWrite;
        const bool readable = captured[i].properties & central::property::kRead;
        if (!writable || !readable) continue;
        SCOPED_TRACE(captured[i].uuid.to_string());
        // The second byte is the characteristic's position, so the one at position 3 gets 5a 03.
        // No two get the same value, and a write that lands on another characteristic is noticed.
        const Bytes written{0x5a, static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(peripheral->write(served[i], written, central::WriteType::WithResponse));
        EXPECT_EQ(peripheral->read(served[i]), written);
    }

    // The first channel's notifications come in the captured order, spaced as captured, round after round
    // (the gap between two rounds is the replay's, not a captured one).
    const auto channel_handle = [&] {
        for (const auto& entry : profile->notifications) {
            if (entry.characteristic == gattlink::sim::demo::uuid(gattlink::sim::demo::kChannel))
                return entry.value_handle;
        }
        return std::uint16_t{0};
    }();
    ASSERT_NE(channel_handle, 0);
    std::vector<std::pair<std::chrono::microseconds, Bytes>> schedule;
    const auto round = gattlink::sim::replay_round(*profile);
    // Lays two rounds end to end: with a round of 4 s, an entry at 1.5 s is expected at 1.5 s and
    // again at 5.5 s. Since the handle came from a recorded entry, the schedule has at least two
    // entries.
    for (int r = 0; r < 2; ++r) {
        for (const auto& entry : profile->notifications) {
            if (entry.value_handle == channel_handle)
                schedule.emplace_back(r * round + entry.offset, entry.value);
        }
    }
    // The stream is opened before subscribing, so that the first notification already has
    // somewhere to go.
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream);
    const auto channel = by_profile_handle.at(channel_handle);
    ASSERT_TRUE(peripheral->subscribe(channel));
    std::vector<std::pair<Clock::time_point, Bytes>> received;
    const tessaly_test::HangGuard guard;
    while (received.size() < schedule.size()) {
        auto next = (*stream)->next(guard.token());
        // The guard's token ends a wait that lasts too long; the loop then stops and the count
        // below fails, instead of the test hanging.
        if (!next) break;
        // The arrival time is taken here, as next() returns. Notifications from other
        // characteristics are dropped.
        if (next->value_handle == channel.value_handle) received.emplace_back(Clock::now(), next->value);
    }
    ASSERT_EQ(received.size(), schedule.size());
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].second, schedule[i].second);
        // Skips the first entry of both rounds. With ten entries the half is 5, so positions 0 and
        // 5 are passed over: the first has no predecessor and the other follows the gap between
        // rounds.
        if (i % (schedule.size() / 2) == 0) continue;
        const auto captured_gap = schedule[i].first - schedule[i - 1].first;
        const auto received_gap =
            std::chrono::duration_cast<std::chrono::microseconds>(received[i].first - received[i - 1].first);
        // A gap may be off by a fifth of its length: 100 ms may arrive as anything from 80 to 120
        // ms.
        EXPECT_NEAR(received_gap.count(), captured_gap.count(), captured_gap.count() / 5.0);
    }
    // Both steps are taken explicitly because the serving process must report them, which is
    // checked further down.
    ASSERT_TRUE(peripheral->unsubscribe(channel));
    ASSERT_TRUE(peripheral->disconnect());

    // The signal waits for this line; sent earlier, it could end the process before the disconnect
    // was reported.
    ASSERT_TRUE(tessaly_test::eventually(
        [&] { return serve.out_so_far().find(R"("type":"disconnected")") != std::string::npos; }));
    serve.signal(SIGINT);
    const auto outcome = serve.finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> kinds;
    for (const auto& line : lines_of(outcome.out)) kinds.push_back(nlohmann::json::parse(line)["type"]);
    EXPECT_EQ(kinds.front(), "serving");
    EXPECT_EQ(kinds.back(), "stopped");
    // The first and last kinds are fixed, but these may stand anywhere in between, as reads,
    // writes and subscriptions come many times over.
    for (const auto* kind : {"connected", "read", "write", "subscribed", "unsubscribed", "disconnected"})
        EXPECT_THAT(kinds, ::testing::Contains(kind));
    // Nothing of it is left with bluetoothd.
    EXPECT_EQ(server_contract::busctl({"get-property", "org.bluez", std::string("/org/bluez/") + kServing,
                                       "org.bluez.LEAdvertisingManager1", "ActiveInstances"}),
              "y 0\n");
    const auto uuids = server_contract::busctl(
        {"get-property", "org.bluez", std::string("/org/bluez/") + kServing, "org.bluez.Adapter1", "UUIDs"});
    // The adapter lists the UUIDs of its local services, so one of the profile's appearing here
    // would mean its registration had outlived the process.
    for (const auto& service : profile->services)
        EXPECT_EQ(uuids.find(service.uuid.to_string()), std::string::npos);
}

}  // namespace
}  // namespace realbluez
