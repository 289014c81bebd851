// Serving on the air behind the host's dispatch: a connected device served from the simulated central's
// second adapter, what its remote central does reaching the page as "serving-event" and the recording, and
// stopping it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_shell.hpp"
#include "app_state.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/server.hpp"
#include "host/host_harness.hpp"
#include "recorder.hpp"
#include "support/eventually.hpp"
#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

using host::testing::Answer;
using tessaly_test::eventually;
using tessaly_test::TemporaryFolder;
namespace sim = gattlink::sim;
namespace property = gattlink::central::property;

constexpr const char* kDevice = "C0:FF:EE:00:00:01";
const gattlink::Uuid kService = gattlink::Uuid::parse("c0ff0001-0000-4000-8000-000000000001").value();
const gattlink::Uuid kLevel = gattlink::Uuid::parse("c0ff0002-0000-4000-8000-000000000001").value();

using Shell = testing::AppShell;
using testing::call;

// The application without its window over `central`, serving with a simulated server on it and recording
// into `folder`.
Shell make_shell(const std::shared_ptr<sim::SimCentral>& central, const std::filesystem::path& folder) {
    return testing::make_app_shell(central, [&](AppState& state) {
        state.recorder = std::make_shared<Recorder>(folder);
        state.servings =
            std::make_shared<Servings>(std::make_shared<sim::SimServer>(central), state.recorder);
    });
}

// Member order kept: the answers' and events' order is part of their form.
using Json = nlohmann::ordered_json;

Json value_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? Json::parse(answer.text) : Json();
}

// The payloads of the "serving-event" emissions so far (the page listens with handler 7).
std::vector<Json> serving_events(const Shell& shell) {
    std::vector<Json> events;
    for (const auto& emission : shell.page->emissions()) {
        const auto parsed = Json::parse(emission);
        if (parsed[0] == Json::array({7})) events.push_back(parsed[1]);
    }
    return events;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Serving, AConnectedDeviceServesAndWhatItsCentralDoesReachesThePageAndTheRecording) {
    const TemporaryFolder folder("tessaly-serving");
    auto central = std::make_shared<sim::SimCentral>();
    central->add(sim::PeripheralBuilder(kDevice).name("Level").service(kService).characteristic(
        kLevel, property::kRead | property::kWrite, {0x2a}));
    const Shell shell = make_shell(central, folder.path());
    ASSERT_TRUE(shell.app->run_setup().has_value());
    value_of(call(shell, "plugin:event|listen", {{"event", "serving-event"}, {"handler", 7}}));
    value_of(call(shell, "init_ble"));
    value_of(call(shell, "get_devices"));
    value_of(call(shell, "connect_device", {{"id", kDevice}}));
    value_of(call(shell, "discover_services", {{"id", kDevice}}));
    value_of(call(shell, "start_recording"));

    const auto served = value_of(call(shell, "serve_device", {{"id", kDevice}}));
    EXPECT_EQ(served.dump(),
              R"({"serving":1,"device":"C0:FF:EE:00:00:01","name":"Level","report":{"type":"serving",)"
              R"("adapter":"5A:00:00:00:00:01","services":["c0ff0001-0000-4000-8000-000000000001"],)"
              R"("advertising":true,"handles_kept":true,"refusals":[]}})");
    EXPECT_EQ(value_of(call(shell, "get_servings")), Json::array({served}));

    // The first adapter, the remote central, reads the served level.
    std::shared_ptr<gattlink::central::Peripheral> remote;
    const auto listed = central->adapter(0)->peripherals();
    for (const auto& peripheral : *listed) {
        if (peripheral->id() == "5A:00:00:00:00:01") remote = peripheral;
    }
    ASSERT_TRUE(remote);
    ASSERT_TRUE(remote->connect());
    ASSERT_TRUE(remote->discover_services());
    EXPECT_EQ(remote->read(remote->characteristics().front()), (std::vector<std::uint8_t>{0x2a}));
    ASSERT_TRUE(eventually([&] { return serving_events(shell).size() >= 2; }));
    auto events = serving_events(shell);
    events[0]["activity"]["time"] = 0;
    events[1]["activity"]["time"] = 0;
    EXPECT_EQ(
        events[0].dump(),
        R"({"serving":1,"device":"C0:FF:EE:00:00:01","direction":"info","activity":{"type":"connected",)"
        R"("time":0,"central":"5A:00:00:00:00:00","handle":null,"uuid":null,"descriptor":false,)"
        R"("characteristic":null,"value":null,"write_type":null,"message":"Central 5A:00:00:00:00:00 connected"}})");
    EXPECT_EQ(
        events[1].dump(),
        R"({"serving":1,"device":"C0:FF:EE:00:00:01","direction":"tx","activity":{"type":"read","time":0,)"
        R"("central":"5A:00:00:00:00:00","handle":3,"uuid":"c0ff0002-0000-4000-8000-000000000001",)"
        R"("descriptor":false,"characteristic":null,"value":"2a","write_type":null,)"
        R"("message":"Central read c0ff0002-0000-4000-8000-000000000001 (0x0003): 2a"}})");

    // Stopping ends the serving's events, unregisters it, and the recording keeps what the central did.
    EXPECT_EQ(value_of(call(shell, "stop_serving", {{"serving", 1}})), nullptr);
    EXPECT_EQ(serving_events(shell).back().dump(),
              R"({"serving":1,"device":"C0:FF:EE:00:00:01","stopped":true})");
    EXPECT_EQ(value_of(call(shell, "get_servings")), Json::array());
    const auto again = call(shell, "stop_serving", {{"serving", 1}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.text, "Not serving: 1");
    const auto status = value_of(call(shell, "stop_recording"));
    const auto lines = read_file(status["file"].get<std::string>());
    EXPECT_NE(
        lines.find(
            R"("direction":"tx","device":"C0:FF:EE:00:00:01","uuid":"c0ff0002-0000-4000-8000-000000000001",)"
            R"("handle":3,"value":"2a","message":"Central read c0ff0002-0000-4000-8000-000000000001 (0x0003): 2a"})"),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find(R"("message":"Central 5A:00:00:00:00:00 disconnected"})"), std::string::npos)
        << lines;
}

TEST(Serving, ADeviceThatIsNotConnectedCannotServeAndSaysWhy) {
    const TemporaryFolder folder("tessaly-serving");
    auto central = std::make_shared<sim::SimCentral>();
    const Shell shell = make_shell(central, folder.path());
    ASSERT_TRUE(shell.app->run_setup().has_value());
    const auto refused = call(shell, "serve_device", {{"id", kDevice}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Device not found: C0:FF:EE:00:00:01");
}

}  // namespace
}  // namespace tessaly
