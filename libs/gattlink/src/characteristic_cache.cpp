/*
 * Keeps discovered characteristics in two maps under one lock, by device and UUID text and by
 * device and value handle, and holds helpers that search or convert a discovery's snapshot. fill()
 * writes both maps, the lookups read them, and remove_device() clears one device from both.
 * Lookups hand out copies, so a result stays valid after the lock is released and the entry is
 * gone.
 */
#include "characteristic_cache.hpp"

#include <algorithm>

namespace gattlink {

namespace property = central::property;

// Picks five properties out of the bit field; other bits are dropped.
BleCharProperties char_properties(std::uint8_t bits) {
    return BleCharProperties{
        .read = (bits & property::kRead) != 0,
        .write = (bits & property::kWrite) != 0,
        .write_without_response = (bits & property::kWriteWithoutResponse) != 0,
        .notify = (bits & property::kNotify) != 0,
        .indicate = (bits & property::kIndicate) != 0,
    };
}

// The pointer leads into the caller's vector and lasts only as long as that vector is left
// unchanged.
const central::Characteristic* characteristic_at(const std::vector<central::Characteristic>& characteristics,
                                                 std::uint16_t handle) {
    // Zero stands for no handle, so it must not match a characteristic whose own handle is unset.
    if (handle == 0) return nullptr;
    const auto found = std::ranges::find_if(characteristics, [&](const central::Characteristic& candidate) {
        return candidate.value_handle == handle || candidate.declaration_handle == handle;
    });
    return found == characteristics.end() ? nullptr : &*found;
}

const central::Characteristic* first_instance(const std::vector<central::Characteristic>& characteristics,
                                              const Uuid& uuid) {
    const central::Characteristic* first = nullptr;
    for (const auto& candidate : characteristics) {
        // Goes by the lowest value handle, not by position: handles 12, 5 and 9 give 5. On a tie
        // the earlier one stays.
        if (candidate.uuid == uuid && (!first || candidate.value_handle < first->value_handle))
            first = &candidate;
    }
    return first;
}

// Unlike the records fill() returns, these carry the handles and the descriptors.
std::vector<BleAttributeService> attribute_tree(const std::vector<central::Service>& services) {
    std::vector<BleAttributeService> tree;
    for (const auto& service : central::in_handle_order(services)) {
        BleAttributeService record{
            service.uuid.to_string(), service.primary, service.handle, service.end_handle, {}};
        for (const auto& characteristic : service.characteristics) {
            BleAttributeCharacteristic entry{characteristic.declaration_handle,
                                             characteristic.value_handle,
                                             characteristic.uuid.to_string(),
                                             char_properties(characteristic.properties),
                                             {}};
            for (const auto& descriptor : characteristic.descriptors) {
                entry.descriptors.push_back(
                    {descriptor.handle, descriptor.uuid.to_string(), descriptor.flags});
            }
            record.characteristics.push_back(std::move(entry));
        }
        tree.push_back(std::move(record));
    }
    return tree;
}

CharacteristicCache::CharacteristicCache() : entries_(std::make_shared<runtime::FifoMutex<Entries>>()) {}

// The id, a colon and the UUID text: "dev1" and "180d" give "dev1:180d". With an empty text it is
// the prefix that remove_device looks for.
std::string CharacteristicCache::key(std::string_view id, std::string_view uuid_text) {
    std::string key;
    key.reserve(id.size() + 1 + uuid_text.size());
    key.append(id).append(":").append(uuid_text);
    return key;
}

// The key must hold the UUID as to_string() writes it, since fill() stores that text; another
// spelling of the same UUID misses.
std::optional<central::Characteristic> CharacteristicCache::lookup(const std::string& key) {
    auto entries = entries_->lock();
    auto found = entries->by_uuid.find(key);
    if (found == entries->by_uuid.end()) return std::nullopt;
    return found->second;
}

std::optional<central::Characteristic> CharacteristicCache::at(std::string_view id, std::uint16_t handle) {
    if (handle == 0) return std::nullopt;
    auto entries = entries_->lock();
    auto device = entries->by_handle.find(std::string(id));
    if (device == entries->by_handle.end()) return std::nullopt;
    const auto& instances = device->second;
    // A value handle is the map's own key, so it is tried first.
    if (auto found = instances.find(handle); found != instances.end()) return found->second;
    // A declaration handle is the one before its value handle.
    if (handle == 0xFFFF) return std::nullopt;
    auto found = instances.find(static_cast<std::uint16_t>(handle + 1));
    // The next handle may belong to a characteristic declared elsewhere, so its declaration is
    // compared too. Asked for 20, with a value at 21 declared at 20, this returns the one at 21.
    if (found == instances.end() || found->second.declaration_handle != handle) return std::nullopt;
    return found->second;
}

std::optional<std::pair<central::Characteristic, central::Descriptor>> CharacteristicCache::descriptor_at(
    std::string_view id, std::uint16_t handle) {
    if (handle == 0) return std::nullopt;
    auto entries = entries_->lock();
    auto device = entries->by_handle.find(std::string(id));
    if (device == entries->by_handle.end()) return std::nullopt;
    // A descriptor follows its characteristic's value: the holder is the last value handle before it.
    auto holder = device->second.lower_bound(handle);
    // No value handle lies below, or the map is empty; stepping back from the beginning would be
    // undefined.
    if (holder == device->second.begin()) return std::nullopt;
    --holder;
    for (const auto& descriptor : holder->second.descriptors) {
        if (descriptor.handle == handle) return std::pair(holder->second, descriptor);
    }
    return std::nullopt;
}

// Gathers everything in local maps first, so the lock is held only while they are merged.
std::vector<BleService> CharacteristicCache::fill(std::string_view id,
                                                  const std::vector<central::Service>& services) {
    std::vector<BleService> result;
    result.reserve(services.size());
    std::unordered_map<std::string, central::Characteristic> firsts;
    std::map<std::uint16_t, central::Characteristic> instances;
    for (const auto& service : services) {
        BleService record{service.uuid.to_string(), service.primary, {}};
        record.characteristics.reserve(service.characteristics.size());
        for (const auto& characteristic : service.characteristics) {
            std::string uuid = characteristic.uuid.to_string();
            auto [first, added] = firsts.try_emplace(uuid, characteristic);
            // Keeps the instance with the lowest value handle whatever the snapshot's order, as
            // first_instance does.
            if (!added && characteristic.value_handle < first->second.value_handle)
                first->second = characteristic;
            // An instance without a value handle can still be found by UUID, but not by handle.
            if (characteristic.value_handle != 0)
                instances.insert_or_assign(characteristic.value_handle, characteristic);
            // The text can be moved now because the map of first instances made its own copy as
            // the key.
            record.characteristics.push_back(
                {std::move(uuid), char_properties(characteristic.properties), {}});
        }
        result.push_back(std::move(record));
    }
    auto entries = entries_->lock();
    for (auto& [uuid, characteristic] : firsts) {
        // Merging replaces matching entries and leaves the device's others in place; remove_device
        // is what clears them.
        entries->by_uuid.insert_or_assign(key(id, uuid), std::move(characteristic));
    }
    auto& known = entries->by_handle[std::string(id)];
    for (auto& [handle, characteristic] : instances)
        known.insert_or_assign(handle, std::move(characteristic));
    return result;
}

void CharacteristicCache::remove_device(std::string_view id) {
    const std::string prefix = key(id, "");
    auto entries = entries_->lock();
    // The UUID map mixes all devices, so the whole of it is scanned, whereas the handle map needs
    // one erase.
    std::erase_if(entries->by_uuid, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    entries->by_handle.erase(std::string(id));
}

}  // namespace gattlink
