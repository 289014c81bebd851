/*
 * Keeps a versioned list of devices, so that a poll gets only what changed since the version it
 * last saw. list() collects the devices through hear() or shares a round already under way, take()
 * merges them and stamps each change with the next version, and answer() compares those stamps
 * with the caller's version. The list, its stamps and the round's state are guarded by one mutex,
 * which is released while hear() runs.
 */
#include "device_listing.hpp"

#include <algorithm>

#include "device_details.hpp"

namespace gattlink {

namespace {

bool same_beyond_rssi(const BleDevice& a, const BleDevice& b) {
    return a.id == b.id && a.name == b.name && a.address == b.address && a.connected == b.connected;
}

// Whether anything but the RSSI and last_seen differs.
bool same_beyond_signal(const BleDeviceSummary& a, const BleDeviceSummary& b) {
    return same_beyond_rssi(a.device, b.device) && a.companies == b.companies && a.services == b.services;
}

}  // namespace

BleDeviceListing DeviceListing::list(std::uint64_t since, const std::function<std::vector<Heard>()>& hear) {
    std::unique_lock lock(mutex_);
    if (hearing_) {
        // The devices are being asked now, for a call that came a moment before this one: its answer is
        // this one's too. Two polls of a crowd at once cost one round of questions, and neither waits for
        // two.
        const std::uint64_t awaited = heard_ + 1;
        // Waits for the count, not for hearing_ to clear: another round may begin before this
        // thread wakes, and the flag would be set again.
        heard_rounds_.wait(lock, [&] { return heard_ >= awaited; });
        return answer(since);
    }
    hearing_ = true;
    lock.unlock();
    // Ends the round on every way out. If hear() throws, the lock is taken again and the waiters
    // are woken, who would otherwise wait forever; they then answer from the list as it was.
    struct Done {
        DeviceListing& listing;
        std::unique_lock<std::mutex>& lock;
        ~Done() {
            if (!lock.owns_lock()) lock.lock();
            listing.hearing_ = false;
            ++listing.heard_;
            listing.heard_rounds_.notify_all();
        }
    } done{*this, lock};
    auto current = hear();
    lock.lock();
    take(std::move(current));
    return answer(since);
}

void DeviceListing::take(std::vector<Heard> current) {
    const std::uint64_t next = version_ + 1;
    // Rises with each round, even one that changes nothing, and so marks which entries this round
    // has named.
    const std::uint64_t update = ++updates_;
    bool changed = false;
    std::vector<Entries::pointer> order;
    order.reserve(current.size());
    for (auto& heard : current) {
        auto [found, added] = entries_.try_emplace(heard.device.id);
        auto& entry = found->second;
        // A listing names each device once; should a central name one twice, the first counts.
        if (entry.listed == update) continue;
        entry.listed = update;
        // order_ keeps pointers to the map's elements, so Entries must be a container that does
        // not move them when it grows.
        order.push_back(&*found);
        // Read before the device is moved into its summary.
        const auto rssi = heard.device.rssi;
        const auto last_seen = epoch_ms(heard.last_seen);
        const bool advertised_anew = added || entry.data != heard.data;
        if (advertised_anew) entry.data = std::move(heard.data);
        if (advertised_anew || !same_beyond_rssi(entry.summary.device, heard.device)) {
            auto summary = device_summary(std::move(heard.device), entry.data, heard.last_seen);
            if (added || !same_beyond_signal(entry.summary, summary)) {
                // A device that returns must not also be reported as removed.
                removed_.erase(found->first);
                entry.summary = std::move(summary);
                entry.changed = next;
                changed = true;
                continue;
            }
        }
        // Only the signal moved, so the entry gets the lighter stamp and answer() can send a short
        // row.
        if (entry.summary.device.rssi != rssi || entry.summary.last_seen != last_seen) {
            entry.summary.device.rssi = rssi;
            entry.summary.last_seen = last_seen;
            entry.signal = next;
            changed = true;
        }
    }
    // order_ is still the previous round's list; what this round did not mark has gone. The id is
    // copied before the erase, which destroys the element it is read from.
    for (auto* gone : order_) {
        if (gone->second.listed == update) continue;
        removed_.insert_or_assign(gone->first, next);
        removals_.emplace_back(next, gone->first);
        entries_.erase(entries_.find(gone->first));
        changed = true;
    }
    order_ = std::move(order);
    if (changed) version_ = next;
    while (!removals_.empty() && removals_.front().first + kRemembered < version_) {
        const auto& [version, id] = removals_.front();
        auto found = removed_.find(id);
        // A device may have left again since. Removed at version 5 and again at 9, it has two
        // queue entries, and dropping the first must not lose the record for 9.
        if (found != removed_.end() && found->second == version) removed_.erase(found);
        oldest_answerable_ = std::max(oldest_answerable_, version);
        removals_.pop_front();
    }
}

BleDeviceListing DeviceListing::answer(std::uint64_t since) const {
    // The whole list goes out on a first call (0), when removals after the caller's version may
    // have been dropped, or when that version is ahead of this list's.
    BleDeviceListing listing{
        version_, since == 0 || since < oldest_answerable_ || since > version_, {}, {}, {}};
    if (listing.complete) {
        listing.devices.reserve(order_.size());
        for (const auto* listed : order_) listing.devices.push_back(listed->second.summary);
        return listing;
    }
    for (const auto* listed : order_) {
        const auto& entry = listed->second;
        // With since at 5, an entry changed at 6 is sent whole; one changed at 3 with a signal at
        // 7 sends only its signal.
        if (entry.changed > since) {
            listing.devices.push_back(entry.summary);
        } else if (entry.signal > since) {
            listing.signal.push_back(
                {entry.summary.device.id, entry.summary.device.rssi, entry.summary.last_seen});
        }
    }
    for (const auto& [id, version] : removed_) {
        if (version > since) listing.removed.push_back(id);
    }
    // Sorting gives the same order whatever order the map yields.
    std::ranges::sort(listing.removed);
    return listing;
}

}  // namespace gattlink
