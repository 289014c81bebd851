#include "gattlink/notification_log.hpp"

#include <ranges>
#include <utility>

namespace gattlink {

void NotificationLog::record(std::string_view device_id, const Uuid& characteristic,
                             std::uint16_t value_handle, std::vector<std::uint8_t> value,
                             Clock::time_point at) {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(device_id);
    if (found == devices_.end()) found = devices_.emplace(std::string(device_id), std::deque<Entry>()).first;
    auto& entries = found->second;
    entries.push_back({at, characteristic, value_handle, std::move(value)});
    if (entries.size() > kPerDevice) entries.pop_front();
}

std::vector<ProfileNotification> NotificationLog::for_device(std::string_view device_id) const {
    std::lock_guard lock(mutex_);
    std::vector<ProfileNotification> out;
    const auto found = devices_.find(device_id);
    if (found == devices_.end()) return out;
    const auto& entries = found->second;
    if (entries.empty()) return out;
    const auto newest = entries.back().at;
    auto kept = entries.begin();
    while (newest - kept->at > kProfileNotificationSpan) ++kept;
    out.reserve(static_cast<std::size_t>(entries.end() - kept));
    const auto first = kept->at;
    for (const auto& entry : std::ranges::subrange(kept, entries.end())) {
        // Entries recorded by several threads may be a little out of order; offsets never decrease.
        auto offset = std::chrono::duration_cast<std::chrono::microseconds>(entry.at - first);
        if (!out.empty() && offset < out.back().offset) offset = out.back().offset;
        out.push_back({offset, entry.characteristic, entry.value, entry.value_handle});
    }
    return out;
}

}  // namespace gattlink
