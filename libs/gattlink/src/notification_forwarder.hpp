// Notification forwarding: one task per subscribed device turns every notification of the
// peripheral into one event on the event channel: attribute_notify for a characteristic subscribed
// by handle, characteristic_notify for any other.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"
#include "runtime/channel.hpp"
#include "runtime/fifo_mutex.hpp"
#include "runtime/task.hpp"

namespace gattlink {

// The forwarder of each device, at most one running per device. A forwarder ends when its stream
// ends, when the channel closes or on cancellation.
class NotificationTasks {
  public:
    // The value handles of one device subscribed by handle; its forwarder asks for each notification.
    class ByHandle {
      public:
        bool contains(std::uint16_t value_handle) const;
        // Whether it was subscribed by handle before.
        bool set(std::uint16_t value_handle, bool by_handle);

      private:
        mutable std::mutex mutex_;
        std::unordered_set<std::uint16_t> handles_;
    };

    struct Forwarder {
        runtime::TaskHandle task;
        std::shared_ptr<ByHandle> by_handle = std::make_shared<ByHandle>();
    };
    using Map = std::unordered_map<std::string, Forwarder>;

    NotificationTasks();

    // Starts a forwarder unless one is running for `id`. One that ended by itself is replaced,
    // so a later subscription is not left without a forwarder. The device's stream is open when
    // this returns; a central that refuses it leaves no forwarder (logged as an error).
    void ensure_forwarder(std::string_view id, const std::shared_ptr<central::Peripheral>& peripheral,
                          const runtime::Sender<BleEvent>& event_tx);

    // How the characteristic at `value_handle` was last subscribed: by handle (its notifications
    // become attribute_notify) or by UUID. Answers how it was before. A notification is told as its
    // characteristic was subscribed when the forwarder passes it on.
    bool subscribed_by_handle(std::string_view id, std::uint16_t value_handle, bool by_handle);

    // Removes the device's forwarder and cancels it (after the lock is released); how its
    // characteristics were subscribed is forgotten with it.
    void stop(std::string_view id);

  private:
    std::shared_ptr<runtime::FifoMutex<Map>> tasks_;
};

}  // namespace gattlink
