#include "components.hpp"

#include <memory>

#include "process/restart.hpp"
#include "updater/curl_http.hpp"
#include "updater/install.hpp"
#include "updater/updater.hpp"

namespace tessaly {

namespace {

// The page names its progress channel; the name becomes part of an event name, so it stays plain.
bool is_progress_id(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) return false;
    }
    return true;
}

// The update service's answers can take long: the updater's calls run in the waiting lane.
void run_waiting(const host::AppHandle& app, const std::shared_ptr<host::Reply>& reply, const char* command,
                 runtime::Pool::Job job) {
    if (auto started = app->run(host::Lane::waiting, std::move(job)); !started)
        reply->reject(host::not_started_text(command, started.error()));
}

void check(const std::shared_ptr<updater::Updater>& updates, const host::AppHandle& app,
           host::Invocation call) {
    auto reply = std::make_shared<host::Reply>(std::move(call.reply()));
    run_waiting(app, reply, "plugin:updater|check", [updates, reply] {
        auto found = updates->check();
        if (!found) return reply->reject(found.error());
        reply->resolve_json(updater::to_json(*found));
    });
}

void download_and_install(const std::shared_ptr<updater::Updater>& updates, const host::AppHandle& app,
                          host::Invocation call) {
    auto rid = call.unsigned_integer("rid");
    if (!rid) return call.reply().reject(rid.error());
    auto id = call.text("progressEvent");
    if (!id) return call.reply().reject(id.error());
    if (!is_progress_id(*id)) {
        return call.reply().reject(
            call.invalid_args("progressEvent", "expected letters, digits and hyphens"));
    }
    const std::string event = "updater://progress/" + *id;
    std::weak_ptr<host::App> weak_app = app;
    auto reply = std::make_shared<host::Reply>(std::move(call.reply()));
    run_waiting(
        app, reply, "plugin:updater|download_and_install", [updates, weak_app, event, rid = *rid, reply] {
            auto done = updates->download_and_install(rid, [&](const updater::ProgressEvent& progress) {
                if (auto app = weak_app.lock()) app->emit(event, updater::to_json(progress));
            });
            if (!done) return reply->reject(done.error());
            reply->resolve_null();
        });
}

}  // namespace

std::expected<host::Component, std::string> make_update_component(const host::AppHandle& app,
                                                                  const std::filesystem::path& app_folder) {
    const auto& plugins = app->config().plugins;
    auto settings = updater::settings_from_config(
        plugins.contains("updater") ? plugins["updater"] : nlohmann::json(), app->config().identity.version);
    if (!settings) return std::unexpected(settings.error());

    host::Component component{"updater", {}};
    if (!updater::is_release_folder(app_folder)) {
        component.commands["install_kind"] = [](const host::AppHandle&, host::Invocation call) {
            call.reply().resolve_json(R"("package")");
        };
        for (const char* name : {"check", "download_and_install"}) {
            component.commands[name] = [](const host::AppHandle&, host::Invocation call) {
                call.reply().reject(kUpdatedByPackageManager);
            };
        }
        return component;
    }
    auto http =
        std::make_shared<updater::CurlHttpClient>(updater::user_agent(), settings->ca_file, settings->limits);
    // Only the self-contained application folder this executable runs from is ever replaced; the restart
    // starts the file of this executable's name there.
    auto installer = std::make_shared<updater::FolderInstaller>(
        app_folder, updater::executable_path().filename().string(), std::make_shared<updater::FileOps>(),
        std::make_shared<updater::PkexecRunner>());
    auto updates = std::make_shared<updater::Updater>(std::move(*settings), http, installer);

    component.commands["install_kind"] = [](const host::AppHandle&, host::Invocation call) {
        call.reply().resolve_json(R"("release-folder")");
    };
    component.commands["check"] = [updates](const host::AppHandle& a, host::Invocation call) {
        check(updates, a, std::move(call));
    };
    component.commands["download_and_install"] = [updates](const host::AppHandle& a, host::Invocation call) {
        download_and_install(updates, a, std::move(call));
    };
    return component;
}

std::expected<host::Component, std::string> make_process_component(const host::AppHandle& app) {
    // Taken now, before an update can move the running executable away: the restart starts whatever is
    // installed at this path then, the new version.
    const auto current = process::Restarter::for_current_process();
    std::weak_ptr<host::App> weak_app = app;
    auto restarter = std::make_shared<const process::Restarter>(
        current.executable(), current.argv(), process::spawn_detached, [weak_app](int status) {
            if (auto app = weak_app.lock()) app->exit(status);
        });
    host::Component component{"process", {}};
    component.commands["restart"] = [restarter](const host::AppHandle&, host::Invocation call) {
        call.reply().resolve_null();
        restarter->restart();
    };
    return component;
}

}  // namespace tessaly
