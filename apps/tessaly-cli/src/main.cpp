// tessaly-cli: Tessaly's Bluetooth engine for scripts and test rigs (see tessaly-cli(1)).
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "gattlink/bluez.hpp"
#include "gattlink/sim.hpp"
#include "interrupts.hpp"
#include "line_output.hpp"
#include "options.hpp"
#include "run.hpp"

namespace {

std::shared_ptr<gattlink::central::Central> make_central(const tessaly_cli::Options& options) {
    if (!options.simulated) return gattlink::bluez::make_bluez_central();
    gattlink::sim::DemoOptions demo;
    // Zero ("max") makes the sensor notify as fast as its notifications are taken.
    if (options.sim_notify_hz) {
        demo.heart_rate_period =
            std::chrono::microseconds(*options.sim_notify_hz == 0 ? 0 : 1'000'000 / *options.sim_notify_hz);
    }
    return gattlink::sim::make_demo_central(demo);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = tessaly_cli::read_options(argc, argv);
    if (!options) {
        std::fputs(options.error().out.c_str(), stdout);
        std::fputs(options.error().err.c_str(), stderr);
        return options.error().status;
    }
    const auto interrupted = tessaly_cli::watch_interrupts();
    tessaly_cli::LineOutput out(STDOUT_FILENO);
    return tessaly_cli::run(*options, make_central(*options), out, interrupted);
}
