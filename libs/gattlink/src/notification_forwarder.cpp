#include "notification_forwarder.hpp"

#include <spdlog/spdlog.h>

#include <vector>

#include "gattlink/hex.hpp"

namespace gattlink {

namespace {

constexpr const char* kLoggerName = "gattlink::manager";

// The logger registered under the library's target if the application registered one; otherwise
// one without sinks, so the library never decides where records go.
std::shared_ptr<spdlog::logger> manager_logger() {
    if (auto registered = spdlog::get(kLoggerName)) return registered;
    static const auto silent = std::make_shared<spdlog::logger>(kLoggerName);
    return silent;
}

central::Result<std::unique_ptr<central::NotificationStream>> open_stream(central::Peripheral& peripheral) {
    auto stream = peripheral.notifications();
    if (!stream) {
        manager_logger()->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::err,
                              "Failed to get notification stream: {}", stream.error().text);
    }
    return stream;
}

void forward_stream(const std::string& id, central::NotificationStream& stream,
                    const NotificationTasks::ByHandle& by_handle, runtime::Sender<BleEvent>& event_tx,
                    std::stop_token stop) {
    // A device notifies the same few characteristics over and over: the last UUID's text is kept.
    Uuid last_uuid;
    std::string last_uuid_text = last_uuid.to_string();
    // What arrived while the last batch went out goes on as one batch: one wake-up of the event
    // channel's reader for all of it.
    std::vector<central::Notification> arrived;
    std::vector<BleEvent> events;
    for (stream.next_all(arrived, stop); !arrived.empty(); stream.next_all(arrived, stop)) {
        for (auto& notification : arrived) {
            const auto handle = notification.value_handle;
            if (notification.uuid != last_uuid) {
                last_uuid = notification.uuid;
                last_uuid_text = last_uuid.to_string();
            }
            if (handle != 0 && by_handle.contains(handle)) {
                events.emplace_back(
                    events::AttributeNotify{id, handle, last_uuid_text, bytes_to_hex(notification.value)});
            } else {
                events.emplace_back(events::CharacteristicNotify{id, last_uuid_text,
                                                                 bytes_to_hex(notification.value), handle});
            }
        }
        if (!event_tx.send_all(events, stop)) return;
    }
}

}  // namespace

bool NotificationTasks::ByHandle::contains(std::uint16_t value_handle) const {
    std::lock_guard lock(mutex_);
    return handles_.contains(value_handle);
}

bool NotificationTasks::ByHandle::set(std::uint16_t value_handle, bool by_handle) {
    std::lock_guard lock(mutex_);
    return by_handle ? !handles_.insert(value_handle).second : handles_.erase(value_handle) != 0;
}

NotificationTasks::NotificationTasks() : tasks_(std::make_shared<runtime::FifoMutex<Map>>()) {}

bool NotificationTasks::subscribed_by_handle(std::string_view id, std::uint16_t value_handle,
                                             bool by_handle) {
    std::shared_ptr<ByHandle> handles;
    {
        auto tasks = tasks_->lock();
        handles = (*tasks)[std::string(id)].by_handle;
    }
    return handles->set(value_handle, by_handle);
}

void NotificationTasks::ensure_forwarder(std::string_view id,
                                         const std::shared_ptr<central::Peripheral>& peripheral,
                                         const runtime::Sender<BleEvent>& event_tx) {
    // Held across the test and the start, so concurrent subscriptions start one forwarder.
    auto tasks = tasks_->lock();
    auto& forwarder = (*tasks)[std::string(id)];
    if (!forwarder.task.finished()) return;
    // The stream is open before this returns, so nothing the peripheral sends after a subscription
    // that follows can slip past it.
    auto stream = open_stream(*peripheral);
    if (!stream) return;
    forwarder.task = runtime::spawn([id = std::string(id), stream = std::shared_ptr(std::move(*stream)),
                                     by_handle = forwarder.by_handle,
                                     tx = runtime::Sender<BleEvent>(event_tx)](std::stop_token stop) mutable {
        forward_stream(id, *stream, *by_handle, tx, stop);
    });
}

void NotificationTasks::stop(std::string_view id) {
    runtime::TaskHandle removed;
    {
        auto tasks = tasks_->lock();
        auto found = tasks->find(std::string(id));
        if (found == tasks->end()) return;
        removed = std::move(found->second.task);
        tasks->erase(found);
    }
    removed.cancel();
}

}  // namespace gattlink
