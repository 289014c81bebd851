#include "activity_queue.hpp"

#include <utility>

namespace gattlink::server {

void ActivityQueue::add(Activity activity) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queued_.push_back(std::move(activity));
    }
    changed_.notify_all();
}

void ActivityQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::optional<Activity> ActivityQueue::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return closed_ || !queued_.empty(); });
    if (queued_.empty()) return std::nullopt;
    auto activity = std::move(queued_.front());
    queued_.pop_front();
    return activity;
}

}  // namespace gattlink::server
