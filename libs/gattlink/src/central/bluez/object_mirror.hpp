// In-memory copy of bluetoothd's object tree, kept current from its signals so that listings
// need no D-Bus call. Signal handlers write it on the event loop thread; any thread reads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bluez_objects.hpp"
#include "gattlink/central.hpp"
#include "gattlink/sighting_log.hpp"

namespace gattlink::bluez {

struct ObjectEntry {
    std::optional<Adapter1> adapter;
    std::optional<Device1> device;
    std::optional<GattService1> service;
    std::optional<GattCharacteristic1> characteristic;
    std::optional<GattDescriptor1> descriptor;
    // When the device was heard advertising while the mirror watched; kept across a resync.
    central::SightingLog sightings;
    // The GATT objects under this device were read whole: by a GetManagedObjects that answered while
    // bluetoothd said the services were resolved. A ServicesResolved signal alone does not say so, as
    // bluetoothd may send it before the objects' InterfacesAdded.
    bool resolved_tree_read = false;

    bool empty() const { return !adapter && !device && !service && !characteristic && !descriptor; }
};

// What a PropertiesChanged of a characteristic's Value means for the notification stream.
struct ValueChange {
    std::string device_path;
    std::string characteristic_path;
    Uuid uuid;
    std::uint16_t value_handle = 0;
    std::vector<std::uint8_t> value;
};

class ObjectMirror {
  public:
    using Snapshot = std::map<sdbus::ObjectPath, InterfaceMap>;

    // Event loop thread.
    void replace_all(const Snapshot& objects);
    void add(const std::string& path, const InterfaceMap& interfaces);
    void remove(const std::string& path, const std::vector<std::string>& interfaces);
    // Applies the change; a Value change of a notifying characteristic comes back as a notification.
    std::optional<ValueChange> change(const std::string& path, const std::string& interface,
                                      const PropertyMap& changed,
                                      const std::vector<std::string>& invalidated);
    // bluetoothd left the bus: nothing it exported exists any more.
    void clear();

    // Any thread.
    std::vector<std::pair<std::string, Adapter1>> adapters() const;
    bool has_adapter(const std::string& path) const;
    std::vector<std::pair<std::string, Device1>> devices_of(const std::string& adapter_path) const;
    std::optional<Device1> device(const std::string& path) const;
    // Absent once the device is gone.
    std::optional<central::Sightings> sightings(const std::string& device_path) const;
    // The device's sightings' last_seen alone; nothing for a device the mirror does not hold.
    std::optional<std::optional<central::WallClock::time_point>> last_seen(
        const std::string& device_path) const;
    std::optional<GattCharacteristic1> characteristic(const std::string& path) const;
    // The GATT objects exported under a device, unordered.
    std::vector<central::Service> services_of(const std::string& device_path) const;
    // How many GATT objects have come or gone under the device path (also while the device object
    // itself was removed and added again).
    std::uint64_t gatt_version(const std::string& device_path) const;
    // Whether the services under the device, resolved as far as the mirror knows, may still miss objects
    // that bluetoothd exported: false once a tree read after their resolution was installed, and for a
    // device that is gone or not resolved (there is nothing to miss).
    bool resolved_tree_pending(const std::string& device_path) const;
    // Our own StartNotify (or StopNotify) succeeded; bluetoothd's Notifying signal may come later
    // than the reply.
    void mark_notifying(const std::string& characteristic_path, bool notifying = true);
    // The MTU AcquireNotify answered, kept unless the characteristic reports its own.
    void note_mtu(const std::string& characteristic_path, std::uint16_t mtu);
    // The link MTU any characteristic under the connected device reports.
    std::optional<std::uint16_t> mtu_of(const std::string& device_path) const;

    // Waits until `done` (called with the mirror locked) says the wait is over, or `deadline`.
    // Returns false on the deadline.
    bool wait_until(std::chrono::steady_clock::time_point deadline,
                    const std::function<bool(const ObjectMirror&)>& done) const;
    // Wakes every wait_until, for example when bluetoothd leaves the bus.
    void wake_all() const;

    // Read inside wait_until's predicate (mirror locked).
    const ObjectEntry* find_locked(const std::string& path) const;

  private:
    void add_locked(const std::string& path, const InterfaceMap& interfaces, bool heard);
    std::vector<central::Characteristic> characteristics_of_locked(const std::string& service_path,
                                                                   const Uuid& service_uuid) const;

    // A GATT object at `path` came or went.
    void count_gatt_change_locked(const std::string& path);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, ObjectEntry> objects_;          // ordered by path: a subtree is one range
    std::map<std::string, std::uint64_t> gatt_versions_;  // by device path
};

}  // namespace gattlink::bluez
