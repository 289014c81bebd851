/*
 * Serves a profile inside the simulation. serve() picks an adapter and reserves it, takes out the
 * services the stack keeps for itself, fits the advertisement and adds a simulated peripheral to
 * the central. The serving it returns turns each exchange on that peripheral into an activity on a
 * queue, which next_activity() reads, while a replay is given the profile's notifications. stop()
 * undoes this once, in an order that lets the disconnection still be reported. Server and servings
 * share ownership of the central and the set of reserved adapters, so a serving can outlive its
 * server.
 */
#include <algorithm>
#include <utility>

#include "gattlink/address.hpp"
#include "gattlink/sim/server.hpp"
#include "gattlink/sim/twin.hpp"
#include "server/activity_queue.hpp"
#include "server/serving_plan.hpp"
#include "server/stop_once.hpp"
#include "sim/replay_listener.hpp"

namespace gattlink::sim {

namespace {

using server::Activity;
using server::ActivityKind;

constexpr const char* kDefaultAdapter = "hci1";
constexpr const char* kDefaultAlias = "Simulated peripheral adapter";

// What bluetoothd answers for the services it serves itself.
constexpr const char* kDatabaseRefusal = "Failed to create entry in database";

bool served_by_stack(const Uuid& uuid) {
    return uuid == Uuid::from_u16(0x1800) || uuid == Uuid::from_u16(0x1801);
}

// Descriptor reads become plain reads; the activity's descriptor flag, looked up by handle, tells
// the two apart.
ActivityKind activity_kind(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::connected:
            return ActivityKind::connected;
        case ExchangeKind::disconnected:
            return ActivityKind::disconnected;
        case ExchangeKind::read:
        case ExchangeKind::descriptor_read:
            return ActivityKind::read;
        case ExchangeKind::write:
            return ActivityKind::write;
        case ExchangeKind::subscribed:
            return ActivityKind::subscribed;
        case ExchangeKind::unsubscribed:
            return ActivityKind::unsubscribed;
    }
    return ActivityKind::read;
}

// The calls a peripheral that left the air answers, as a device out of range.
constexpr Call kOffTheAir[] = {Call::Connect,   Call::DiscoverServices, Call::Read,         Call::Write,
                               Call::Subscribe, Call::ReadDescriptor,   Call::Notifications};

}  // namespace

// The adapters a serving holds, shared by the server and its servings.
struct SimServer::Shared {
    std::shared_ptr<SimCentral> central;
    // Guards the set only; the central is set in the server's constructor and not replaced
    // afterwards.
    std::mutex mutex;
    std::set<std::string> serving;  // adapter identifiers
};

namespace {

// One profile on the air, from construction until stop(). It holds the adapter's reservation,
// which serve() made before constructing it.
class SimServing final : public server::Serving {
  public:
    SimServing(std::shared_ptr<SimServer::Shared> shared, std::string adapter_name,
               server::ServingReport report, std::shared_ptr<SimPeripheral> peripheral, std::string remote,
               DeviceProfile served)
        : shared_(std::move(shared)),
          adapter_name_(std::move(adapter_name)),
          report_(std::move(report)),
          peripheral_(std::move(peripheral)) {
        // A central's call may still be reporting when the serving goes: what it reports to outlives it, and
        // is closed by then.
        peripheral_->watch_exchanges([activities = activities_, names = server::attribute_names(served),
                                      remote = std::move(remote)](const Exchange& exchange) {
            const auto kind = activity_kind(exchange.kind);
            Activity activity = server::attribute_activity(kind, names, exchange.handle);
            // A link has no attribute, so the handle is set to 0 whatever the exchange carried.
            if (kind == ActivityKind::connected || kind == ActivityKind::disconnected) activity.handle = 0;
            // Chosen once when the serving starts, so every activity carries this address
            // whichever adapter connects. With no second adapter at that time it is empty, and the
            // text then says "A central".
            activity.central = remote;
            activity.value = exchange.value;
            activity.write_type = exchange.write_type;
            activities->add(std::move(activity));
        });
        replay_ = std::make_unique<ProfileReplay>(served.notifications, replay_listener(peripheral_));
    }

    // Destroying a serving takes it off the air; after an earlier stop() this returns at once.
    ~SimServing() override { stop(); }

    const server::ServingReport& report() const override { return report_; }

    std::optional<Activity> next_activity(std::stop_token stop) override { return activities_->next(stop); }

    server::Result<void> stop() override {
        // A later or simultaneous caller gets success only after the first has finished, so for it
        // too the peripheral is gone and the reservation released.
        if (!stop_once_.begin()) return {};
        // The replay acts on the peripheral through its listener, so it goes before the peripheral
        // is taken away.
        replay_.reset();
        // Off the air: the link drops (reported as the central's disconnection), and whoever still holds
        // the peripheral finds it gone.
        shared_->central->remove(peripheral_->id());
        for (const auto call : kOffTheAir)
            peripheral_->faults().fail(call,
                                       {ErrorKind::not_found, std::string(central::errors::kDeviceNotFound)});
        // Only after remove(), whose disconnection must still reach the watcher; unhooked earlier,
        // that last activity would be lost.
        peripheral_->watch_exchanges(nullptr);
        // Closed once the disconnection has had its chance to be queued.
        activities_->close();
        {
            // The reservation is released after the peripheral is removed, so a new serving of
            // this adapter cannot start while the old one is still listed. The lock covers just
            // the erase, and no call to the central is made under it.
            std::lock_guard held(shared_->mutex);
            shared_->serving.erase(adapter_name_);
        }
        // Callers waiting in begin() are let go only here, so this comes after all the teardown.
        stop_once_.done();
        return {};
    }

