// The peripheral server's own connection to the system bus: its event loop thread, the owner of
// org.bluez (bluetoothd, the one peer whose calls the served objects take), the adapters, and the
// links of the serving adapter.
//
// Threading: handlers (the served objects' methods, the signals) run on the event loop thread and
// never wait on another thread. Calls to bluetoothd are made from the caller's thread, never from a
// handler: bluetoothd reads the application back while it registers it, and that read needs the loop.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gattlink/central.hpp"

namespace gattlink::bluez {

// The adapter a serving serves from.
struct ServingAdapter {
    std::string path;     // "/org/bluez/hci1"
    std::string address;  // "00:AA:01:01:00:01"
    // What LEAdvertisingManager1 lets an advertisement include ("tx-power", "appearance", ...).
    std::vector<std::string> supported_includes;
};

// A refusal of bluetoothd's as the server reports it: the kind as the central decides it, and
// bluetoothd's own words (the central's texts for an absent service, a lost bus or a time limit).
Error refusal_error(const sdbus::Error& error);

class ServerBus {
  public:
    // Connects to the system bus and learns bluetoothd's name: bus_lost or service_unavailable when
    // either cannot be reached.
    static central::Result<std::unique_ptr<ServerBus>> open();
    ~ServerBus();
    ServerBus(const ServerBus&) = delete;
    ServerBus& operator=(const ServerBus&) = delete;

    sdbus::IConnection& connection() { return *connection_; }
    // bluetoothd's unique name: where the served objects' signals go.
    std::string bluetoothd() const;
    // Whether the message `object` is handling now comes from bluetoothd. For handlers only.
    bool from_bluetoothd(const sdbus::IObject& object) const;

    // The adapter `wanted` names by address or identifier, or the first one: "Adapter not found:
    // {wanted}", or "No BLE adapter found. Is Bluetooth enabled?" when there is none.
    central::Result<ServingAdapter> find_adapter(const std::optional<std::string>& wanted);

    // From now on, `changed(address, connected)` hears every device of the adapter that links or
    // unlinks (on the event loop thread). Links up before this are not reported.
    central::Result<void> watch_links(
        const std::string& adapter_path,
        std::function<void(const std::string& address, bool connected)> changed);
    // The address of the device at `path` ("" when unknown), and the addresses linked now.
    std::string address_of(const std::string& device_path) const;
    std::vector<std::string> linked() const;

    // One call to bluetoothd on the object at `path`; a refusal is refusal_error's.
    template <class Exchange>
    central::Result<void> call(const std::string& path, Exchange&& exchange);

  private:
    using ManagedObjects =
        std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>>;

    ServerBus() = default;
    // bluetoothd's objects now.
    central::Result<ManagedObjects> managed_objects();
    void run_event_loop();
    void on_interfaces_added(sdbus::Message& message);
    void on_interfaces_removed(sdbus::Message& message);
    void on_properties_changed(sdbus::Message& message);
    void on_owner_changed(sdbus::Message& message);
    // A device of the watched adapter: its address and link as they are now; reports a change.
    void note_device(const std::string& path, const std::map<std::string, sdbus::Variant>& properties);

    std::unique_ptr<sdbus::IConnection> connection_;
    std::vector<sdbus::Slot> matches_;
    std::thread event_loop_;

    mutable std::mutex mutex_;
    std::string bluetoothd_;
    std::string watched_adapter_;  // path; empty until watch_links
    std::function<void(const std::string&, bool)> link_changed_;
    std::map<std::string, std::string> addresses_;  // device path -> address
    std::set<std::string> linked_;                  // device paths
};

template <class Exchange>
central::Result<void> ServerBus::call(const std::string& path, Exchange&& exchange) {
    try {
        auto proxy = sdbus::createProxy(*connection_, "org.bluez", path);
        exchange(*proxy);
        return {};
    } catch (const sdbus::Error& error) {
        return std::unexpected(refusal_error(error));
    }
}

}  // namespace gattlink::bluez
