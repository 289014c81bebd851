#include "logging.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace tessaly {

namespace {

constexpr const char* kTarget = "tessaly";
constexpr const char* kLibraryTarget = "gattlink::manager";

}  // namespace

void install_log_sinks() {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e %^%l%$ %n %s:%#] %v");
    for (const char* target : {kTarget, kLibraryTarget}) {
        if (!spdlog::get(target)) spdlog::register_logger(std::make_shared<spdlog::logger>(target, sink));
    }
}

std::shared_ptr<spdlog::logger> logger() {
    if (auto registered = spdlog::get(kTarget)) return registered;
    static const auto silent = std::make_shared<spdlog::logger>(kTarget);
    return silent;
}

}  // namespace tessaly
