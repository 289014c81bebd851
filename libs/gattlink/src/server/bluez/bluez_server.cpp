#include <mutex>

#include "advertisement.hpp"
#include "gatt_application.hpp"
#include "gattlink/bluez.hpp"
#include "profile_replay.hpp"
#include "served_database.hpp"
#include "server/activity_queue.hpp"
#include "server/serving_plan.hpp"
#include "server_bus.hpp"

namespace gattlink::bluez {

namespace {

using server::Activity;
using server::ActivityKind;

// Tessaly's own part of the bus's object paths.
constexpr const char* kRoot = "/org/tessaly/peripheral";
// What bluetoothd 5.66 answers when every advertising instance of the adapter is taken.
constexpr std::string_view kNoSlotLeft = "Maximum advertisements reached";

class BluezServing final : public server::Serving {
  public:
    static central::Result<std::unique_ptr<BluezServing>> start(const DeviceProfile& profile,
                                                                const server::ServeOptions& options) {
        auto bus = ServerBus::open();
        if (!bus) return std::unexpected(bus.error());
        auto adapter = (*bus)->find_adapter(options.adapter);
        if (!adapter) return std::unexpected(adapter.error());
        std::unique_ptr<BluezServing> serving(
            new BluezServing(std::move(*bus), std::move(*adapter), profile));
        if (auto started = serving->begin(profile); !started) return std::unexpected(started.error());
        return serving;
    }

    ~BluezServing() override { stop(); }

    const server::ServingReport& report() const override { return report_; }

    std::optional<Activity> next_activity(std::stop_token stop) override { return activities_.next(stop); }

    // Unregisters the advertisement first, so that no central finds a database that is going.
    server::Result<void> stop() override {
        std::lock_guard lock(stop_mutex_);
        if (stopped_) return {};
        stopped_ = true;
        replay_.reset();
        server::Result<void> outcome;
        if (advertisement_) outcome = advertisement_->unregister_from(adapter_.path);
        if (application_) {
            auto unregistered = application_->unregister_from(adapter_.path);
            if (outcome && !unregistered) outcome = std::move(unregistered);
        }
        advertisement_.reset();
        application_.reset();
        bus_.reset();
        activities_.close();
        return outcome;
    }

  private:
    BluezServing(std::unique_ptr<ServerBus> bus, ServingAdapter adapter, const DeviceProfile& profile)
        : bus_(std::move(bus)),
          adapter_(std::move(adapter)),
          database_(profile, activities_, [this] { return bus_->linked(); }) {
        report_.adapter = adapter_.address;
    }

    central::Result<void> begin(const DeviceProfile& profile) {
        auto watched = bus_->watch_links(adapter_.path, [this](const std::string& address, bool connected) {
            Activity activity;
            activity.kind = connected ? ActivityKind::connected : ActivityKind::disconnected;
            activity.time = central::WallClock::now();
            activity.central = address;
            activities_.add(std::move(activity));
        });
        if (!watched) return watched;
        auto registered = register_database(profile);
        advertise(profile);
        if (!application_ && !report_.advertising) {
            stop();
            if (!registered) return registered;
            return std::unexpected(report_.refusals.front().error);
        }
        replay_ = std::make_unique<ProfileReplay>(
            profile.notifications,
            ProfileReplay::Listener{.subscribed = [this](std::uint16_t handle) -> std::optional<bool> {
                                        return database_.subscribed(handle);
                                    },
                                    .send =
                                        [this](std::uint16_t handle, const std::vector<std::uint8_t>& value) {
                                            return database_.subscribed(handle) && application_ &&
                                                   application_->notify(handle, value);
                                        }});
        return {};
    }

    std::unique_ptr<GattApplication> application(std::vector<ServedService> services) {
        return std::make_unique<GattApplication>(
            *bus_, database_, std::string(kRoot) + "/app" + std::to_string(++made_), std::move(services));
    }

