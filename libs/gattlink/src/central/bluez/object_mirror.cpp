/*
 * Keeps one entry per D-Bus object path and answers queries about adapters, devices and GATT
 * objects from it. Whole trees come in through replace_all, single signals through add, remove and
 * change; these alter objects_ under mutex_ and then notify changed_, on which wait_until sleeps.
 * Queries copy their results out under the same lock, and those about children walk one contiguous
 * range of the path-ordered map. Functions ending in _locked expect the caller to hold mutex_.
 */
#include "object_mirror.hpp"

#include <algorithm>

namespace gattlink::bluez {
namespace {

// An interface the map lacks leaves its record as it was, so entries can build up over several
// signals.
template <class Record>
void merge(std::optional<Record>& slot, const InterfaceMap& interfaces, const char* name) {
    auto it = interfaces.find(name);
    if (it == interfaces.end()) {
        return;
    }
    if (!slot) {
        slot.emplace();
    }
    apply(*slot, it->second);
}

// The slash test keeps siblings out: "/org/bluez/hci10" is not under "/org/bluez/hci1". Loops that
// stop at the first path outside rely on '/' sorting before every other character a D-Bus path may
// contain, so a subtree follows right after its root in the map.
bool in_subtree(const std::string& path, const std::string& root) {
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF" for any object at or under that device.
std::string device_path_of(const std::string& path) {
    // For ".../dev_X/service1/char2" the search for the next slash starts just past the one before
    // "dev_", and the cut gives ".../dev_X". A device's own path has no further slash: find gives
    // npos and substr returns it whole.
    const auto device = path.find("/dev_");
    if (device == std::string::npos) return {};
    return path.substr(0, path.find('/', device + 1));
}

bool has_gatt(const InterfaceMap& interfaces) {
    return interfaces.contains(kGattService1) || interfaces.contains(kGattCharacteristic1) ||
           interfaces.contains(kGattDescriptor1);
}

// Drops the parse error; callers here skip an object whose UUID does not parse.
std::optional<Uuid> parse_uuid(const std::string& text) {
    auto uuid = Uuid::parse(text);
    return uuid ? std::optional(*uuid) : std::nullopt;
}

}  // namespace

namespace {

// The RSSI a Device1 property set carries, if any.
std::optional<std::int16_t> rssi_of(const InterfaceMap& interfaces) {
    auto device = interfaces.find(kDevice1);
    if (device == interfaces.end()) return std::nullopt;
    auto rssi = device->second.find("RSSI");
    if (rssi == device->second.end() || !rssi->second.containsValueOfType<std::int16_t>() ||
        rssi->second.get<std::int16_t>() == kRssiUnavailable)
        return std::nullopt;
    return rssi->second.get<std::int16_t>();
}

}  // namespace

// Objects absent from the snapshot are dropped. All of it happens under one lock, so no reader
// sees the mirror half filled.
void ObjectMirror::replace_all(const Snapshot& objects) {
    {
        std::lock_guard lock(mutex_);
        auto previous = std::move(objects_);
        objects_.clear();
        for (const auto& [path, interfaces] : objects) {
            auto known = previous.find(path);
            // Reading the tree again is no new advertisement: an RSSI already heard is not heard again.
            bool heard = true;
            const bool was_known =
                known != previous.end() && known->second.device && interfaces.contains(kDevice1);
            if (was_known) {
                // Moved before add_locked runs, so that a sighting recorded there joins the old
                // history.
                objects_[path].sightings = std::move(known->second.sightings);
                // With -60 stored, a tree that says -60 again records no sighting, while -55
                // records one. A tree without RSSI can make this true as well, but add_locked
                // records only when the property is present.
                heard = known->second.device->rssi != rssi_of(interfaces);
            }
            add_locked(path, interfaces, heard);
            // What the tree no longer tells: what was advertised before the services were merged in, and
            // the last RSSI and TX power heard.
            auto& now = objects_[path];
            // The one place where the flag can become true; change can only clear it.
            if (now.device) now.resolved_tree_read = now.device->services_resolved;
            if (was_known && now.device) {
                const auto& before = *known->second.device;
                if (before.resolved_once) {
                    now.device->resolved_once = true;
                    now.device->advertised_uuids = before.advertised_uuids;
                }
                if (!now.device->rssi) now.device->rssi = before.rssi;
                if (!now.device->tx_power) now.device->tx_power = before.tx_power;
            }
        }
    }
    changed_.notify_all();
}

void ObjectMirror::add(const std::string& path, const InterfaceMap& interfaces) {
    {
        std::lock_guard lock(mutex_);
        add_locked(path, interfaces, true);
        if (has_gatt(interfaces)) count_gatt_change_locked(path);
    }
    changed_.notify_all();
}

// The count only rises, and paths without a device part are left out. Neither replace_all nor
// clear touches it, so objects that come or go through those are not counted.
void ObjectMirror::count_gatt_change_locked(const std::string& path) {
    if (auto device = device_path_of(path); !device.empty()) ++gatt_versions_[device];
}

std::uint64_t ObjectMirror::gatt_version(const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    auto found = gatt_versions_.find(device_path);
    return found == gatt_versions_.end() ? 0 : found->second;
}

// The device is merged before the sighting is logged, so entry.device->rssi already holds the
// value just received.
void ObjectMirror::add_locked(const std::string& path, const InterfaceMap& interfaces, bool heard) {
    auto& entry = objects_[path];
    merge(entry.adapter, interfaces, kAdapter1);
    merge(entry.device, interfaces, kDevice1);
    if (auto device = interfaces.find(kDevice1);
        heard && device != interfaces.end() && entry.device && device->second.contains("RSSI")) {
        entry.sightings.heard(central::WallClock::now(), entry.device->rssi);
    }
    merge(entry.service, interfaces, kGattService1);
    merge(entry.characteristic, interfaces, kGattCharacteristic1);
    merge(entry.descriptor, interfaces, kGattDescriptor1);
    // objects_[path] above makes an entry even for an object with none of the mirrored interfaces;
    // it is taken out again here.
    if (entry.empty()) {
        objects_.erase(path);
    }
}

void ObjectMirror::remove(const std::string& path, const std::vector<std::string>& interfaces) {
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        if (it == objects_.end()) {
            return;
        }
        auto& entry = it->second;
        bool gatt = false;
        for (const auto& name : interfaces) {
            if (name == kAdapter1) entry.adapter.reset();
            if (name == kDevice1) entry.device.reset();
            gatt = gatt || name == kGattService1 || name == kGattCharacteristic1 || name == kGattDescriptor1;
            if (name == kGattService1) entry.service.reset();
            if (name == kGattCharacteristic1) entry.characteristic.reset();
            if (name == kGattDescriptor1) entry.descriptor.reset();
        }
        if (gatt) count_gatt_change_locked(path);
        // empty() does not look at sightings: when the last record goes, the history goes too, and
        // a device added again later starts a new log.
        if (entry.empty()) {
            objects_.erase(it);
        }
    }
    changed_.notify_all();
}

// A change for an unknown path, or for an interface whose record is absent, has nothing to apply
// to and alters no record. The notification is returned rather than delivered, so the caller can
// pass it on without mutex_ held.
std::optional<ValueChange> ObjectMirror::change(const std::string& path, const std::string& interface,
                                                const PropertyMap& changed,
                                                const std::vector<std::string>& invalidated) {
    std::optional<ValueChange> notification;
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        if (it == objects_.end()) {
            return std::nullopt;
        }
        auto& entry = it->second;
        if (interface == kAdapter1 && entry.adapter) apply(*entry.adapter, changed, invalidated);
        if (interface == kDevice1 && entry.device) {
            // Read before apply overwrites it. A step from unresolved to resolved leaves the flag
            // below false, because was_resolved is false, until replace_all installs a newer tree.
            const bool was_resolved = entry.device->services_resolved;
            apply(*entry.device, changed, invalidated);
            // Newly resolved services may still be on their way; unresolved ones are gone.
            entry.resolved_tree_read =
                entry.resolved_tree_read && was_resolved && entry.device->services_resolved;
            if (heard_advertising(changed)) {
                auto rssi = changed.find("RSSI");
                // The stored RSSI may stem from an earlier advertisement. It is logged only if
                // this change carried one; otherwise the sighting goes in without a signal
                // strength.
                const bool fresh = rssi != changed.end() && rssi->second.containsValueOfType<std::int16_t>();
                entry.sightings.heard(central::WallClock::now(), fresh ? entry.device->rssi : std::nullopt);
            }
        }
        if (interface == kGattService1 && entry.service) apply(*entry.service, changed, invalidated);
        if (interface == kGattDescriptor1 && entry.descriptor) apply(*entry.descriptor, changed, invalidated);
        if (interface == kGattCharacteristic1 && entry.characteristic) {
            auto& characteristic = *entry.characteristic;
            // Applied first, so that the notifying test below sees the state after this change.
            apply(characteristic, changed, invalidated);
            auto value = changed.find("Value");
            auto uuid = parse_uuid(characteristic.uuid);
            // A characteristic names only its service; the device path for the notification comes
            // from that service's record.
            auto service = objects_.find(characteristic.service);
            // Only a notifying characteristic's Value changes are notifications; the others are the
            // echo bluetoothd sends after a ReadValue.
            if (characteristic.notifying && value != changed.end() && uuid && service != objects_.end() &&
                service->second.service && value->second.containsValueOfType<std::vector<std::uint8_t>>()) {
                notification =
                    ValueChange{service->second.service->device, path, *uuid, value_handle_in_path(path),
                                value->second.get<std::vector<std::uint8_t>>()};
            }
        }
    }
    changed_.notify_all();
    return notification;
}

