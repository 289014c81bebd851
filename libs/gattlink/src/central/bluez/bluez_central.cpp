#include <mutex>

#include "bluez_peripheral.hpp"
#include "bus_session.hpp"
#include "gattlink/bluez.hpp"

namespace gattlink::bluez {
namespace {

class BluezAdapter final : public central::Adapter {
  public:
    BluezAdapter(std::shared_ptr<BusSession> session, std::string path)
        : session_(std::move(session)), path_(std::move(path)) {}

    central::Result<central::AdapterInfo> info() override {
        if (auto synced = session_->ensure_synced(); !synced) {
            return std::unexpected(synced.error());
        }
        for (auto& [path, adapter] : session_->mirror().adapters()) {
            // The adapter's name is the last part of its object path ("/org/bluez/hci0").
            if (path == path_)
                return central::AdapterInfo{path.substr(path.rfind('/') + 1), adapter.address,
                                            adapter.powered};
        }
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }

    central::Result<void> start_scan(std::span<const Uuid> services) override {
        PropertyMap filter{{"Transport", sdbus::Variant(std::string("le"))}};
        if (!services.empty()) {
            std::vector<std::string> uuids;
            for (const auto& uuid : services) {
                uuids.push_back(uuid.to_string());
            }
            filter.emplace("UUIDs", sdbus::Variant(uuids));
        }
        auto filtered = session_->call(path_, [&](sdbus::IProxy& proxy) {
            proxy.callMethod("SetDiscoveryFilter")
                .onInterface(kAdapter1)
                .withTimeout(kCallTimeout)
                .withArguments(filter);
        });
        if (!filtered) {
            return filtered;
        }
        // Discovery is per client: InProgress means this client's session is already running.
        return session_->call(
            path_,
            [](sdbus::IProxy& proxy) {
                proxy.callMethod("StartDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout);
            },
            {"org.bluez.Error.InProgress"});
    }

    central::Result<void> stop_scan() override {
        return session_->call(path_, [](sdbus::IProxy& proxy) {
            proxy.callMethod("StopDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout);
        });
    }

    central::Result<std::vector<std::shared_ptr<central::Peripheral>>> peripherals() override {
        if (auto synced = session_->ensure_synced(); !synced) {
            return std::unexpected(synced.error());
        }
        // bluetoothd may drop an adapter without first removing its devices.
        if (!session_->mirror().has_adapter(path_)) {
            return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
        }
        std::vector<std::shared_ptr<central::Peripheral>> result;
        for (auto& [path, device] : session_->mirror().devices_of(path_)) {
            result.push_back(std::make_shared<BluezPeripheral>(session_, path, device.address));
        }
        return result;
    }

  private:
    std::shared_ptr<BusSession> session_;
    std::string path_;
};

class BluezCentral final : public central::Central {
  public:
    central::Result<std::vector<std::shared_ptr<central::Adapter>>> adapters() override {
        auto session = current_session();
        if (!session) {
            return std::unexpected(session.error());
        }
        // Asked rarely (at start-up), so asked of bluetoothd itself: the mirror may not have heard yet
        // that bluetoothd left or came back.
        if (auto synced = (*session)->ensure_synced(true); !synced) {
            return std::unexpected(synced.error());
        }
        std::vector<std::shared_ptr<central::Adapter>> result;
        for (auto& [path, adapter] : (*session)->mirror().adapters()) {
            result.push_back(std::make_shared<BluezAdapter>(*session, path));
        }
        return result;
    }

  private:
    // The bus is opened on first use and again after a failed attempt (no system bus yet).
    central::Result<std::shared_ptr<BusSession>> current_session() {
        std::lock_guard lock(mutex_);
        if (!session_ || session_->lost()) {
            auto opened = BusSession::open();
            if (!opened) {
                return opened;
            }
            session_ = std::move(*opened);
        }
        return session_;
    }

    std::mutex mutex_;
    std::shared_ptr<BusSession> session_;
};

}  // namespace

std::shared_ptr<central::Central> make_bluez_central() {
    return std::make_shared<BluezCentral>();
}

}  // namespace gattlink::bluez
