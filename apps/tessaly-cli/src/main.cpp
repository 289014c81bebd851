// tessaly-cli: Tessaly's Bluetooth engine for scripts and test rigs (see tessaly-cli(1)).
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "gattlink/bluez.hpp"
#include "gattlink/composite.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/server.hpp"
#include "gattlink/sim/twin.hpp"
#include "interrupts.hpp"
#include "line_output.hpp"
#include "options.hpp"
#include "run.hpp"

namespace {

std::shared_ptr<gattlink::sim::SimCentral> make_demo(const tessaly_cli::Options& options) {
    gattlink::sim::DemoOptions demo;
    // Zero ("max") makes the sensor notify as fast as its notifications are taken.
    if (options.sim_notify_hz) {
        demo.heart_rate_period =
            std::chrono::microseconds(*options.sim_notify_hz == 0 ? 0 : 1'000'000 / *options.sim_notify_hz);
    }
    return gattlink::sim::make_demo_central(demo);
}

// The central with the profiles' twins listed beside its devices.
std::shared_ptr<gattlink::central::Central> with_twins(std::shared_ptr<gattlink::central::Central> central,
                                                       const std::vector<gattlink::DeviceProfile>& profiles) {
    if (profiles.empty()) return central;
    auto twins = std::make_shared<gattlink::sim::SimCentral>();
    // Takes the real central by reference, so it has to run before the next line moves that
    // central away.
    gattlink::sim::add_twins(*twins, profiles, *central);
    return gattlink::make_composite_central(std::move(central), std::move(twins));
}

}  // namespace

int main(int argc, char** argv) {
    auto options = tessaly_cli::read_options(argc, argv);
    if (!options) {
        std::fputs(options.error().out.c_str(), stdout);
        std::fputs(options.error().err.c_str(), stderr);
        return options.error().status;
    }
    std::vector<gattlink::DeviceProfile> profiles;
    for (const auto& file : options->twins) {
        auto profile = gattlink::load_device_profile(file);
        if (!profile) {
            std::fprintf(stderr, "%s\n", profile.error().c_str());
            return tessaly_cli::kUsageStatus;
        }
        profiles.push_back(std::move(*profile));
    }
    const auto interrupted = tessaly_cli::watch_interrupts();
    tessaly_cli::LineOutput out(STDOUT_FILENO);
    if (options->simulated) {
        // The simulated server serves from the demo's second adapter.
        auto demo = make_demo(*options);
        auto server = std::make_shared<gattlink::sim::SimServer>(demo);
        return tessaly_cli::run(*options, with_twins(demo, profiles), server, out, interrupted);
    }
    return tessaly_cli::run(
        *options,
        with_twins(gattlink::bluez::make_bluez_central({.acquire_notify = options->acquire_notify}),
                   profiles),
        gattlink::bluez::make_bluez_server(), out, interrupted);
}
