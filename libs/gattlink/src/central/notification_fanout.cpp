/*
 * Hands each published notification to every open stream through a queue per stream. publish()
 * fills the queues, and a FanoutStream waits on its own and empties it. Notifications may be
 * published as held, which stops a stream at that point until settle() drops or releases them. The
 * fanout's lock is taken before a queue's lock, and streams take just the queue's, so a waiting
 * reader doesn't block the publisher.
 */
#include "notification_fanout.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <ranges>

namespace gattlink::central {

// Owned by its stream, while the fanout's list refers to it weakly: destroying the stream is
// enough to close it, and the expired entry is skipped and later erased.
struct NotificationFanout::Queue {
    struct Item {
        Notification notification;
        std::string source;
        // A held item at the front also holds back those behind it, which keeps the order of
        // arrival.
        bool held = false;
    };

    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<Item> items;
    bool ended = false;
};

namespace {

using Queue = NotificationFanout::Queue;

class FanoutStream final : public NotificationStream {
  public:
    FanoutStream(std::shared_ptr<Queue> queue, std::shared_ptr<std::atomic<std::size_t>> delivered)
        : queue_(std::move(queue)), delivered_(std::move(delivered)) {}

    // A requested stop wins over waiting items, which stay queued. After the end, the items left
    // are still handed out, and nullopt follows once the queue is empty.
    std::optional<Notification> next(std::stop_token stop) override {
        std::unique_lock lock(queue_->mutex);
        auto& items = queue_->items;
        auto deliverable = [&] { return !items.empty() && !items.front().held; };
        queue_->ready.wait(lock, stop, [&] { return deliverable() || (queue_->ended && items.empty()); });
        if (stop.stop_requested() || !deliverable()) return std::nullopt;
        Notification notification = std::move(items.front().notification);
        items.pop_front();
        delivered_->fetch_add(1);
        return notification;
    }

    // Takes items up to the first held one: from a, b, held c, d it returns a and b. An empty
    // `into` means stopped or ended.
    void next_all(std::vector<Notification>& into, std::stop_token stop) override {
        into.clear();
        std::unique_lock lock(queue_->mutex);
        auto& items = queue_->items;
        auto deliverable = [&] { return !items.empty() && !items.front().held; };
        queue_->ready.wait(lock, stop, [&] { return deliverable() || (queue_->ended && items.empty()); });
        if (stop.stop_requested()) return;
        while (deliverable()) {
            into.push_back(std::move(items.front().notification));
            items.pop_front();
        }
        delivered_->fetch_add(into.size());
    }

  private:
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<std::atomic<std::size_t>> delivered_;
};

}  // namespace

NotificationFanout::NotificationFanout() : delivered_(std::make_shared<std::atomic<std::size_t>>(0)) {}

std::unique_ptr<NotificationStream> NotificationFanout::open() {
    std::lock_guard lock(mutex_);
    // The kept queue is in queues_ already, so it isn't added again. Clearing kept_ also lifts its
    // limit, since publish() applies that to kept_ alone.
    if (kept_) return std::make_unique<FanoutStream>(std::exchange(kept_, nullptr), delivered_);
    auto queue = std::make_shared<Queue>();
    std::erase_if(queues_, [](const auto& weak) { return weak.expired(); });
    queues_.push_back(queue);
    return std::make_unique<FanoutStream>(std::move(queue), delivered_);
}

void NotificationFanout::keep_for_next_stream(std::size_t limit) {
    std::lock_guard lock(mutex_);
    std::erase_if(queues_, [](const auto& weak) { return weak.expired(); });
    // A live stream gets the notifications itself, and a queue already kept stays with its first
    // limit.
    if (!queues_.empty() || kept_) return;
    kept_ = std::make_shared<Queue>();
    kept_limit_ = limit;
    queues_.push_back(kept_);
}

// May leave the caller's notifications moved from, so they are not to be used afterwards.
void NotificationFanout::publish(std::span<Notification> notifications, std::string_view source, bool held) {
    std::lock_guard lock(mutex_);
    // The last stream takes the notifications themselves; any before it get copies.
    const auto last =
        std::ranges::find_if(queues_ | std::views::reverse, [](const auto& weak) { return !weak.expired(); });
    for (auto weak = queues_.begin(); weak != queues_.end(); ++weak) {
        auto queue = weak->lock();
        if (!queue) continue;
        // A reverse iterator's base() is one past its element, hence the prev.
        const bool moves = last != queues_.rend() && weak == std::prev(last.base());
        {
            std::lock_guard queue_lock(queue->mutex);
            for (auto& notification : notifications) {
                // Nobody may ever open the stream a subscription kept notifications for.
                if (queue == kept_ && queue->items.size() >= kept_limit_) break;
                if (moves) {
                    queue->items.push_back({std::move(notification), std::string(source), held});
                } else {
                    queue->items.push_back({notification, std::string(source), held});
                }
            }
        }
        queue->ready.notify_all();
    }
}

// Removes at most one item per queue, the newest held one from `source` whose value equals `echo`.
// This must precede the release, which clears the mark that is_echo looks for.
void NotificationFanout::settle(std::string_view source, const std::vector<std::uint8_t>* echo,
                                bool release) {
    std::lock_guard lock(mutex_);
    for (const auto& weak : queues_) {
        auto queue = weak.lock();
        if (!queue) continue;
        {
            std::lock_guard queue_lock(queue->mutex);
            auto& items = queue->items;
            if (echo != nullptr) {
                auto is_echo = [&](const Queue::Item& item) {
                    return item.held && item.source == source && item.notification.value == *echo;
                };
                auto found = std::ranges::find_if(items | std::views::reverse, is_echo);
                // The next reverse iterator's base() points at the found element itself;
                // found.base() would erase the one after it.
                if (found != items.rend()) items.erase(std::next(found).base());
            }
            if (release) {
                for (auto& item : items) {
                    if (item.source == source) item.held = false;
                }
            }
        }
        // Removing or releasing the front item can make the next one deliverable, or leave an
        // ended queue empty.
        queue->ready.notify_all();
    }
}

void NotificationFanout::end() {
    std::lock_guard lock(mutex_);
    for (const auto& weak : queues_) {
        auto queue = weak.lock();
        if (!queue) continue;
        {
            std::lock_guard queue_lock(queue->mutex);
            queue->ended = true;
        }
        queue->ready.notify_all();
    }
}

// The longest single queue, not the sum: 3 and 5 give 5. Held items and the kept queue count too.
std::size_t NotificationFanout::backlog() const {
    std::lock_guard lock(mutex_);
    std::size_t most = 0;
    for (const auto& weak : queues_) {
        if (auto queue = weak.lock()) {
            std::lock_guard queue_lock(queue->mutex);
            most = std::max(most, queue->items.size());
        }
    }
    return most;
}

// The kept queue is alive but has no stream yet, so it is left out.
std::size_t NotificationFanout::open_streams() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(
        queues_, [&](const auto& weak) { return !weak.expired() && weak.lock() != kept_; }));
}

}  // namespace gattlink::central