void ObjectMirror::clear() {
    {
        std::lock_guard lock(mutex_);
        objects_.clear();
    }
    changed_.notify_all();
}

std::vector<std::pair<std::string, Adapter1>> ObjectMirror::adapters() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, Adapter1>> result;
    for (const auto& [path, entry] : objects_) {
        if (entry.adapter) {
            result.emplace_back(path, *entry.adapter);
        }
    }
    return result;
}

bool ObjectMirror::has_adapter(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto* entry = find_locked(path);
    return entry != nullptr && entry->adapter.has_value();
}

std::vector<std::pair<std::string, Device1>> ObjectMirror::devices_of(const std::string& adapter_path) const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, Device1>> result;
    for (auto it = objects_.upper_bound(adapter_path);
         it != objects_.end() && in_subtree(it->first, adapter_path); ++it) {
        if (it->second.device && it->second.device->adapter == adapter_path) {
            result.emplace_back(it->first, *it->second.device);
        }
    }
    return result;
}

std::optional<Device1> ObjectMirror::device(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto* entry = find_locked(path);
    return entry ? entry->device : std::nullopt;
}

std::optional<central::Sightings> ObjectMirror::sightings(const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    auto* entry = find_locked(device_path);
    if (entry == nullptr || !entry->device) {
        return std::nullopt;
    }
    return entry->sightings.at(central::WallClock::now());
}

