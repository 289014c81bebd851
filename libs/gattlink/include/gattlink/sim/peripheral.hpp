// A virtual peripheral held in memory: properties, GATT tree, value store, notifications.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/sim/faults.hpp"

namespace gattlink::central {
class NotificationFanout;
class SightingLog;
}  // namespace gattlink::central

namespace gattlink::sim {

class Ticker;

// One write as the peripheral received it.
struct WriteRecord {
    Uuid uuid;
    Uuid service_uuid;
    std::vector<std::uint8_t> value;
    central::WriteType type;
    std::uint16_t value_handle = 0;
    friend bool operator==(const WriteRecord&, const WriteRecord&) = default;
};

// What the peripheral advertises. The name is raw bytes as received over the air; the central
// boundary turns it into valid UTF-8.
struct Advertisement {
    std::optional<std::string> raw_name;
    std::optional<std::int16_t> rssi;
    // RSSI wanders by up to this many dBm around its starting value, one small step per query.
    std::int16_t rssi_drift = 0;
    // The rest of what it advertises, in any order (the central answers it ordered).
    central::AdvertisingData data;
};

// What a central did to the peripheral (the simulated server reports it as its remote central's doing).
enum class ExchangeKind { connected, disconnected, read, write, subscribed, unsubscribed, descriptor_read };
struct Exchange {
    ExchangeKind kind = ExchangeKind::connected;
    std::uint16_t handle = 0;         // a characteristic's value handle, or a descriptor's handle
    std::vector<std::uint8_t> value;  // read: what was answered; write: what was written
    std::optional<central::WriteType> write_type;
};

// Bytes of the n-th tick of a periodic notifier.
using NotifierSource = std::function<std::vector<std::uint8_t>(std::uint64_t tick)>;

// Everything a peripheral starts with (PeripheralBuilder fills it in).
// How a simulated peripheral pairs: what it asks the agent, with which passkey (a PIN code is its
// decimal digits), and whether its characteristics need the pairing first. A peripheral without a
// plan pairs without asking anything and needs no pairing.
struct PairingPlan {
    central::PairingPrompt prompt = central::PairingPrompt::Confirm;
    std::uint32_t passkey = 0;
    bool required = true;
};

struct PeripheralOptions {
    std::string id;
    std::array<std::uint8_t, 6> address{};
    // Absent: the central holds no properties for the peripheral.
    std::optional<Advertisement> advertisement = Advertisement{};
    bool connected = false;
    bool services_resolved = false;
    std::optional<std::uint16_t> mtu;
    std::vector<central::Service> services;
    // Stored values by value handle or descriptor handle.
    std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> values;
    // Where the peripheral's calls are journaled; none keeps no journal.
    std::shared_ptr<CallJournal> journal;
    std::optional<PairingPlan> pairing;
};

// Behaviour: reads answer the stored value; writes store it (so a read gives back the last
// write); read, write, write without response and subscribe need the matching property bit and
// a connection ("Not connected" otherwise). notify() reaches every stream obtained before it.
// Descriptor reads answer the stored value, except a Client Characteristic Configuration (0x2902),
// which answers the subscription as a peripheral keeps it (01 00 notify, 02 00 indicate, 00 00 none).
// The MTU is reported while connected.
class SimPeripheral final : public central::Peripheral {
  public:
    explicit SimPeripheral(PeripheralOptions options);
    ~SimPeripheral() override;

    // central::Peripheral
    std::string id() const override;
    std::array<std::uint8_t, 6> address() const override;
    central::Result<std::optional<central::PeripheralProperties>> properties() override;
    central::Result<bool> is_connected() override;
    central::Result<central::AdvertisingData> advertising() override;
    central::Result<central::Sightings> sightings() override;
    central::Result<std::optional<central::WallClock::time_point>> last_seen() override;
    central::Result<void> connect() override;
    central::Result<void> disconnect() override;
    central::Result<void> discover_services() override;
    std::vector<central::Service> services() override;
    std::vector<central::Characteristic> characteristics() override;
    central::Result<std::vector<std::uint8_t>> read(const central::Characteristic& characteristic) override;
    central::Result<void> write(const central::Characteristic& characteristic,
                                std::span<const std::uint8_t> value, central::WriteType type) override;
    central::Result<void> subscribe(const central::Characteristic& characteristic) override;
    central::Result<void> unsubscribe(const central::Characteristic& characteristic) override;
    central::Result<std::unique_ptr<central::NotificationStream>> notifications() override;
    central::Result<std::vector<std::uint8_t>> read_descriptor(
        const central::Descriptor& descriptor) override;
    std::optional<std::uint16_t> mtu() override;
    // Pairing follows the plan; while a required pairing is missing, read, write and subscribe fail
    // with "Permission denied" (authentication), as BlueZ answers for an unpaired link. Forgetting
    // unpairs and disconnects the peripheral, and the central lists it again only once a scan hears it.
    central::Result<central::PairingState> pairing_state() override;
    central::Result<void> pair(central::PairingAgent& agent) override;
    central::Result<void> forget() override;
    central::Result<void> set_trusted(bool trusted) override;

