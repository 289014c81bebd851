// tessaly-dev: the same application with developer switches.
#include <cstdio>
#include <span>
#include <string_view>

#include "application.hpp"
#include "bluez/bluez_central.hpp"
#include "sim/demo.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tessaly-dev [--simulated] [--automation]\n"
    "  --simulated   use simulated peripherals instead of the Bluetooth adapter\n"
    "  --automation  let WebKitWebDriver drive the window\n";

struct DevOptions {
    bool simulated = false;
    tessaly::LaunchOptions launch;
};

// False on an unknown switch.
bool parse(std::span<char*> args, DevOptions& options) {
    for (const std::string_view arg : args) {
        if (arg == "--simulated") {
            options.simulated = true;
        } else if (arg == "--automation") {
            options.launch.automation = true;
        } else {
            std::fprintf(stderr, "tessaly-dev: unknown switch %.*s\n%s", static_cast<int>(arg.size()), arg.data(),
                         kUsage);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    DevOptions options;
    if (!parse(std::span(argv + 1, static_cast<std::size_t>(argc - 1)), options)) return 2;
    auto central = options.simulated ? gattlink::sim::make_demo_central() : gattlink::bluez::make_bluez_central();
    tessaly::run_application(std::move(central), options.launch);
}
