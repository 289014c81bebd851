// What the served attributes hold and what a remote central does to them, apart from their D-Bus
// objects: the values (captured, then as written), the subscriptions, and the activities reported.
//
// Threading: the served objects' handlers call it on the event loop thread and the replay on its own;
// it takes only its own lock and calls out of nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gattlink/device_profile.hpp"
#include "server/activity_queue.hpp"
#include "server/serving_plan.hpp"

namespace gattlink::bluez {

class ServedDatabase {
  public:
    // `linked` answers the addresses linked to the serving adapter now, to name the central behind a
    // subscription (bluetoothd does not say).
    ServedDatabase(const DeviceProfile& profile, server::ActivityQueue& activities,
                   std::function<std::vector<std::string>()> linked);

    // A read at `offset` (a long value is read in parts; the whole value is reported once, with the
    // first part). An offset beyond the value: nothing.
    std::optional<std::vector<std::uint8_t>> read(std::uint16_t handle, std::uint16_t offset,
                                                  const std::string& central);
    // Keeps the bytes written at `offset`; false for an offset beyond the value.
    bool write(std::uint16_t handle, const std::vector<std::uint8_t>& bytes, std::uint16_t offset,
               std::optional<central::WriteType> type, const std::string& central);
    void subscribe(std::uint16_t value_handle);
    void unsubscribe(std::uint16_t value_handle);
    bool subscribed(std::uint16_t value_handle) const;

  private:
    std::string sole_central() const;

    server::ActivityQueue& activities_;
    const std::function<std::vector<std::string>()> linked_;
    const std::map<std::uint16_t, server::AttributeName> names_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> values_;  // by value or descriptor handle
    std::set<std::uint16_t> subscribed_;
};

}  // namespace gattlink::bluez
