// The application's commands and its event forwarder behind the host's dispatch, without a window and
// without the adapter watch, over the central a test gives (the app_* tests and tests/wire).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app_state.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "host_harness.hpp"
#include "startup.hpp"

namespace tessaly_test {

struct AppShell {
    host::AppHandle app;
    std::shared_ptr<host::testing::RecordingPage> page = std::make_shared<host::testing::RecordingPage>();
    std::shared_ptr<gattlink::NotificationLog> notifications;
};

// `made` fills the state in beside its manager (over `central`).
inline AppShell make_app_shell(std::shared_ptr<gattlink::central::Central> central,
                               const std::function<void(tessaly::AppState&)>& made = {}) {
    auto [event_tx, event_rx] = runtime::channel<gattlink::BleEvent>(256);
    host::Builder builder;
    auto state = std::make_shared<tessaly::AppState>(tessaly::AppState{
        .manager = std::make_shared<gattlink::BleManager>(std::move(event_tx), std::move(central))});
    if (made) made(*state);
    AppShell shell{.app = {}, .notifications = state->notifications};
    builder.manage(std::move(state));
    builder.invoke_handler(tessaly::dispatch_command);
    shell.app = std::move(builder).build(
        host::Context{tessaly::make_config(tessaly::shipped_update_settings()), {}, {}});
    shell.app->attach_page("main", shell.page);
    auto receiver = std::make_shared<runtime::Receiver<gattlink::BleEvent>>(std::move(event_rx));
    shell.app->spawn([app = shell.app, receiver](std::stop_token stop) {
        tessaly::forward_events(*receiver, *app, stop);
    });
    return shell;
}

}  // namespace tessaly_test
