#include "notification_router.hpp"

#include <algorithm>
#include <ranges>

namespace gattlink::bluez {
namespace {

class RoutedStream final : public central::NotificationStream {
  public:
    explicit RoutedStream(std::shared_ptr<NotificationRouter::Queue> queue) : queue_(std::move(queue)) {}

    std::optional<central::Notification> next(std::stop_token stop) override {
        std::unique_lock lock(queue_->mutex);
        auto deliverable = [&] { return !queue_->items.empty() && !queue_->items.front().held; };
        if (!queue_->ready.wait(lock, stop, deliverable)) {
            return std::nullopt;
        }
        auto notification = std::move(queue_->items.front().notification);
        queue_->items.pop_front();
        return notification;
    }

  private:
    std::shared_ptr<NotificationRouter::Queue> queue_;
};

}  // namespace

std::unique_ptr<central::NotificationStream> NotificationRouter::open(const std::string& device_path) {
    std::lock_guard lock(mutex_);
    if (auto kept = kept_.extract(device_path)) {
        return std::make_unique<RoutedStream>(std::move(kept.mapped()));
    }
    auto queue = std::make_shared<Queue>();
    auto& queues = queues_[device_path];
    std::erase_if(queues, [](const auto& weak) { return weak.expired(); });
    queues.push_back(queue);
    return std::make_unique<RoutedStream>(std::move(queue));
}

void NotificationRouter::keep_for_next_stream(const std::string& device_path) {
    std::lock_guard lock(mutex_);
    auto& queues = queues_[device_path];
    std::erase_if(queues, [](const auto& weak) { return weak.expired(); });
    if (!queues.empty() || kept_.contains(device_path)) {
        return;
    }
    auto queue = std::make_shared<Queue>();
    queues.push_back(queue);
    kept_.emplace(device_path, std::move(queue));
}

void NotificationRouter::publish_value_change(const std::string& device_path,
                                              const std::string& characteristic_path,
                                              central::Notification notification) {
    std::lock_guard lock(mutex_);
    auto reads = reads_in_flight_.find(characteristic_path);
    bool held = reads != reads_in_flight_.end() && reads->second > 0;
    push_locked(device_path, {std::move(notification), characteristic_path, held});
}

void NotificationRouter::publish(const std::string& device_path, central::Notification notification) {
    std::lock_guard lock(mutex_);
    push_locked(device_path, {std::move(notification), {}, false});
}

void NotificationRouter::push_locked(const std::string& device_path, const Item& item) {
    auto it = queues_.find(device_path);
    if (it == queues_.end()) {
        return;
    }
    auto kept = kept_.find(device_path);
    for (const auto& weak : it->second) {
        if (auto queue = weak.lock()) {
            {
                std::lock_guard queue_lock(queue->mutex);
                if (kept != kept_.end() && kept->second == queue && queue->items.size() >= kKeptLimit) {
                    continue;
                }
                queue->items.push_back(item);
            }
            queue->ready.notify_all();
        }
    }
}

void NotificationRouter::begin_read(const std::string& characteristic_path) {
    std::lock_guard lock(mutex_);
    ++reads_in_flight_[characteristic_path];
}

void NotificationRouter::end_read(const std::string& characteristic_path,
                                  const std::vector<std::uint8_t>* value_read) {
    std::lock_guard lock(mutex_);
    bool last_read = --reads_in_flight_[characteristic_path] == 0;
    if (last_read) {
        reads_in_flight_.erase(characteristic_path);
    }
    for (auto& [device, queues] : queues_) {
        for (const auto& weak : queues) {
            auto queue = weak.lock();
            if (!queue) {
                continue;
            }
            {
                std::lock_guard queue_lock(queue->mutex);
                auto& items = queue->items;
                auto is_echo = [&](const Item& item) {
                    return item.held && item.characteristic_path == characteristic_path &&
                           item.notification.value == *value_read;
                };
                if (value_read != nullptr) {
                    auto echo = std::ranges::find_if(items | std::views::reverse, is_echo);
                    if (echo != items.rend()) {
                        items.erase(std::next(echo).base());
                    }
                }
                for (auto& item : items) {
                    if (last_read && item.characteristic_path == characteristic_path) {
                        item.held = false;
                    }
                }
            }
            queue->ready.notify_all();
        }
    }
}

}  // namespace gattlink::bluez
