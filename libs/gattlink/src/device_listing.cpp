#include "device_listing.hpp"

#include <algorithm>
#include <unordered_set>

namespace gattlink {

BleDeviceListing DeviceListing::update(std::vector<BleDeviceSummary> current, std::uint64_t since) {
    std::lock_guard lock(mutex_);
    const std::uint64_t next = version_ + 1;
    bool changed = false;
    std::unordered_set<std::string> listed;
    listed.reserve(current.size());
    std::vector<std::string> order;
    order.reserve(current.size());
    for (auto& summary : current) {
        const std::string id = summary.device.id;
        // A listing names each device once; should a central name one twice, the first counts.
        if (!listed.insert(id).second) continue;
        order.push_back(id);
        auto found = entries_.find(id);
        if (found == entries_.end() || found->second.summary != summary) {
            removed_.erase(id);
            entries_.insert_or_assign(id, Entry{std::move(summary), next});
            changed = true;
        }
    }
    for (const auto& id : order_) {
        if (listed.contains(id)) continue;
        entries_.erase(id);
        removed_.insert_or_assign(id, next);
        removals_.emplace_back(next, id);
        changed = true;
    }
    order_ = std::move(order);
    if (changed) version_ = next;
    while (!removals_.empty() && removals_.front().first + kRemembered < version_) {
        const auto& [version, id] = removals_.front();
        auto found = removed_.find(id);
        if (found != removed_.end() && found->second == version) removed_.erase(found);
        oldest_answerable_ = std::max(oldest_answerable_, version);
        removals_.pop_front();
    }

    BleDeviceListing listing{version_, since == 0 || since < oldest_answerable_ || since > version_, {}, {}};
    listing.devices.reserve(listing.complete ? order_.size() : 0);
    for (const auto& id : order_) {
        const auto& entry = entries_.at(id);
        if (listing.complete || entry.changed > since) listing.devices.push_back(entry.summary);
    }
    if (!listing.complete) {
        for (const auto& [id, version] : removed_) {
            if (version > since) listing.removed.push_back(id);
        }
        std::ranges::sort(listing.removed);
    }
    return listing;
}

}  // namespace gattlink
