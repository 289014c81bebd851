#include "components.hpp"

#include <memory>

#include "process/restart.hpp"

namespace tessaly {

// Until the update component is wired in, a check finds nothing and a download cannot start.
std::expected<host::Component, std::string> make_update_component(const host::AppHandle&) {
    host::Component updater{"updater", {}};
    updater.commands["check"] = [](const host::AppHandle&, host::Invocation call) { call.reply().resolve_null(); };
    updater.commands["download_and_install"] = [](const host::AppHandle&, host::Invocation call) {
        call.reply().reject("Updates are not available in this build");
    };
    return updater;
}

std::expected<host::Component, std::string> make_process_component(const host::AppHandle&) {
    // Taken now, before an update can move the running executable away.
    auto restarter = std::make_shared<const process::Restarter>(process::Restarter::for_current_process());
    host::Component component{"process", {}};
    component.commands["restart"] = [restarter](const host::AppHandle&, host::Invocation) { restarter->restart(); };
    return component;
}

}  // namespace tessaly
