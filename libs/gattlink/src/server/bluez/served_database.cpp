#include "served_database.hpp"

#include <utility>

namespace gattlink::bluez {

using server::Activity;
using server::ActivityKind;

ServedDatabase::ServedDatabase(const DeviceProfile& profile, server::ActivityQueue& activities,
                               std::function<std::vector<std::string>()> linked)
    : activities_(activities), linked_(std::move(linked)), names_(server::attribute_names(profile)) {
    for (const auto& service : profile.services) {
        for (const auto& characteristic : service.characteristics) {
            values_[characteristic.value_handle] = characteristic.value.value_or(std::vector<std::uint8_t>{});
            for (const auto& descriptor : characteristic.descriptors)
                values_[descriptor.handle] = descriptor.value.value_or(std::vector<std::uint8_t>{});
        }
    }
}

std::optional<std::vector<std::uint8_t>> ServedDatabase::read(std::uint16_t handle, std::uint16_t offset,
                                                              const std::string& central) {
    std::vector<std::uint8_t> value;
    {
        std::lock_guard lock(mutex_);
        value = values_[handle];
    }
    if (offset > value.size()) return std::nullopt;
    if (offset == 0) {
        auto activity = server::attribute_activity(ActivityKind::read, names_, handle);
        activity.central = central;
        activity.value = value;
        activities_.add(std::move(activity));
    }
    return std::vector<std::uint8_t>(value.begin() + offset, value.end());
}

bool ServedDatabase::write(std::uint16_t handle, const std::vector<std::uint8_t>& bytes, std::uint16_t offset,
                           std::optional<central::WriteType> type, const std::string& central) {
    std::vector<std::uint8_t> value;
    {
        std::lock_guard lock(mutex_);
        auto& kept = values_[handle];
        if (offset > kept.size()) return false;
        // A long write comes in parts; each part replaces what follows its offset.
        kept.resize(offset);
        kept.insert(kept.end(), bytes.begin(), bytes.end());
        value = kept;
    }
    auto activity = server::attribute_activity(ActivityKind::write, names_, handle);
    activity.central = central;
    activity.value = offset == 0 ? bytes : std::move(value);
    activity.write_type = type;
    activities_.add(std::move(activity));
    return true;
}

std::string ServedDatabase::sole_central() const {
    const auto linked = linked_();
    return linked.size() == 1 ? linked.front() : std::string();
}

void ServedDatabase::subscribe(std::uint16_t value_handle) {
    {
        std::lock_guard lock(mutex_);
        if (!subscribed_.insert(value_handle).second) return;
    }
    auto activity = server::attribute_activity(ActivityKind::subscribed, names_, value_handle);
    activity.central = sole_central();
    activities_.add(std::move(activity));
}

void ServedDatabase::unsubscribe(std::uint16_t value_handle) {
    {
        std::lock_guard lock(mutex_);
        if (subscribed_.erase(value_handle) == 0) return;
    }
    auto activity = server::attribute_activity(ActivityKind::unsubscribed, names_, value_handle);
    activity.central = sole_central();
    activities_.add(std::move(activity));
}

bool ServedDatabase::subscribed(std::uint16_t value_handle) const {
    std::lock_guard lock(mutex_);
    return subscribed_.contains(value_handle);
}

}  // namespace gattlink::bluez
