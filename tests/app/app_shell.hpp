// The application without its window, as the application's tests drive it: its state over a central, the
// setup hook, the command dispatch and one page, "main", that records what is emitted to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app_state.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "host/host_harness.hpp"
#include "startup.hpp"

namespace tessaly::testing {

struct AppShell {
    host::AppHandle app;
    std::shared_ptr<host::testing::RecordingPage> page;
};

// `made` fills the state in beside its manager (over `central`); the setup has not run.
template <class Made>
AppShell make_app_shell(std::shared_ptr<gattlink::central::Central> central, Made made) {
    auto [event_tx, event_rx] = runtime::channel<gattlink::BleEvent>(256);
    auto state = std::make_shared<AppState>(
        AppState{std::make_shared<gattlink::BleManager>(std::move(event_tx), std::move(central))});
    made(*state);
    host::Builder builder;
    builder.manage(std::move(state));
    builder.setup(make_setup_hook(std::move(event_rx)));
    builder.invoke_handler(dispatch_command);
    AppShell shell{std::move(builder).build(host::Context{make_config(shipped_update_settings()), {}, {}}),
                   std::make_shared<host::testing::RecordingPage>()};
    shell.app->attach_page("main", shell.page);
    return shell;
}

// One call from the page, answered once.
inline host::testing::Answer call(const AppShell& shell, std::string_view command,
                                  const nlohmann::json& args = nlohmann::json::object()) {
    const auto answers =
        host::testing::post(*shell.app, "main", nlohmann::json{{"cmd", command}, {"args", args}}.dump())
            ->wait();
    EXPECT_EQ(answers.size(), 1u) << command;
    return answers.empty() ? host::testing::error("no answer") : answers.front();
}

}  // namespace tessaly::testing
