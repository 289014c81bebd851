#include "advertisement.hpp"
#include "gatt_application.hpp"
#include "gattlink/bluez.hpp"
#include "profile_replay.hpp"
#include "served_database.hpp"
#include "server/activity_queue.hpp"
#include "server/serving_plan.hpp"
#include "server/stop_once.hpp"
#include "server_bus.hpp"

namespace gattlink::bluez {

namespace {

using server::Activity;
using server::ActivityKind;

// Tessaly's own part of the bus's object paths.
constexpr const char* kRoot = "/org/tessaly/peripheral";
// Where a database that cannot keep its handles moves first: above the handles bluetoothd gives its
// own services.
constexpr std::uint32_t kRoom = 0x0100;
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
        if (!stop_once_.begin()) return {};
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
        stop_once_.done();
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

    std::unique_ptr<GattApplication> application(const std::vector<const ProfileService*>& services,
                                                 std::uint16_t shift) {
        return std::make_unique<GattApplication>(
            *bus_, database_, std::string(kRoot) + "/app" + std::to_string(++made_), services, shift);
    }

    // Registers the services at their handles in the profile, else moved up together to where the
    // stack's own attributes leave room (a first handle of 0x0100, 0x0200, 0x0400, ...); answers the
    // shift. The error is bluetoothd's last refusal. Unless `kept`, what registers is let go again.
    central::Result<std::uint16_t> place(const std::vector<const ProfileService*>& services, bool kept) {
        const std::uint32_t first = services.front()->handle;
        const std::uint32_t last = services.back()->end_handle;
        std::vector<std::uint16_t> shifts{0};
        for (std::uint32_t base = kRoom; base <= 0x8000; base <<= 1) {
            if (base > first && last + (base - first) <= 0xFFFF)
                shifts.push_back(static_cast<std::uint16_t>(base - first));
        }
        Error refused;
        for (const auto shift : shifts) {
            auto made = application(services, shift);
            auto registered = made->register_with(adapter_.path);
            if (!registered) {
                refused = registered.error();
                continue;
            }
            if (kept) {
                application_ = std::move(made);
            } else {
                (void)made->unregister_from(adapter_.path);
            }
            return shift;
        }
        return std::unexpected(refused);
    }

    // The whole database; failing that, each service on its own, to learn which bluetoothd refuses and
    // why, then the services it takes together. The error is the last refusal when nothing registers.
    central::Result<void> register_database(const DeviceProfile& profile) {
        if (profile.services.empty()) return {};
        std::vector<const ProfileService*> all;
        for (const auto& service : profile.services) all.push_back(&service);
        auto placed = place(all, true);
        if (placed) return keep(all, *placed);
        std::vector<const ProfileService*> taken;
        for (const auto* service : all) {
            auto tried = place({service}, false);
            if (tried) {
                taken.push_back(service);
                continue;
            }
            report_.refusals.push_back({server::service_part(service->uuid), tried.error(),
                                        server::service_next_step(service->uuid)});
            placed = std::move(tried);
        }
        if (taken.empty()) return std::unexpected(placed.error());
        placed = place(taken, true);
        if (!placed) return std::unexpected(placed.error());
        return keep(taken, *placed);
    }

    central::Result<void> keep(const std::vector<const ProfileService*>& services, std::uint16_t shift) {
        for (const auto* service : services) report_.services.push_back(service->uuid);
        report_.handles_kept = shift == 0;
        return {};
    }

    // What of the profile's advertisement fits legacy advertising; bluetoothd's refusal of it is reported
    // with its reason.
    void advertise(const DeviceProfile& profile) {
        auto fitted = server::fitted_advertisement(profile);
        if (fitted.refusal) report_.refusals.push_back(std::move(*fitted.refusal));
        auto advertisement = std::make_unique<Advertisement>(*bus_, std::string(kRoot) + "/advertisement",
                                                             fitted.profile, adapter_);
        auto registered = advertisement->register_with(adapter_.path);
        if (registered) {
            advertisement_ = std::move(advertisement);
            report_.advertising = true;
            return;
        }
        report_.refusals.push_back({"advertisement", registered.error(),
                                    registered.error().text == kNoSlotLeft
                                        ? server::slots_next_step()
                                        : server::advertisement_next_step()});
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
    server::StopOnce stop_once_;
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
