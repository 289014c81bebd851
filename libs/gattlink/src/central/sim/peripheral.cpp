#include "gattlink/sim/peripheral.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>

#include "sim/ticker.hpp"

namespace gattlink::sim {

namespace errors = central::errors;
using central::Characteristic;
using central::Notification;
using central::Result;
using gattlink::Error;
using gattlink::ErrorKind;

// The unbounded queue behind one notification stream; the peripheral holds it weakly.
struct StreamQueue {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<Notification> items;
    bool ended = false;
};

namespace {

class SimNotificationStream final : public central::NotificationStream {
  public:
    SimNotificationStream(std::shared_ptr<StreamQueue> queue,
                          std::shared_ptr<std::atomic<std::size_t>> delivered)
        : queue_(std::move(queue)), delivered_(std::move(delivered)) {}

    std::optional<Notification> next(std::stop_token stop) override {
        std::unique_lock lock(queue_->mutex);
        queue_->ready.wait(lock, stop, [&] { return !queue_->items.empty() || queue_->ended; });
        if (stop.stop_requested() || queue_->items.empty()) return std::nullopt;
        Notification item = std::move(queue_->items.front());
        queue_->items.pop_front();
        delivered_->fetch_add(1);
        return item;
    }

  private:
    std::shared_ptr<StreamQueue> queue_;
    std::shared_ptr<std::atomic<std::size_t>> delivered_;
};

std::unexpected<Error> failure(Error error) {
    return std::unexpected(std::move(error));
}

std::unexpected<Error> no_such_characteristic() {
    return central::fail(ErrorKind::not_found, std::string(errors::kNoSuchCharacteristic));
}

std::unexpected<Error> not_connected() {
    return central::fail(ErrorKind::not_connected, std::string(errors::kNotConnected));
}

std::unexpected<Error> not_supported(std::string_view what) {
    return central::fail(ErrorKind::not_supported, errors::not_supported(what));
}

}  // namespace

SimPeripheral::SimPeripheral(std::string id, std::array<std::uint8_t, 6> address,
                             std::optional<Advertisement> advertisement, bool connected,
                             bool services_resolved, std::vector<central::Service> services,
                             std::unordered_map<std::string, std::vector<std::uint8_t>> values,
                             std::shared_ptr<CallJournal> journal)
    : id_(std::move(id)),
      address_(address),
      faults_(std::move(journal), id_),
      delivered_(std::make_shared<std::atomic<std::size_t>>(0)),
      advertisement_(std::move(advertisement)),
      drift_seed_(static_cast<std::uint32_t>(std::hash<std::string>{}(id_)) | 1U),
      connected_(connected),
      services_resolved_(services_resolved),
      services_(std::move(services)),
      values_(std::move(values)) {
    if (advertisement_ && advertisement_->rssi) rssi_now_ = *advertisement_->rssi;
}

SimPeripheral::~SimPeripheral() = default;

std::string SimPeripheral::id() const {
    return id_;
}

std::array<std::uint8_t, 6> SimPeripheral::address() const {
    return address_;
}

Result<std::optional<central::PeripheralProperties>> SimPeripheral::properties() {
    if (auto error = faults_.enter(Call::Properties)) return failure(*error);
    std::lock_guard lock(mutex_);
    if (!advertisement_) return std::optional<central::PeripheralProperties>();
    central::PeripheralProperties properties;
    if (advertisement_->raw_name) properties.local_name = central::valid_utf8(*advertisement_->raw_name);
    if (advertisement_->rssi) properties.rssi = drifted_rssi_locked();
    return properties;
}

// A small xorshift walk, deterministic per peripheral, bounded by the drift amplitude.
std::int16_t SimPeripheral::drifted_rssi_locked() {
    const int amplitude = advertisement_->rssi_drift;
    if (amplitude == 0) return *advertisement_->rssi;
    drift_seed_ ^= drift_seed_ << 13;
    drift_seed_ ^= drift_seed_ >> 17;
    drift_seed_ ^= drift_seed_ << 5;
    const int step = static_cast<int>(drift_seed_ % 5) - 2;
    const int base = *advertisement_->rssi;
    rssi_now_ = static_cast<std::int16_t>(std::clamp(rssi_now_ + step, base - amplitude, base + amplitude));
    return rssi_now_;
}

Result<bool> SimPeripheral::is_connected() {
    if (auto error = faults_.enter(Call::IsConnected)) return failure(*error);
    std::lock_guard lock(mutex_);
    return connected_;
}

Result<void> SimPeripheral::connect() {
    if (auto error = faults_.enter(Call::Connect)) return failure(*error);
    std::lock_guard lock(mutex_);
    connected_ = true;
    return {};
}

Result<void> SimPeripheral::disconnect() {
    if (auto error = faults_.enter(Call::Disconnect)) return failure(*error);
    std::lock_guard lock(mutex_);
    connected_ = false;
    subscribed_.clear();
    return {};
}

Result<void> SimPeripheral::discover_services() {
    if (auto error = faults_.enter(Call::DiscoverServices)) return failure(*error);
    std::lock_guard lock(mutex_);
    if (!connected_) return not_connected();
    services_resolved_ = true;
    return {};
}

std::vector<central::Service> SimPeripheral::services() {
    std::lock_guard lock(mutex_);
    if (!services_resolved_) return {};
    return central::ordered_services(services_);
}

std::vector<Characteristic> SimPeripheral::characteristics() {
    return central::ordered_characteristics(services());
}

Result<std::vector<std::uint8_t>> SimPeripheral::read(const Characteristic& characteristic) {
    if (auto error = faults_.enter(Call::Read)) return failure(*error);
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_locked(characteristic.handle);
    if (!found) return no_such_characteristic();
    if (!connected_) return not_connected();
    if (!(found->properties & central::property::kRead)) return not_supported("read");
    return values_[found->handle];
}

Result<void> SimPeripheral::write(const Characteristic& characteristic, std::span<const std::uint8_t> value,
                                  central::WriteType type) {
    if (auto error = faults_.enter(Call::Write)) return failure(*error);
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    std::optional<Uuid> echo_to;
    {
        std::lock_guard lock(mutex_);
        const Characteristic* found = find_locked(characteristic.handle);
        if (!found) return no_such_characteristic();
        if (!connected_) return not_connected();
        const bool with_response = type == central::WriteType::WithResponse;
        const std::uint8_t needed =
            with_response ? central::property::kWrite : central::property::kWriteWithoutResponse;
        if (!(found->properties & needed)) {
            return not_supported(with_response ? "write" : "write without response");
        }
        values_[found->handle] = bytes;
        writes_.push_back({found->uuid, found->service_uuid, bytes, type});
        for (const auto& [rx, tx] : echoes_) {
            if (rx == found->uuid) echo_to = tx;
        }
    }
    if (echo_to) {
        const central::Notification echoed{*echo_to, std::move(bytes)};
        std::lock_guard lock(mutex_);
        if (notifying_locked(*echo_to)) push_locked(std::span(&echoed, 1));
    }
    return {};
}

Result<void> SimPeripheral::subscribe(const Characteristic& characteristic) {
    if (auto error = faults_.enter(Call::Subscribe)) return failure(*error);
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_locked(characteristic.handle);
    if (!found) return no_such_characteristic();
    if (!connected_) return not_connected();
    if (!(found->properties & (central::property::kNotify | central::property::kIndicate))) {
        return not_supported("subscribe");
    }
    subscribed_.insert(found->handle);
    return {};
}

Result<std::unique_ptr<central::NotificationStream>> SimPeripheral::notifications() {
    if (auto error = faults_.enter(Call::Notifications)) return failure(*error);
    auto queue = std::make_shared<StreamQueue>();
    {
        std::lock_guard lock(mutex_);
        std::erase_if(streams_, [](const auto& stream) { return stream.expired(); });
        streams_.push_back(queue);
    }
    return std::make_unique<SimNotificationStream>(std::move(queue), delivered_);
}

void SimPeripheral::notify(const Uuid& characteristic, std::vector<std::uint8_t> value) {
    const central::Notification notification{characteristic, std::move(value)};
    std::lock_guard lock(mutex_);
    push_locked(std::span(&notification, 1));
}

void SimPeripheral::notify_if_subscribed(const Uuid& characteristic, const NotifierSource& source,
                                         std::uint64_t first, std::uint64_t end) {
    std::lock_guard lock(mutex_);
    if (!notifying_locked(characteristic)) return;
    std::vector<central::Notification> notifications;
    notifications.reserve(end - first);
    for (std::uint64_t n = first; n < end; ++n) notifications.push_back({characteristic, source(n)});
    push_locked(notifications);
}

bool SimPeripheral::notifying_locked(const Uuid& characteristic) const {
    const Characteristic* found = find_by_uuid_locked(characteristic);
    return found && connected_ && subscribed_.contains(found->handle);
}

void SimPeripheral::push_locked(std::span<const central::Notification> notifications) {
    for (const auto& weak : streams_) {
        if (auto queue = weak.lock()) {
            {
                std::lock_guard queue_lock(queue->mutex);
                queue->items.insert(queue->items.end(), notifications.begin(), notifications.end());
            }
            queue->ready.notify_all();
        }
    }
}

std::size_t SimPeripheral::stream_backlog() const {
    std::lock_guard lock(mutex_);
    std::size_t backlog = 0;
    for (const auto& weak : streams_) {
        if (auto queue = weak.lock()) {
            std::lock_guard queue_lock(queue->mutex);
            backlog = std::max(backlog, queue->items.size());
        }
    }
    return backlog;
}

void SimPeripheral::end_notifications() {
    std::lock_guard lock(mutex_);
    for (const auto& weak : streams_) {
        if (auto queue = weak.lock()) {
            {
                std::lock_guard queue_lock(queue->mutex);
                queue->ended = true;
            }
            queue->ready.notify_all();
        }
    }
}

void SimPeripheral::set_advertisement(std::optional<Advertisement> advertisement) {
    std::lock_guard lock(mutex_);
    advertisement_ = std::move(advertisement);
    if (advertisement_ && advertisement_->rssi) rssi_now_ = *advertisement_->rssi;
}

void SimPeripheral::set_connected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

std::optional<std::vector<std::uint8_t>> SimPeripheral::value(const Uuid& characteristic) const {
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_by_uuid_locked(characteristic);
    if (!found) return std::nullopt;
    auto it = values_.find(found->handle);
    return it == values_.end() ? std::vector<std::uint8_t>{} : it->second;
}

std::vector<WriteRecord> SimPeripheral::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

bool SimPeripheral::subscribed(const Uuid& characteristic) const {
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_by_uuid_locked(characteristic);
    return found && subscribed_.contains(found->handle);
}

std::size_t SimPeripheral::open_streams() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(),
                                                  [](const auto& stream) { return !stream.expired(); }));
}

