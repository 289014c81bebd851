// Hands each notification of a device to every open stream of that device (one fan-out per device),
// in arrival order, without loss. Also tells a ReadValue's echo apart from a notification when both
// can happen.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gattlink/central.hpp"
#include "notification_fanout.hpp"

namespace gattlink::bluez {

class NotificationRouter {
  public:
    std::unique_ptr<central::NotificationStream> open(const std::string& device_path);
    // A subscription of the device succeeded: if no stream of it is open, notifications are kept
    // (up to kKeptLimit) for the next stream opened, so none fall between subscribing and opening.
    void keep_for_next_stream(const std::string& device_path);

    // A Value change of a notifying characteristic, from the event loop thread.
    void publish_value_change(const std::string& device_path, const std::string& characteristic_path,
                              central::Notification notification);
    // A packet from an acquired notification socket; never an echo.
    void publish(const std::string& device_path, central::Notification notification);

    // bluetoothd announces the value it read just before it answers ReadValue, so while a read is in
    // flight a Value change of that characteristic is held back; when the read answers, the last held
    // change carrying the value read is the echo and is dropped, the others go out in order.
    void begin_read(const std::string& characteristic_path);
    void end_read(const std::string& device_path, const std::string& characteristic_path,
                  const std::vector<std::uint8_t>* value_read);

    // Nobody may ever open the stream a subscription kept notifications for.
    static constexpr std::size_t kKeptLimit = 4096;

  private:
    central::NotificationFanout* find_locked(const std::string& device_path);

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<central::NotificationFanout>> fanouts_;  // by device path
    std::map<std::string, int> reads_in_flight_;                                   // by characteristic path
};

}  // namespace gattlink::bluez
