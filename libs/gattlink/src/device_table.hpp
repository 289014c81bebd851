// The device table: every peripheral a listing has seen, by device identifier, for the life of
// the manager. Only a listing writes it; device operations look peripherals up in it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"
#include "runtime/fifo_mutex.hpp"

namespace gattlink {

class DeviceTable {
  public:
    using Map = std::unordered_map<std::string, std::shared_ptr<central::Peripheral>>;

    DeviceTable();

    // A listed device and where its peripheral stands in the listing.
    struct Described {
        BleDevice device;
        std::size_t listed_at = 0;
    };

    // Under the table lock: asks every listed peripheral for its properties (and, when it has
    // some, its connection state), records every one in the table, and returns the ones with
    // properties in listing order.
    std::vector<Described> describe(const std::vector<std::shared_ptr<central::Peripheral>>& listed);
    // The same devices alone.
    std::vector<BleDevice> refresh(const std::vector<std::shared_ptr<central::Peripheral>>& listed);

    // The peripheral under `id`, or "Device not found: {id}". The lock is held only for the lookup.
    central::Result<std::shared_ptr<central::Peripheral>> resolve(std::string_view id);

  private:
    std::shared_ptr<runtime::FifoMutex<Map>> peripherals_;
};

}  // namespace gattlink
