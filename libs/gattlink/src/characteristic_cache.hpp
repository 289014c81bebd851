// The characteristic cache: what discovery found, keyed by "{device id}:{canonical UUID}", so
// later reads, writes and subscriptions find a characteristic without asking the peripheral.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"
#include "runtime/fifo_mutex.hpp"

namespace gattlink {

class CharacteristicCache {
  public:
    using Map = std::unordered_map<std::string, central::Characteristic>;

    CharacteristicCache();

    static std::string key(std::string_view id, std::string_view uuid_text);

    std::optional<central::Characteristic> lookup(const std::string& key);

    // Stores every characteristic of `services` (already in the central's order, so of equal
    // UUIDs the later service's record stays) and returns the services as records.
    std::vector<BleService> fill(std::string_view id, const std::vector<central::Service>& services);

    // Drops every entry of the device: keys that start with the identifier and the separator,
    // so one identifier that prefixes another cannot clear the other's entries.
    void remove_device(std::string_view id);

  private:
    std::shared_ptr<runtime::FifoMutex<Map>> entries_;
};

BleCharProperties char_properties(std::uint8_t bits);

}  // namespace gattlink
