#include <chrono>
#include <mutex>

#include "bluez_peripheral.hpp"
#include "bus_session.hpp"
#include "gattlink/bluez.hpp"

namespace gattlink::bluez {
namespace {

// Without a bus nothing can be heard, so a watcher looks again this often.
constexpr std::chrono::milliseconds kDeafPeriod{2000};
// With one, signals say what changes; a watcher still looks again now and then.
constexpr std::chrono::milliseconds kHearingPeriod{30000};

// "hci0" for "/org/bluez/hci0".
std::string adapter_id(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

class BluezAdapter final : public central::Adapter {
  public:
    BluezAdapter(std::shared_ptr<BusSession> session, std::string path)
        : session_(std::move(session)), path_(std::move(path)) {}

    central::Result<void> start_scan(std::span<const Uuid> services) override {
        PropertyMap filter{{"Transport", sdbus::Variant(std::string("le"))}};
        if (!services.empty()) {
            std::vector<std::string> uuids;
            for (const auto& uuid : services) {
                uuids.push_back(uuid.to_string());
            }
            filter.emplace("UUIDs", sdbus::Variant(uuids));
        }
        return session_->start_discovery(path_, filter);
    }

    central::Result<void> stop_scan() override { return session_->stop_discovery(path_); }

    central::Result<central::AdapterInfo> info() override {
        if (auto synced = session_->ensure_synced(); !synced) {
            return std::unexpected(synced.error());
        }
        for (auto& [path, adapter] : session_->mirror().adapters()) {
            if (path != path_) {
                continue;
            }
            const bool blocked = adapter.power_state == "off-blocked";
            return central::AdapterInfo{adapter_id(path),
                                        adapter.alias.empty() ? adapter_id(path) : adapter.alias,
                                        adapter.address, adapter.powered && !blocked, blocked};
        }
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }

    // bluetoothd refuses with Blocked (rfkill), Busy (a change pending) or Failed (the kernel's reason).
    central::Result<void> set_powered(bool powered) override {
        return session_->call(path_, [&](sdbus::IProxy& proxy) {
            proxy.setProperty("Powered").onInterface(kAdapter1).toValue(powered);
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
    explicit BluezCentral(BluezOptions options) : options_(options) {}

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

    std::uint64_t wait_for_change(std::uint64_t seen, std::stop_token stop) override {
        bool hearing = false;
        {
            std::lock_guard lock(mutex_);
            hearing = session_ && !session_->lost();
        }
        return changes_->wait_past(seen, stop, hearing ? kHearingPeriod : kDeafPeriod);
    }

  private:
    // The bus is opened on first use and again after a failed attempt (no system bus yet). Opening
    // talks to the bus and a lost session's end waits for its event loop: both happen without the
    // lock, which a watcher takes. Of two sessions opened at once, the first kept serves.
    central::Result<std::shared_ptr<BusSession>> current_session() {
        {
            std::lock_guard lock(mutex_);
            if (session_ && !session_->lost()) {
                return session_;
            }
        }
        auto opened = BusSession::open(changes_, options_.acquire_notify);
        if (!opened) {
            return opened;
        }
        std::shared_ptr<BusSession> displaced = std::move(*opened);
        std::lock_guard lock(mutex_);
        if (!session_ || session_->lost()) {
            std::swap(session_, displaced);
        }
        return session_;
    }

    const BluezOptions options_;
    std::mutex mutex_;
    std::shared_ptr<BusSession> session_;
    // Outlives the sessions: a watcher waiting on it hears the next session's changes too.
    std::shared_ptr<central::ChangeCounter> changes_ = std::make_shared<central::ChangeCounter>();
};

}  // namespace

std::shared_ptr<central::Central> make_bluez_central(BluezOptions options) {
    return std::make_shared<BluezCentral>(options);
}

}  // namespace gattlink::bluez
