// Notification forwarding: one task per subscribed device turns every notification of the
// peripheral into a characteristic_notify event on the event channel.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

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
    using Map = std::unordered_map<std::string, runtime::TaskHandle>;

    NotificationTasks();

    // Starts a forwarder unless one is running for `id`. One that ended by itself is replaced,
    // so a later subscription is not left without a forwarder. The device's stream is open when
    // this returns; a central that refuses it leaves no forwarder (logged as an error).
    void ensure_forwarder(std::string_view id, const std::shared_ptr<central::Peripheral>& peripheral,
                          const runtime::Sender<BleEvent>& event_tx);

    // Removes the device's forwarder and cancels it (after the lock is released).
    void stop(std::string_view id);

  private:
    std::shared_ptr<runtime::FifoMutex<Map>> tasks_;
};

}  // namespace gattlink
