#include "startup.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// A notification of either kind, as the recording and the device's profile keep it.
struct Notified {
    const std::string& device_id;
    const std::string& char_uuid;
    std::uint16_t value_handle;
    const std::string& value;
};

std::optional<Notified> notified(const gattlink::BleEvent& event) {
    if (const auto* notify = std::get_if<gattlink::events::CharacteristicNotify>(&event))
        return Notified{notify->device_id, notify->char_uuid, notify->value_handle, notify->value};
    if (const auto* notify = std::get_if<gattlink::events::AttributeNotify>(&event))
        return Notified{notify->device_id, notify->char_uuid, notify->handle, notify->value};
    return std::nullopt;
}

// Keeps the notifications for the devices' profiles; the forwarder's texts are its only source. A stream
// notifies the same few characteristics over and over: the last UUID read is kept, not read again.
class ProfileNotifications {
  public:
    explicit ProfileNotifications(gattlink::NotificationLog& log) : log_(log) {}

    void record(const Notified& notify) {
        if (notify.char_uuid != uuid_text_) {
            auto parsed = gattlink::Uuid::parse(notify.char_uuid);
            if (!parsed) return;
            uuid_ = *parsed;
            uuid_text_ = notify.char_uuid;
        }
        auto value = gattlink::hex_to_bytes(notify.value);
        if (value) log_.record(notify.device_id, uuid_, notify.value_handle, std::move(*value));
    }

  private:
    gattlink::NotificationLog& log_;
    std::string uuid_text_;
    gattlink::Uuid uuid_;
};

// Reads the user's earlier choice of adapter, then starts the adapter and becomes the watch that looks for
// it. Runs as a task: the file is never read on the window's thread. Without a thread for the start-up, it
// starts the adapter itself before it watches.
void start_with_preferred_adapter(const host::AppHandle& app, std::stop_token stop) {
    auto& state = app->state<AppState>();
    auto manager = state.manager;
    if (auto preferred = state.adapter_preference->load()) manager->prefer_adapter(std::move(*preferred));
    if (!app->spawn([manager](std::stop_token) { start_adapter(*manager); })) start_adapter(*manager);
    manager->watch(std::move(stop));
}

}  // namespace

void forward_events(runtime::Receiver<gattlink::BleEvent>& events, host::App& app, std::stop_token stop) {
    Recorder& recorder = *app.state<AppState>().recorder;
    ProfileNotifications profile_notifications(*app.state<AppState>().notifications);
    // Whatever queued up while the last batch went out is taken and handed on together; the payloads'
    // buffers are kept from batch to batch.
    std::vector<gattlink::BleEvent> batch;
    std::vector<std::string> payloads;
    while (events.recv_all(batch, stop)) {
        if (payloads.size() < batch.size()) payloads.resize(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto& event = batch[i];
            if (const auto notify = notified(event)) {
                // Recorded before the page sees it: the page keeps only its newest entries.
                if (recorder.recording()) {
                    recorder.record_notification(microseconds_now(), notify->device_id, notify->char_uuid,
                                                 notify->value_handle, notify->value);
                }
                profile_notifications.record(*notify);
            }
            payloads[i].clear();
            gattlink::append_json(payloads[i], event);
        }
        app.emit_all(kBleEventName, std::span(payloads).first(batch.size()));
    }
}

void start_adapter(gattlink::BleManager& manager) {
    if (auto started = manager.init(); !started) {
        SPDLOG_LOGGER_WARN(logger(), "BLE init failed: {}", started.error().text);
    }
}

host::SetupHook make_setup_hook(runtime::Receiver<gattlink::BleEvent> events,
                                std::vector<gattlink::DeviceProfile> served) {
    return [events = std::move(events), served = std::move(served)](
               const host::AppHandle& app) mutable -> std::expected<void, std::string> {
        auto updater = make_update_component(app, updater::executable_dir());
        if (!updater) return std::unexpected(updater.error());
        if (auto registered = app->register_component(std::move(*updater)); !registered) return registered;
        auto process = make_process_component(app);
        if (!process) return std::unexpected(process.error());
        if (auto registered = app->register_component(std::move(*process)); !registered) return registered;

        // Without a thread for one of them the application cannot work: that ends the setup.
        auto start = [&](std::function<void(std::stop_token)> task) {
            auto started = app->spawn(std::move(task));
            if (!started) started = std::unexpected("cannot start a task: " + started.error());
            return started;
        };
        auto receiver = std::make_shared<runtime::Receiver<gattlink::BleEvent>>(std::move(events));
        if (auto started =
                start([app, receiver](std::stop_token stop) { forward_events(*receiver, *app, stop); });
            !started)
            return started;
        if (auto started = start([app](std::stop_token stop) { start_with_preferred_adapter(app, stop); });
            !started)
            return started;
        auto& servings = *app->state<AppState>().servings;
        servings.emit_to(
            [weak = std::weak_ptr<host::App>(app)](std::string_view event, const std::string& payload) {
                if (auto held = weak.lock()) held->emit(event, payload);
            });
        for (const auto& profile : served) {
            if (auto serving = servings.serve(profile, profile.id, std::nullopt); !serving)
                SPDLOG_LOGGER_WARN(logger(), "Cannot serve {}: {}", profile.id, serving.error().text);
        }
        return {};
    };
}

}  // namespace tessaly