// Two layers, so that a device that is gone (outer empty) can be told from one whose log has no
// time to give (inner empty).
std::optional<std::optional<central::WallClock::time_point>> ObjectMirror::last_seen(
    const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    auto* entry = find_locked(device_path);
    if (entry == nullptr || !entry->device) {
        return std::nullopt;
    }
    return entry->sightings.last_seen();
}

std::optional<GattCharacteristic1> ObjectMirror::characteristic(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto* entry = find_locked(path);
    return entry ? entry->characteristic : std::nullopt;
}

// change goes by this flag, so a Value that arrives between the reply and the Notifying signal is
// not taken for a read's echo. changed_ is not notified, so this wakes no wait_until.
void ObjectMirror::mark_notifying(const std::string& characteristic_path, bool notifying) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(characteristic_path);
    if (it != objects_.end() && it->second.characteristic) {
        it->second.characteristic->notifying = notifying;
    }
}

void ObjectMirror::note_mtu(const std::string& characteristic_path, std::uint16_t mtu) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(characteristic_path);
    // Only fills a gap: with 247 already there, a noted 517 is ignored.
    if (it != objects_.end() && it->second.characteristic && !it->second.characteristic->mtu) {
        it->second.characteristic->mtu = mtu;
    }
}

std::optional<std::uint16_t> ObjectMirror::mtu_of(const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    const auto* device = find_locked(device_path);
    // A characteristic's record can outlast the link its MTU belongs to, hence the connected test.
    if (device == nullptr || !device->device || !device->device->connected) {
        return std::nullopt;
    }
    for (auto it = objects_.upper_bound(device_path);
         it != objects_.end() && in_subtree(it->first, device_path); ++it) {
        if (it->second.characteristic && it->second.characteristic->mtu) {
            return it->second.characteristic->mtu;
        }
    }
    return std::nullopt;
}

