#include "startup.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "app_state.hpp"
#include "components.hpp"
#include "gattlink/hex.hpp"
#include "logging.hpp"
#include "updater/install.hpp"

namespace tessaly {

namespace {

std::int64_t microseconds_now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Keeps the notification for the device's profile; the forwarder's JSON texts are its only source.
void record_notification(gattlink::NotificationLog& log,
                         const gattlink::events::CharacteristicNotify& notify) {
    auto uuid = gattlink::Uuid::parse(notify.char_uuid);
    auto value = gattlink::hex_to_bytes(notify.value);
    if (uuid && value) log.record(notify.device_id, *uuid, std::move(*value));
}

}  // namespace

void forward_events(runtime::Receiver<gattlink::BleEvent>& events, host::App& app, std::stop_token stop) {
    Recorder& recorder = *app.state<AppState>().recorder;
    gattlink::NotificationLog& profile_notifications = *app.state<AppState>().notifications;
    std::string payload;
    while (auto event = events.recv(stop)) {
        if (const auto* notify = std::get_if<gattlink::events::CharacteristicNotify>(&*event)) {
            // Recorded before the page sees it: the page keeps only its newest entries.
            if (recorder.recording()) {
                recorder.record_notification(microseconds_now(), notify->device_id, notify->char_uuid,
                                             notify->value);
            }
            record_notification(profile_notifications, *notify);
        }
        payload.clear();
        gattlink::append_json(payload, *event);
        app.emit(kBleEventName, payload);
    }
}

void start_adapter(gattlink::BleManager& manager) {
    if (auto started = manager.init(); !started) {
        SPDLOG_LOGGER_WARN(logger(), "BLE init failed: {}", started.error().text);
    }
}

host::SetupHook make_setup_hook(runtime::Receiver<gattlink::BleEvent> events) {
    return
        [events = std::move(events)](const host::AppHandle& app) mutable -> std::expected<void, std::string> {
            auto updater = make_update_component(app, updater::executable_dir());
            if (!updater) return std::unexpected(updater.error());
            if (auto registered = app->register_component(std::move(*updater)); !registered)
                return registered;
            auto process = make_process_component(app);
            if (!process) return std::unexpected(process.error());
            if (auto registered = app->register_component(std::move(*process)); !registered)
                return registered;

            auto receiver = std::make_shared<runtime::Receiver<gattlink::BleEvent>>(std::move(events));
            app->spawn([app, receiver](std::stop_token stop) { forward_events(*receiver, *app, stop); });
            auto& state = app->state<AppState>();
            auto manager = state.manager;
            if (auto preferred = state.adapter_preference->load())
                manager->prefer_adapter(std::move(*preferred));
            app->spawn([manager](std::stop_token) { start_adapter(*manager); });
            app->spawn([manager](std::stop_token stop) { manager->watch(std::move(stop)); });
            return {};
        };
}

}  // namespace tessaly
