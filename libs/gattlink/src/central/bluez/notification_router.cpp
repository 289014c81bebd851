/*
 * Keeps one fan-out per device path and a count of reads in flight per characteristic path, both
 * under one mutex. A published notification is dropped unless open or keep_for_next_stream has
 * already created the device's fan-out. begin_read and end_read bracket a read, and value changes
 * published between them are passed on as held until end_read settles them.
 */
#include "notification_router.hpp"

namespace gattlink::bluez {

central::NotificationFanout* NotificationRouter::find_locked(const std::string& device_path) {
    auto found = fanouts_.find(device_path);
    return found == fanouts_.end() ? nullptr : found->second.get();
}

std::unique_ptr<central::NotificationStream> NotificationRouter::open(const std::string& device_path) {
    std::lock_guard lock(mutex_);
    auto& fanout = fanouts_[device_path];
    if (!fanout) fanout = std::make_unique<central::NotificationFanout>();
    return fanout->open();
}

void NotificationRouter::keep_for_next_stream(const std::string& device_path) {
    std::lock_guard lock(mutex_);
    auto& fanout = fanouts_[device_path];
    if (!fanout) fanout = std::make_unique<central::NotificationFanout>();
    fanout->keep_for_next_stream(kKeptLimit);
}

void NotificationRouter::publish_value_change(const std::string& device_path,
                                              const std::string& characteristic_path,
                                              central::Notification notification) {
    // Held across the publish as well, so that no end_read can settle between the test for reads
    // and the publish and leave this change held with no read to release it.
    std::lock_guard lock(mutex_);
    auto* fanout = find_locked(device_path);
    if (fanout == nullptr) return;
    auto reads = reads_in_flight_.find(characteristic_path);
    const bool held = reads != reads_in_flight_.end() && reads->second > 0;
    fanout->publish(std::span(&notification, 1), characteristic_path, held);
}

void NotificationRouter::publish(const std::string& device_path, central::Notification notification) {
    std::lock_guard lock(mutex_);
    if (auto* fanout = find_locked(device_path)) fanout->publish(std::span(&notification, 1));
}

void NotificationRouter::begin_read(const std::string& characteristic_path) {
    std::lock_guard lock(mutex_);
    ++reads_in_flight_[characteristic_path];
}

void NotificationRouter::end_read(const std::string& device_path, const std::string& characteristic_path,
                                  const std::vector<std::uint8_t>* value_read) {
    std::lock_guard lock(mutex_);
    // Two overlapping reads count 2, then 1 with last_read false, then 0 with last_read true. Each
    // begin_read needs one end_read, or later changes stay held.
    const bool last_read = --reads_in_flight_[characteristic_path] == 0;
    if (last_read) reads_in_flight_.erase(characteristic_path);
    // Held changes of a characteristic only ever sit in its own device's streams.
    if (auto* fanout = find_locked(device_path)) fanout->settle(characteristic_path, value_read, last_read);
}

}  // namespace gattlink::bluez
