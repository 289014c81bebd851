// One peripheral's notifications handed to every stream opened on it, in arrival order, without
// loss: the fan-out both centrals use (the simulated peripheral, BlueZ's notification router).
//
// Locks: the fan-out's own, then one stream queue's at a time. A stream's next() takes only its
// queue's lock, so a caller may publish while holding locks of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/central.hpp"

namespace gattlink::central {

class NotificationFanout {
  public:
    NotificationFanout();

    // A stream that receives what is published from now on; or the one keep_for_next_stream began.
    std::unique_ptr<NotificationStream> open();
    // Unless a stream is open, what is published from now on is kept (up to `limit`) for the next
    // open(), so none falls between a subscription and the stream that follows it.
    void keep_for_next_stream(std::size_t limit);

    // `source` names what sent the notifications (BlueZ: the characteristic's object path). A held
    // notification waits in its queue, and the ones behind it, until settle() releases it.
    // The notifications are moved from.
    void publish(std::span<Notification> notifications, std::string_view source = {}, bool held = false);
    // Of the held notifications from `source`: drops the last whose value is `*echo` (when given),
    // then releases the rest when `release` is true.
    void settle(std::string_view source, const std::vector<std::uint8_t>* echo, bool release);
    // Every open stream ends once its queued notifications have been taken.
    void end();

    // Streams handed out and not yet destroyed.
    std::size_t open_streams() const;
    // The most notifications any open stream holds unread.
    std::size_t backlog() const;
    // Notifications taken out of streams by their readers.
    std::size_t delivered() const { return delivered_->load(); }

    struct Queue;

  private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Queue>> queues_;
    std::shared_ptr<Queue> kept_;  // until the next open()
    std::size_t kept_limit_ = 0;
    std::shared_ptr<std::atomic<std::size_t>> delivered_;
};

}  // namespace gattlink::central
