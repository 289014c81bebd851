// The notifications each device sent during this session, newest kept, for a device profile. Safe to
// use from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gattlink/device_profile.hpp"

namespace gattlink {

class NotificationLog {
  public:
    using Clock = std::chrono::steady_clock;

    // A device keeps at most this many, the newest.
    static constexpr std::size_t kPerDevice = 10000;

    // `value_handle` names the instance that sent it (0 when the central does not know it).
    void record(std::string_view device_id, const Uuid& characteristic, std::uint16_t value_handle,
                std::vector<std::uint8_t> value, Clock::time_point at = Clock::now());
    // The device's notifications in arrival order, timed from the first one kept: those of the last
    // kProfileNotificationSpan before the newest.
    std::vector<ProfileNotification> for_device(std::string_view device_id) const;

  private:
    struct Entry {
        Clock::time_point at;
        Uuid characteristic;
        std::uint16_t value_handle;
        std::vector<std::uint8_t> value;
    };
    // Looked up by the caller's text, without a copy of it for each notification.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Entry>, TextHash, std::equal_to<>> devices_;
};

}  // namespace gattlink