void SimPeripheral::echo(const Uuid& rx, const Uuid& tx) {
    std::lock_guard lock(mutex_);
    echoes_.emplace_back(rx, tx);
}

void SimPeripheral::start_notifier(const Uuid& characteristic, std::chrono::microseconds period,
                                   NotifierSource source) {
    using std::chrono::milliseconds;
    std::unique_ptr<Ticker> ticker;
    if (period == std::chrono::microseconds::zero()) {
        auto tick = [this, characteristic, source = std::move(source),
                     sent = std::uint64_t{0}](std::uint64_t) mutable {
            const auto backlog = stream_backlog();
            if (backlog >= kFloodBacklog) return;
            const auto end = sent + (kFloodBacklog - backlog);
            notify_if_subscribed(characteristic, source, sent, end);
            sent = end;
        };
        ticker = std::make_unique<Ticker>(milliseconds(1), std::move(tick));
    } else if (period % milliseconds(1) == std::chrono::microseconds::zero()) {
        ticker =
            std::make_unique<Ticker>(std::chrono::duration_cast<milliseconds>(period),
                                     [this, characteristic, source = std::move(source)](std::uint64_t n) {
                                         notify_if_subscribed(characteristic, source, n, n + 1);
                                     });
    } else {
        // Due ticks count from the first, on the clock, so the rate does not drift with the wake-ups.
        struct Pace {
            std::chrono::steady_clock::time_point start;
            std::uint64_t sent = 0;
        };
        auto tick = [this, characteristic, period, source = std::move(source),
                     pace = Pace{}](std::uint64_t n) mutable {
            const auto now = std::chrono::steady_clock::now();
            if (n == 0) pace.start = now;
            const auto due = static_cast<std::uint64_t>((now - pace.start) / period) + 1;
            notify_if_subscribed(characteristic, source, pace.sent, due);
            pace.sent = due;
        };
        ticker = std::make_unique<Ticker>(milliseconds(1), std::move(tick));
    }
    // The ticker is destroyed (and its thread joined) before the rest of this peripheral.
    std::lock_guard lock(mutex_);
    tickers_.push_back(std::move(ticker));
}

const Characteristic* SimPeripheral::find_locked(const std::string& handle) const {
    for (const auto& service : services_) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.handle == handle) return &characteristic;
        }
    }
    return nullptr;
}

const Characteristic* SimPeripheral::find_by_uuid_locked(const Uuid& uuid) const {
    for (const auto& service : services_) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.uuid == uuid) return &characteristic;
        }
    }
    return nullptr;
}

}  // namespace gattlink::sim
