// The characteristic cache: what discovery found, so that later reads, writes and subscriptions find a
// characteristic without asking the peripheral. Every instance is kept by device and value handle; a
// characteristic UUID's canonical text names the first instance with that UUID in handle order, the same
// every time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"
#include "runtime/fifo_mutex.hpp"

namespace gattlink {

class CharacteristicCache {
  public:
    struct Entries {
        // "{device id}:{canonical UUID}" to the first instance with that UUID.
        std::unordered_map<std::string, central::Characteristic> by_uuid;
        // Device id to its instances by value handle.
        std::unordered_map<std::string, std::map<std::uint16_t, central::Characteristic>> by_handle;
    };

    CharacteristicCache();

    static std::string key(std::string_view id, std::string_view uuid_text);

    // The first instance named by the UUID text exactly as given (one lookup, no parsing).
    std::optional<central::Characteristic> lookup(const std::string& key);
    // The instance whose value handle or declaration handle this is.
    std::optional<central::Characteristic> at(std::string_view id, std::uint16_t handle);
    // The descriptor at this handle and the characteristic that holds it.
    std::optional<std::pair<central::Characteristic, central::Descriptor>> descriptor_at(
        std::string_view id, std::uint16_t handle);

    // Stores every characteristic of `services` (a discovery's snapshot) and returns the services as
    // records, in the snapshot's order.
    std::vector<BleService> fill(std::string_view id, const std::vector<central::Service>& services);

    // Drops every entry of the device: keys that start with the identifier and the separator,
    // so one identifier that prefixes another cannot clear the other's entries.
    void remove_device(std::string_view id);

  private:
    std::shared_ptr<runtime::FifoMutex<Entries>> entries_;
};

BleCharProperties char_properties(std::uint8_t bits);

// Of the characteristics, the one whose value or declaration handle is `handle` (never for 0).
const central::Characteristic* characteristic_at(const std::vector<central::Characteristic>& characteristics,
                                                 std::uint16_t handle);
// Of the characteristics with this UUID, the first in handle order.
const central::Characteristic* first_instance(const std::vector<central::Characteristic>& characteristics,
                                              const Uuid& uuid);

// The tree in handle order as discover_attributes answers it.
std::vector<BleAttributeService> attribute_tree(const std::vector<central::Service>& services);

}  // namespace gattlink
