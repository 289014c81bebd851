// tessaly-dev: the same application with developer switches (see switches.hpp).
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "application.hpp"
#include "demo_scenes.hpp"
#include "device_profiles.hpp"
#include "gattlink/bluez.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/server.hpp"
#include "switches.hpp"

namespace {

// Builds the simulated central from the switches and starts its scenes on that same shared object,
// so the caller gets a central whose scenes are already set up.
std::shared_ptr<gattlink::sim::SimCentral> make_demo(const tessaly::dev::Switches& switches) {
    gattlink::sim::DemoOptions demo;
    demo.extra_peripherals = switches.sim_extra_devices;
    demo.crowd = switches.sim_crowd;
    // Zero (the "max" switch) makes the sensor notify as fast as the application takes its notifications.
    if (switches.sim_notify_hz)
        demo.heart_rate_period =
            std::chrono::microseconds(*switches.sim_notify_hz == 0 ? 0 : 1'000'000 / *switches.sim_notify_hz);
    demo.streams = switches.sim_streams;
    // The rate becomes a period by whole-number division: 2000 per second gives 500 microseconds,
    // and 3 per second gives 333333. Zero is tested first, both to avoid dividing by it and
    // because a period of zero stands for "max".
    demo.stream_period =
        std::chrono::microseconds(switches.sim_stream_hz == 0 ? 0 : 1'000'000 / switches.sim_stream_hz);
    demo.stream_count = switches.sim_stream_count;
    auto central = gattlink::sim::make_demo_central(demo);
    // Stays empty without the switch, which is how play_scenes is told that links are not to be
    // dropped.
    std::optional<std::chrono::seconds> drop_after;
    if (switches.sim_drop_link_seconds) drop_after = std::chrono::seconds(*switches.sim_drop_link_seconds);
    tessaly::dev::play_scenes(central, switches.sim_adapter, drop_after);
    return central;
}

tessaly::LaunchOptions launch_options(const tessaly::dev::Switches& switches) {
    tessaly::LaunchOptions launch;
    launch.automation = switches.automation;
    // An empty list or an absent key leaves the default in LaunchOptions alone; assigning it
    // regardless would wipe that default out.
    if (!switches.update_endpoints.empty()) launch.updates.endpoints = switches.update_endpoints;
    if (switches.update_pubkey) launch.updates.pubkey = *switches.update_pubkey;
    launch.updates.ca_file = switches.update_ca;
    return launch;
}

// The profiles in `files`, read into `profiles`; false (and the reader's refusal on standard error) when one
// cannot be.
bool load_profiles(const std::vector<std::string>& files, std::vector<gattlink::DeviceProfile>& profiles) {
    // Stops at the first file that fails. Profiles read before it stay in the vector, so the
    // caller must not go on with a half-filled list; main exits instead.
    for (const auto& file : files) {
        auto profile = tessaly::load_device_profile(file);
        if (!profile) {
            std::fprintf(stderr, "tessaly-dev: %s\n", profile.error().c_str());
            return false;
        }
        profiles.push_back(std::move(*profile));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name. The views point into argv, which lasts as long as the process.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto switches = tessaly::dev::parse_switches(args);
    if (!switches) {
        // A string_view need not end in a null character, so the usage text is printed with its
        // length given.
        std::fprintf(stderr, "tessaly-dev: %s\n%.*s", switches.error().c_str(),
                     static_cast<int>(tessaly::dev::kUsage.size()), tessaly::dev::kUsage.data());
        return 2;
    }
    // Help and version are answered before a profile is read or a central is made, and help wins
    // when both are given.
    if (switches->help) {
        std::fwrite(tessaly::dev::kUsage.data(), 1, tessaly::dev::kUsage.size(), stdout);
        return 0;
    }
    if (switches->version) {
        std::printf("tessaly-dev %s\n", tessaly::kVersion);
        return 0;
    }
    auto launch = launch_options(*switches);
    // Twins are read first, and a failure there leaves the served profiles unread. Either failure
    // exits with 2, as refused switches do.
    if (!load_profiles(switches->twins, launch.twins) || !load_profiles(switches->sim_serve, launch.served))
        return 2;
    // The real adapter's branch relies on run_application not returning, because control would
    // otherwise run on into the simulated demo below.
    if (!switches->simulated) {
        launch.server = gattlink::bluez::make_bluez_server();
        tessaly::run_application(gattlink::bluez::make_bluez_central(), launch);
    }
    // The simulated server serves from the demo's second adapter, which the first lists and connects to.
    auto demo = make_demo(*switches);
    // The server and the application share this one central, so what the server offers can be
    // found by the application's own scan.
    launch.server = std::make_shared<gattlink::sim::SimServer>(demo);
    tessaly::run_application(demo, launch);
}