  private:
    const std::shared_ptr<SimServer::Shared> shared_;
    const std::string adapter_name_;
    const server::ServingReport report_;
    const std::shared_ptr<SimPeripheral> peripheral_;
    const std::shared_ptr<server::ActivityQueue> activities_ = std::make_shared<server::ActivityQueue>();
    std::unique_ptr<ProfileReplay> replay_;
    server::StopOnce stop_once_;
};

// The adapter the options name, or the default one (added when missing).
central::Result<std::shared_ptr<SimAdapter>> serving_adapter(SimCentral& central,
                                                             const server::ServeOptions& options) {
    // Asked only for its error: a central that cannot list its adapters passes that failure on
    // here, instead of looking like one without adapters.
    auto adapters = central.adapters();
    if (!adapters) return std::unexpected(adapters.error());
    const std::string wanted = options.adapter.value_or(kDefaultAdapter);
    // Indexes run from 0 until the central has no adapter there. One whose info cannot be read is
    // skipped.
    for (std::size_t i = 0; auto adapter = central.adapter(i); ++i) {
        const auto info = adapter->info();
        // Addresses are compared as parsed, not as text. Checking first that the wanted text
        // parses matters: an identifier is no address, and two texts that both fail to parse could
        // otherwise compare equal.
        if (info && (info->id == wanted ||
                     (parse_address(wanted) && parse_address(wanted) == parse_address(info->address))))
            return adapter;
    }
    // Only a missing default is created; an adapter asked for explicitly, even "hci1", is an error
    // when absent.
    if (!options.adapter) return central.add_adapter(kDefaultAdapter, kDefaultAlias);
    return central::fail(ErrorKind::not_found, "Adapter not found: " + wanted);
}

// The first adapter of the central other than the serving one: the central that connects.
std::string remote_address(SimCentral& central, const std::string& serving) {
    for (std::size_t i = 0; auto adapter = central.adapter(i); ++i) {
        const auto info = adapter->info();
        if (info && info->id != serving) return info->address;
    }
    return {};
}

}  // namespace

SimServer::SimServer(std::shared_ptr<SimCentral> central) : shared_(std::make_shared<Shared>()) {
    shared_->central = std::move(central);
}

SimServer::~SimServer() = default;

server::Result<std::unique_ptr<server::Serving>> SimServer::serve(const DeviceProfile& profile,
                                                                  const server::ServeOptions& options) {
    auto& central = *shared_->central;
    auto adapter = serving_adapter(central, options);
    if (!adapter) return std::unexpected(adapter.error());
    const auto info = (*adapter)->info();
    if (!info) return std::unexpected(info.error());
    {
        std::lock_guard lock(shared_->mutex);
        // Looking and reserving are one step under the lock: insert reports false when the
        // identifier was there already, so two callers cannot both get the adapter. The serving's
        // stop() gives it back.
        if (!shared_->serving.insert(info->id).second)
            return central::fail(ErrorKind::in_progress, info->id + " serves a profile already");
    }

    server::ServingReport report;
    report.adapter = info->address;
    DeviceProfile served = profile;
    // The predicate also records the refusal. erase_if applies it exactly once to each service, so
    // a profile with 0x1800, 0x180D and 0x1801 keeps one service and reports two refusals.
    std::erase_if(served.services, [&](const ProfileService& service) {
        if (!served_by_stack(service.uuid)) return false;
        report.refusals.push_back({server::service_part(service.uuid),
                                   {ErrorKind::other, kDatabaseRefusal},
                                   server::service_next_step(service.uuid)});
        return true;
    });
    // Listed after the removal, so the report names only what is served.
    for (const auto& service : served.services) report.services.push_back(service.uuid);
    auto fitted = server::fitted_advertisement(served);
    if (fitted.refusal) report.refusals.push_back(std::move(*fitted.refusal));
    served.advertising = fitted.profile.advertising;
    // True even when parts were left out to fit: the refusal tells which, and the rest is still
    // advertised.
    report.advertising = true;

    // Listed as a central finds a peripheral: by the address it advertises from.
    served.id = info->address;
    // The twin is built from the served copy, so the removed services, the fitted advertisement
    // and the new id must all be in place by now.
    auto peripheral = central.add(twin_builder(served));
    // The served profile is given up only now, after the twin was built; the serving still needs
    // its handles and notifications.
    return std::make_unique<SimServing>(shared_, info->id, std::move(report), std::move(peripheral),
                                        remote_address(central, info->id), std::move(served));
}

}  // namespace gattlink::sim
