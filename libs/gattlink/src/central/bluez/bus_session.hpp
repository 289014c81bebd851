// One connection to the system bus and everything that lives as long as it: the event loop thread,
// the signal subscriptions, the object mirror with its sync (mirror_sync.hpp), the notification
// router and the acquired sockets (notify_socket_registry.hpp).
//
// Threading: signal handlers and async replies run on the connection's event loop thread. They take
// only the mirror's, the router's and the sync state's locks, and no thread holds one of those
// while it talks to the bus (sd-bus runs handlers under its own connection lock).
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bluez_errors.hpp"
#include "change_counter.hpp"
#include "gattlink/central.hpp"
#include "mirror_sync.hpp"
#include "notification_router.hpp"
#include "notify_socket_registry.hpp"
#include "object_mirror.hpp"
#include "pairing_desk.hpp"

namespace gattlink::bluez {

// Time limit of every call to bluetoothd.
inline constexpr std::chrono::seconds kCallTimeout{25};

class BusSession {
  public:
    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured) and subscribes to bluetoothd.
    // What may change an adapter's state or a link is counted in `changes`: adapters appearing,
    // leaving or changing, a device's Connected flag, bluetoothd leaving or coming back, the bus
    // breaking. A bus that cannot be reached fails with bus_lost.
    // With `acquire_notify`, subscriptions take AcquireNotify's socket where offered.
    static central::Result<std::shared_ptr<BusSession>> open(std::shared_ptr<central::ChangeCounter> changes,
                                                             bool acquire_notify = false);
    ~BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    // Makes the mirror current with one GetManagedObjects, unless it already is and `fresh` is false.
    central::Result<void> ensure_synced(bool fresh = false);
    // False while bluetoothd is known to be off the bus, or the bus connection is lost.
    bool online() const { return online_.load(); }
    // The connection to the bus broke (for example the bus daemon went away); a new session is needed.
    bool lost() const { return lost_.load(); }
    bool acquire_notify() const { return acquire_notify_; }
    // Called by whoever first sees the connection broken (a failed call or the event loop): from then on
    // the listing is empty and every call fails, without waiting for the other side to notice.
    void mark_lost();

    ObjectMirror& mirror() { return mirror_; }
    NotificationRouter& router() { return router_; }
    PairingDesk& pairing_desk() { return *pairing_desk_; }

    // Runs one exchange with the object at `path`; a failure becomes the central's display text,
    // except the error names in `success`, which count as success.
    template <class Exchange>
    central::Result<void> call(const std::string& path, Exchange&& exchange,
                               std::initializer_list<std::string_view> success = {});

    // Asks bluetoothd for these properties of the device and puts its answers into the mirror; one that
    // cannot be read is left as the mirror has it.
    void refresh_device(const std::string& device_path, std::initializer_list<const char*> names);

    // Starts (or stops) this client's discovery on the adapter and remembers it with its filter.
    central::Result<void> start_discovery(const std::string& adapter_path, const PropertyMap& filter);
    central::Result<void> stop_discovery(const std::string& adapter_path);
    bool discovering(const std::string& adapter_path) const;
    // bluetoothd may end discovery on a connect and not take it up again (bleak#1689, bluez#569), and
    // the filter with it (bluez#920): a discovery of this client that bluetoothd no longer runs is
    // started again with its filter. Failures are left for the next look.
    void resume_discovery(const std::string& adapter_path);

    // Starts reading an acquired notification socket of a characteristic; replaces an ended one.
    void attach_socket(const std::string& characteristic_path, const std::string& device_path,
                       const Uuid& uuid, std::uint16_t value_handle, int fd);
    bool socket_open(const std::string& characteristic_path);
    // Closes the characteristic's acquired socket; false when none was open.
    bool release_socket(const std::string& characteristic_path);

  private:
    BusSession() = default;
    void subscribe();
    void run_event_loop();
    void on_interfaces_added(sdbus::Message& message);
    void on_interfaces_removed(sdbus::Message& message);
    void on_properties_changed(sdbus::Message& message);
    void on_name_owner_changed(sdbus::Message& message);
    void on_managed_objects(const sdbus::Error* error, const ObjectMirror::Snapshot& objects);
    // A failed GetManagedObjects; one that finds the connection broken ends the session.
    void fail_sync(Error error);

    std::shared_ptr<central::ChangeCounter> changes_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> root_;  // carries the asynchronous GetManagedObjects
    std::vector<sdbus::Slot> matches_;
    ObjectMirror mirror_;
    MirrorSync sync_;
    NotificationRouter router_;
    NotifySocketRegistry sockets_;
    std::atomic<bool> online_{false};
    std::atomic<bool> lost_{false};
    bool acquire_notify_ = false;
    std::thread event_loop_;
    std::unique_ptr<PairingDesk> pairing_desk_;
    mutable std::mutex discoveries_mutex_;
    std::map<std::string, PropertyMap> discoveries_;  // this client's, by adapter path
};

// The central's error for a failed call of ours (time limit kCallTimeout).
Error bluez_error(const sdbus::Error& error);

template <class Exchange>
central::Result<void> BusSession::call(const std::string& path, Exchange&& exchange,
                                       std::initializer_list<std::string_view> success) {
    if (lost()) {
        return std::unexpected(bus_lost());
    }
    try {
        auto proxy = sdbus::createProxy(*connection_, kService, path);
        exchange(*proxy);
        return {};
    } catch (const sdbus::Error& error) {
        for (auto name : success) {
            if (error.getName() == name) {
                return {};
            }
        }
        auto failure = bluez_error(error);
        if (failure.kind == ErrorKind::bus_lost) {
            mark_lost();
        }
        return std::unexpected(std::move(failure));
    } catch (const std::exception& error) {
        return central::fail(ErrorKind::other, central::errors::runtime_error(error.what()));
    }
}

}  // namespace gattlink::bluez
