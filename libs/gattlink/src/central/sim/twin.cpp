#include "gattlink/sim/twin.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace gattlink::sim {

namespace {

using Clock = std::chrono::steady_clock;

// How often a twin with no subscriber looks again; only an idle replay waits on it.
constexpr std::chrono::milliseconds kIdleLook{5};

class Replay {
  public:
    Replay(std::weak_ptr<SimPeripheral> peripheral, std::vector<ProfileNotification> notifications,
           std::chrono::microseconds round)
        : peripheral_(std::move(peripheral)),
          notifications_(std::move(notifications)),
          round_(round),
          thread_([this](std::stop_token stop) { run(stop); }) {}

  private:
    // Whether any characteristic the replay sends is subscribed; nothing once the peripheral is gone.
    std::optional<bool> subscribed() const {
        const auto peripheral = peripheral_.lock();
        if (!peripheral) return std::nullopt;
        return std::ranges::any_of(
            notifications_, [&](const auto& entry) { return peripheral->subscribed_at(entry.value_handle); });
    }

    // False when asked to stop first.
    bool wait_until(std::stop_token& stop, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_until(lock, stop, deadline, [] { return false; }) && !stop.stop_requested();
    }

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto now_subscribed = subscribed();
            if (!now_subscribed) return;
            if (!*now_subscribed) {
                if (!wait_until(stop, Clock::now() + kIdleLook)) return;
                continue;
            }
            if (!play(stop)) return;
        }
    }

    // Plays rounds until no subscription is left; false when the replay is over for good.
    bool play(std::stop_token& stop) {
        const auto start = Clock::now();
        for (std::uint64_t n = 0;; ++n) {
            const auto& entry = notifications_[n % notifications_.size()];
            const auto round = static_cast<std::int64_t>(n / notifications_.size());
            if (!wait_until(stop, start + round * round_ + entry.offset)) return false;
            const auto peripheral = peripheral_.lock();
            if (!peripheral) return false;
            if (!peripheral->notify_subscribers_at(entry.value_handle, entry.value)) {
                const auto still = subscribed();
                if (!still) return false;
                if (!*still) return true;
            }
        }
    }

    std::weak_ptr<SimPeripheral> peripheral_;
    const std::vector<ProfileNotification> notifications_;
    const std::chrono::microseconds round_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Declared last: the thread stops before the rest goes.
    std::jthread thread_;
};

}  // namespace

std::chrono::microseconds replay_round(const DeviceProfile& profile) {
    using std::chrono::microseconds;
    const auto& notifications = profile.notifications;
    if (notifications.empty()) return microseconds(0);
    const microseconds last = notifications.back().offset;
    const microseconds gap = notifications.size() == 1
                                 ? microseconds(std::chrono::seconds(1))
                                 : last - notifications[notifications.size() - 2].offset;
    return std::max(last + gap, microseconds(std::chrono::milliseconds(1)));
}

PeripheralBuilder twin_builder(const DeviceProfile& profile) {
    PeripheralBuilder builder(profile.id);
    if (profile.name) builder.name(*profile.name);
    if (profile.rssi) builder.rssi(*profile.rssi);
    const auto& data = profile.advertising;
    if (data.address_type) builder.address_type(*data.address_type);
    if (data.tx_power) builder.tx_power(*data.tx_power);
    if (data.appearance) builder.appearance(*data.appearance);
    for (const auto& entry : data.manufacturer_data) builder.manufacturer_data(entry.company_id, entry.value);
    for (const auto& entry : data.service_data) builder.service_data(entry.uuid, entry.value);
    for (const auto& uuid : data.service_uuids) builder.advertised_service(uuid);
    for (const auto& structure : data.structures)
        builder.advertising_structure(structure.type, structure.value);
    if (data.flags) builder.advertising_flags(*data.flags);
    if (data.connectable) builder.connectable(*data.connectable);
    if (profile.mtu) builder.mtu(*profile.mtu);
    // The captured handles, so the twin's attributes are numbered as the device's were.
    for (const auto& service : profile.services) {
        builder.at(service.handle).service(service.uuid, service.primary);
        for (const auto& characteristic : service.characteristics) {
            std::vector<DescriptorSpec> descriptors;
            for (const auto& descriptor : characteristic.descriptors)
                descriptors.push_back({descriptor.uuid,
                                       descriptor.value.value_or(std::vector<std::uint8_t>{}),
                                       descriptor.flags, descriptor.handle});
            builder.at(characteristic.handle)
                .characteristic(characteristic.uuid, characteristic.properties,
                                characteristic.value.value_or(std::vector<std::uint8_t>{}),
                                std::move(descriptors));
        }
        builder.ends_at(service.end_handle);
    }
    return builder;
}

std::shared_ptr<SimPeripheral> add_twin(SimCentral& central, const DeviceProfile& profile,
                                        std::optional<std::string> id) {
    auto builder = twin_builder(profile);
    if (id) builder.id(std::move(*id));
    auto peripheral = central.add(builder);
    if (!profile.notifications.empty())
        central.keep_alive(
            std::make_shared<Replay>(peripheral, profile.notifications, replay_round(profile)));
    return peripheral;
}

void add_twins(SimCentral& twins, const std::vector<DeviceProfile>& profiles,
               const central::Central& beside) {
    std::vector<std::string> taken;
    if (const auto* simulated = dynamic_cast<const SimCentral*>(&beside)) {
        for (const auto& peripheral : simulated->peripherals()) taken.push_back(peripheral->id());
    }
    for (const auto& profile : profiles) {
        auto id = twin_id(profile.id, taken);
        taken.push_back(id);
        add_twin(twins, profile, std::move(id));
    }
}

}  // namespace gattlink::sim