    // The whole database at the profile's handles; failing that, each service on its own (at its
    // handles, else where bluetoothd puts it) to learn which bluetoothd refuses and why, then the
    // services it takes together. The error is the last refusal when nothing could be registered.
    central::Result<void> register_database(const DeviceProfile& profile) {
        if (profile.services.empty()) return {};
        std::vector<ServedService> all;
        for (const auto& service : profile.services) all.push_back({&service, true});
        auto whole = application(all);
        auto registered = whole->register_with(adapter_.path);
        if (registered) {
            keep(std::move(whole), all);
            return {};
        }
        whole.reset();
        std::vector<ServedService> taken;
        for (const auto& service : profile.services) {
            central::Result<void> tried;
            for (const bool at_handles : {true, false}) {
                auto probe = application({{&service, at_handles}});
                tried = probe->register_with(adapter_.path);
                if (!tried) continue;
                (void)probe->unregister_from(adapter_.path);
                taken.push_back({&service, at_handles});
                break;
            }
            if (!tried)
                report_.refusals.push_back({server::service_part(service.uuid), tried.error(),
                                            server::service_next_step(service.uuid)});
            registered = tried;
        }
        if (taken.empty()) return registered;
        auto together = application(taken);
        registered = together->register_with(adapter_.path);
        if (!registered) {
            for (auto& served : taken) served.at_handles = false;
            together = application(taken);
            registered = together->register_with(adapter_.path);
            if (!registered) return registered;
        }
        keep(std::move(together), taken);
        return {};
    }

    void keep(std::unique_ptr<GattApplication> registered, const std::vector<ServedService>& services) {
        application_ = std::move(registered);
        for (const auto& served : services) {
            report_.services.push_back(served.service->uuid);
            report_.handles_kept = report_.handles_kept && served.at_handles;
        }
    }

    // The profile's advertisement; one too long for legacy advertising gives way to a shortened one.
    void advertise(const DeviceProfile& profile) {
        const auto path = std::string(kRoot) + "/advertisement";
        auto full = std::make_unique<Advertisement>(*bus_, path + "1", profile, adapter_);
        auto registered = full->register_with(adapter_.path);
        if (registered) {
            advertisement_ = std::move(full);
            report_.advertising = true;
            return;
        }
        full.reset();
        if (registered.error().text == kNoSlotLeft) {
            report_.refusals.push_back({"advertisement", registered.error(), server::slots_next_step()});
            return;
        }
        const bool too_long = server::advertising_bytes(profile) > server::kLegacyAdvertisingBytes;
        if (too_long) {
            auto shortened = std::make_unique<Advertisement>(
                *bus_, path + "2", server::shortened_advertisement(profile), adapter_);
            if (shortened->register_with(adapter_.path)) {
                advertisement_ = std::move(shortened);
                report_.advertising = true;
            }
        }
        report_.refusals.push_back({"advertisement", registered.error(),
                                    server::advertisement_next_step(profile, too_long, report_.advertising)});
    }

    // Declared in the order of use; destroyed the other way: the replay first, the bus last.
    std::unique_ptr<ServerBus> bus_;
    const ServingAdapter adapter_;
    server::ActivityQueue activities_;
    ServedDatabase database_;
    server::ServingReport report_;
    int made_ = 0;
    std::unique_ptr<GattApplication> application_;
    std::unique_ptr<Advertisement> advertisement_;
    std::unique_ptr<ProfileReplay> replay_;
    std::mutex stop_mutex_;
    bool stopped_ = false;
};

class BluezServer final : public server::PeripheralServer {
  public:
    server::Result<std::unique_ptr<server::Serving>> serve(const DeviceProfile& profile,
                                                           const server::ServeOptions& options) override {
        auto serving = BluezServing::start(profile, options);
        if (!serving) return std::unexpected(serving.error());
        return std::unique_ptr<server::Serving>(std::move(*serving));
    }
};

}  // namespace

std::shared_ptr<server::PeripheralServer> make_bluez_server() {
    return std::make_shared<BluezServer>();
}

}  // namespace gattlink::bluez
