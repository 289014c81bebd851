#include "profile_replay.hpp"

#include <algorithm>
#include <utility>

namespace gattlink {

namespace {

using Clock = std::chrono::steady_clock;

// How often a replay with no subscriber looks again.
constexpr std::chrono::milliseconds kIdleLook{5};

}  // namespace

std::chrono::microseconds replay_round(const std::vector<ProfileNotification>& notifications) {
    using std::chrono::microseconds;
    if (notifications.empty()) return microseconds(0);
    const microseconds last = notifications.back().offset;
    const microseconds gap = notifications.size() == 1
                                 ? microseconds(std::chrono::seconds(1))
                                 : last - notifications[notifications.size() - 2].offset;
    return std::max(last + gap, microseconds(std::chrono::milliseconds(1)));
}

ProfileReplay::ProfileReplay(std::vector<ProfileNotification> notifications, Listener listener)
    : notifications_(std::move(notifications)),
      round_(replay_round(notifications_)),
      listener_(std::move(listener)) {
    if (!notifications_.empty()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

ProfileReplay::~ProfileReplay() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

std::optional<bool> ProfileReplay::any_subscribed() const {
    bool any = false;
    for (const auto& entry : notifications_) {
        const auto subscribed = listener_.subscribed(entry.value_handle);
        if (!subscribed) return std::nullopt;
        any = any || *subscribed;
        if (any) break;
    }
    return any;
}

bool ProfileReplay::wait_until(std::stop_token& stop, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

void ProfileReplay::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const auto subscribed = any_subscribed();
        if (!subscribed) return;
        if (!*subscribed) {
            if (!wait_until(stop, Clock::now() + kIdleLook)) return;
            continue;
        }
        if (!play(stop)) return;
    }
}

bool ProfileReplay::play(std::stop_token& stop) {
    const auto start = Clock::now();
    for (std::uint64_t n = 0;; ++n) {
        const auto& entry = notifications_[n % notifications_.size()];
        const auto round = static_cast<std::int64_t>(n / notifications_.size());
        const auto due = start + round * round_ + entry.offset;
        if (!wait_until(stop, due)) return false;
        if (!listener_.send(entry.value_handle, entry.value)) {
            const auto still = any_subscribed();
            if (!still) return false;
            if (!*still) return true;
        }
    }
}

}  // namespace gattlink