    // Test controls. A characteristic is named by its value handle; one named by UUID is the first
    // with that UUID in handle order.
    FaultPlan& faults() { return faults_; }
    // Pushes one notification to every open stream, whether or not anyone subscribed.
    void notify(const Uuid& characteristic, std::vector<std::uint8_t> value);
    // Sends one notification as the peripheral would: only while the characteristic is subscribed
    // and the link is up. False when nothing went out.
    bool notify_subscribers(const Uuid& characteristic, std::vector<std::uint8_t> value);
    bool notify_subscribers_at(std::uint16_t value_handle, std::vector<std::uint8_t> value);
    // Ends every open stream once its queued notifications have been taken.
    void end_notifications();
    // What the peripheral advertises from now on; an advertisement with an RSSI is heard at once.
    void set_advertisement(std::optional<Advertisement> advertisement);
    // The peripheral advertised again, heard with this RSSI (it becomes the value drift wanders around).
    void advertise(std::int16_t rssi);
    // The link as the stack reports it; a change reaches the link watcher.
    void set_connected(bool connected);
    // The link drops as when the peripheral goes out of range: no longer connected, and the
    // peripheral forgets its subscriptions (it keeps no bond). Nothing happens without a link.
    void drop_link();
    // Called after every change of the link made by set_connected or drop_link (the central's hook).
    void watch_link(std::function<void()> watcher);
    // Called when the peripheral is forgotten (the central's hook).
    void watch_forget(std::function<void()> watcher);
    // Called, without the peripheral's lock, after every change a central made: a link made (connect)
    // or ended (disconnect, drop_link), a read, a write, a descriptor read, a subscription begun or
    // ended. A subscription that a link's end takes along is not reported on its own.
    void watch_exchanges(std::function<void(const Exchange&)> watcher);
    // The value handle of the first characteristic with this UUID.
    std::optional<std::uint16_t> value_handle(const Uuid& characteristic) const;
    // The stored value of the characteristic.
    std::optional<std::vector<std::uint8_t>> value(const Uuid& characteristic) const;
    std::optional<std::vector<std::uint8_t>> value_at(std::uint16_t value_handle) const;
    std::vector<WriteRecord> writes() const;
    bool subscribed(const Uuid& characteristic) const;
    bool subscribed_at(std::uint16_t value_handle) const;
    // Streams handed out and not yet destroyed.
    std::size_t open_streams() const;
    // Notifications taken out of streams by their readers.
    std::size_t delivered() const;

    // Writes to `rx` come back as notifications of `tx` while `tx` is subscribed (UART style).
    void echo(const Uuid& rx, const Uuid& tx);
    // While the characteristic is subscribed, notifies source(n) every period. A period that is not a
    // whole number of milliseconds is kept on average: once a millisecond, the notifications that
    // came due since the last go out together, as a radio hands over several per connection event.
    // A zero period notifies as fast as the streams are read: once a millisecond each stream's backlog is
    // topped up to kFloodBacklog, so a benchmark's sensor outruns any pipeline without growing a queue.
    // Stops with the peripheral, or once `limit` notifications have gone out (0: no limit).
    void start_notifier(std::uint16_t value_handle, std::chrono::microseconds period, NotifierSource source,
                        std::uint64_t limit = 0);

    static constexpr std::size_t kFloodBacklog = 16384;

  private:
    const central::Characteristic* find_locked(std::uint16_t value_handle) const;
    const central::Characteristic* find_by_uuid_locked(const Uuid& uuid) const;
    // The characteristic that holds the descriptor, or null.
    const central::Characteristic* holder_of_locked(std::uint16_t descriptor_handle) const;
    // Whether notifications of the characteristic go out now: it exists, is subscribed, and the
    // peripheral is connected.
    bool notifying_locked(const central::Characteristic* characteristic) const;
    // Notifies source(n) for n in [first, end) if the characteristic is subscribed; answers how many went
    // out.
    std::uint64_t notify_if_subscribed(std::uint16_t value_handle, const NotifierSource& source,
                                       std::uint64_t first, std::uint64_t end);
    std::int16_t drifted_rssi_locked();
    // Notes an RSSI value in the sightings when it differs from the last one heard.
    void hear_locked(std::int16_t rssi);
    // The error of an attribute access that needs the pairing, while it is missing.
    std::optional<Error> unpaired_locked() const;
    // Hands the exchange to the watcher; called without the lock.
    void report(const Exchange& exchange);

    const std::string id_;
    const std::array<std::uint8_t, 6> address_;
    FaultPlan faults_;
    const std::unique_ptr<central::NotificationFanout> fanout_;

    mutable std::mutex mutex_;
    std::optional<Advertisement> advertisement_;
    std::int16_t rssi_now_ = 0;
    const std::unique_ptr<central::SightingLog> sightings_;
    std::uint32_t drift_seed_;
    bool connected_;
    bool services_resolved_;
    const std::optional<std::uint16_t> mtu_;
    std::vector<central::Service> services_;                               // in handle order
    std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> values_;  // by value or descriptor handle
    std::unordered_set<std::uint16_t> subscribed_;                         // value handles
    std::vector<WriteRecord> writes_;
    std::vector<std::pair<Uuid, Uuid>> echoes_;
    std::function<void()> link_watcher_;
    const std::optional<PairingPlan> pairing_plan_;
    central::PairingState pairing_state_;
    std::function<void()> forget_watcher_;
    std::function<void(const Exchange&)> exchange_watcher_;

    // Declared last: the tickers' threads stop before anything they touch goes away.
    std::vector<std::unique_ptr<Ticker>> tickers_;
};

}  // namespace gattlink::sim
