/*
 * Keeps discovered characteristics in one map behind a mutex and converts discovery results into
 * the records handed to callers. fill writes the entries, lookup reads one and remove_device drops
 * those of a device; all three depend on the text that key builds.
 */
#include "characteristic_cache.hpp"

namespace gattlink {

namespace property = central::property;

// Property bits other than these five have no field in the record and are dropped.
BleCharProperties char_properties(std::uint8_t bits) {
    return BleCharProperties{
        .read = (bits & property::kRead) != 0,
        .write = (bits & property::kWrite) != 0,
        .write_without_response = (bits & property::kWriteWithoutResponse) != 0,
        .notify = (bits & property::kNotify) != 0,
        .indicate = (bits & property::kIndicate) != 0,
    };
}

CharacteristicCache::CharacteristicCache() : entries_(std::make_shared<runtime::FifoMutex<Map>>()) {}

// An empty `uuid_text` yields just the identifier and the colon, which remove_device uses as its
// prefix.
std::string CharacteristicCache::key(std::string_view id, std::string_view uuid_text) {
    std::string key;
    key.reserve(id.size() + 1 + uuid_text.size());
    key.append(id).append(":").append(uuid_text);
    return key;
}

std::optional<central::Characteristic> CharacteristicCache::lookup(const std::string& key) {
    auto entries = entries_->lock();
    auto found = entries->find(key);
    if (found == entries->end()) return std::nullopt;
    // Returned as a copy, so the caller can use it after the lock is released and the entry
    // replaced.
    return found->second;
}

std::vector<BleService> CharacteristicCache::fill(std::string_view id,
                                                  const std::vector<central::Service>& services) {
    std::vector<BleService> result;
    result.reserve(services.size());
    // Held for the whole loop, so a lookup never sees a device's services half stored.
    auto entries = entries_->lock();
    for (const auto& service : services) {
        BleService record{service.uuid.to_string(), service.primary, {}};
        record.characteristics.reserve(service.characteristics.size());
        for (const auto& characteristic : service.characteristics) {
            std::string uuid = characteristic.uuid.to_string();
            // The key must be built before `uuid` is moved into the record below.
            entries->insert_or_assign(key(id, uuid), characteristic);
            record.characteristics.push_back(
                {std::move(uuid), char_properties(characteristic.properties), {}});
        }
        result.push_back(std::move(record));
    }
    return result;
}

void CharacteristicCache::remove_device(std::string_view id) {
    const std::string prefix = key(id, "");
    auto entries = entries_->lock();
    // A hash map cannot search by prefix, so this walks the entries of all devices.
    std::erase_if(*entries, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

}  // namespace gattlink
