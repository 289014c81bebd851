// One run's use of Bluetooth through BleManager: the adapters, a scan, and a device found by
// scanning as needed, connected for the run and left as it was found (a device this run connected
// is disconnected, a subscription it made is ended, a scan it started is stopped).
//
// Every call blocks the calling thread; `interrupted` (Ctrl+C) cuts the waits of a scan short.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/types.hpp"
#include "runtime/channel.hpp"

namespace tessaly_cli {

using gattlink::Result;

class Session {
  public:
    Session(std::shared_ptr<gattlink::central::Central> central, std::stop_token interrupted);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Result<std::vector<gattlink::central::AdapterInfo>> adapters();

    // Scans for `duration` (or until interrupted, or until `found` answers false), calling `found`
    // once for each device when it is first listed.
    Result<void> scan(std::chrono::milliseconds duration,
                      const std::function<bool(const gattlink::BleDevice&)>& found);

    // The device whose identifier is `id` (in any letter case) as it is listed. Scans for up to
    // `timeout` while it is not listed: "Device not found: {id}".
    Result<gattlink::BleDevice> find(std::string_view id, std::chrono::milliseconds timeout);
    // Scans until the device `id` is heard advertising, for up to `timeout` (it may stay unheard).
    Result<void> listen_for(const std::string& id, std::chrono::milliseconds timeout);
    // The device find() finds, connected, with its services discovered: the tree in handle order.
    Result<std::vector<gattlink::BleAttributeService>> open(std::string_view id,
                                                            std::chrono::milliseconds timeout);
    // The identifier find() found.
    const std::string& device_id() const { return device_id_; }
    // The tree open() discovered.
    const std::vector<gattlink::BleAttributeService>& tree() const { return tree_; }

    // Subscribes to the open device's characteristic at this value handle; its notifications arrive
    // on events() as attribute_notify.
    Result<void> subscribe(std::uint16_t value_handle);

    gattlink::BleManager& manager() { return *manager_; }
    runtime::Receiver<gattlink::BleEvent>& events() { return events_; }

    using EventChannel =
        std::pair<runtime::Sender<gattlink::BleEvent>, runtime::Receiver<gattlink::BleEvent>>;

  private:
    Session(std::shared_ptr<gattlink::central::Central> central, std::stop_token interrupted,
            EventChannel channel);
    std::optional<gattlink::BleDevice> listed(std::string_view id);
    Result<void> start_scan();
    void stop_scan();
    // False once interrupted.
    bool pause(std::chrono::milliseconds duration);

    std::stop_token interrupted_;
    runtime::Receiver<gattlink::BleEvent> events_;
    std::unique_ptr<gattlink::BleManager> manager_;
    bool initialised_ = false;
    bool scanning_ = false;
    std::string device_id_;
    bool connected_here_ = false;
    std::vector<std::uint16_t> subscribed_;
    std::vector<gattlink::BleAttributeService> tree_;
};

}  // namespace tessaly_cli