std::vector<central::Service> ObjectMirror::services_of(const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    std::vector<central::Service> result;
    for (auto it = objects_.upper_bound(device_path);
         it != objects_.end() && in_subtree(it->first, device_path); ++it) {
        const auto& service = it->second.service;
        auto uuid = service ? parse_uuid(service->uuid) : std::nullopt;
        if (!uuid || service->device != device_path) {
            continue;
        }
        // Both handles start as the service's own, and the loop below raises end_handle to the
        // highest one inside. A service at 10 with a value handle of 12 and a descriptor at 13
        // ends at 13; one without characteristics ends at 10.
        const auto handle = handle_in_path(it->first, "service");
        central::Service found{*uuid, service->primary, characteristics_of_locked(it->first, *uuid), handle,
                               handle};
        for (const auto& characteristic : found.characteristics) {
            found.end_handle = std::max(found.end_handle, characteristic.value_handle);
            for (const auto& descriptor : characteristic.descriptors) {
                found.end_handle = std::max(found.end_handle, descriptor.handle);
            }
        }
        result.push_back(std::move(found));
    }
    return result;
}

// One pass is enough because a parent sorts before its children: a characteristic is met before
// its descriptors, and result.back() is then their owner. If the characteristic was skipped for
// its UUID, its descriptors match no locator and are skipped too.
std::vector<central::Characteristic> ObjectMirror::characteristics_of_locked(const std::string& service_path,
                                                                             const Uuid& service_uuid) const {
    std::vector<central::Characteristic> result;
    for (auto it = objects_.upper_bound(service_path);
         it != objects_.end() && in_subtree(it->first, service_path); ++it) {
        const auto& characteristic = it->second.characteristic;
        auto uuid = characteristic ? parse_uuid(characteristic->uuid) : std::nullopt;
        if (uuid && characteristic->service == service_path) {
            result.push_back({
                .uuid = *uuid,
                .service_uuid = service_uuid,
                .properties = properties_from_flags(characteristic->flags),
                .descriptors = {},
                .locator = it->first,
                .declaration_handle = handle_in_path(it->first, "char"),
                .value_handle = value_handle_in_path(it->first),
            });
            continue;
        }
        const auto& descriptor = it->second.descriptor;
        auto descriptor_uuid = descriptor ? parse_uuid(descriptor->uuid) : std::nullopt;
        if (descriptor_uuid && !result.empty() && descriptor->characteristic == result.back().locator) {
            result.back().descriptors.push_back(
                {*descriptor_uuid, descriptor->flags, it->first, handle_in_path(it->first, "desc")});
        }
    }
    return result;
}

bool ObjectMirror::resolved_tree_pending(const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    const auto* entry = find_locked(device_path);
    return entry != nullptr && entry->device && entry->device->services_resolved &&
           !entry->resolved_tree_read;
}

// `done` runs with mutex_ held, so it must use find_locked; the public queries lock mutex_
// themselves and would deadlock. It is tested once more at the deadline, so a condition met just
// then still returns true.
bool ObjectMirror::wait_until(std::chrono::steady_clock::time_point deadline,
                              const std::function<bool(const ObjectMirror&)>& done) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return done(*this); });
}

// A waiter holds mutex_ from testing `done` until it sleeps. Taking the lock before the notify
// means the waiter is either asleep already and gets woken, or has yet to test and sees the new
// state. Without it the wake could fall in between and be lost.
void ObjectMirror::wake_all() const {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

// The pointer leads into objects_ and is good only while mutex_ stays held, since remove,
// replace_all and clear destroy entries.
const ObjectEntry* ObjectMirror::find_locked(const std::string& path) const {
    auto it = objects_.find(path);
    return it == objects_.end() ? nullptr : &it->second;
}

}  // namespace gattlink::bluez
