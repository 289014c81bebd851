/*
 * Plays one Bluetooth LE peripheral in memory: its advertisement, link, GATT values, subscriptions
 * and pairing. Calls that can be made to fail go through faults_.enter before mutex_ is taken, so
 * a held call does not block the others; then they check and change state under mutex_. Methods
 * ending in _locked expect the caller to hold it. Watchers run after it is released, on copies
 * taken under it, so they may call back in. Notifications from write echoes, notify calls and
 * tickers leave through fanout_. Discovery needs a link, and services() stays empty until it has
 * run or the options marked it done.
 */
#include "gattlink/sim/peripheral.hpp"

#include <algorithm>
#include <functional>

#include "gattlink/sighting_log.hpp"
#include "notification_fanout.hpp"
#include "sim/ticker.hpp"

namespace gattlink::sim {

namespace errors = central::errors;
using central::Characteristic;
using central::Notification;
using central::Result;
using gattlink::Error;
using gattlink::ErrorKind;

namespace {

// std::unexpected<Error> converts to a Result of whatever value type, so these helpers serve
// methods with different return types.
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

// options.id is moved into id_, so faults_ and drift_seed_ read the member instead. The seed's
// lowest bit is forced to 1 because a xorshift generator that starts at zero stays at zero.
// in_handle_order sets the order that find_by_uuid_locked relies on.
SimPeripheral::SimPeripheral(PeripheralOptions options)
    : id_(std::move(options.id)),
      address_(options.address),
      faults_(std::move(options.journal), id_),
      fanout_(std::make_unique<central::NotificationFanout>()),
      advertisement_(std::move(options.advertisement)),
      sightings_(std::make_unique<central::SightingLog>()),
      drift_seed_(static_cast<std::uint32_t>(std::hash<std::string>{}(id_)) | 1U),
      connected_(options.connected),
      services_resolved_(options.services_resolved),
      mtu_(options.mtu),
      services_(central::in_handle_order(std::move(options.services))),
      values_(std::move(options.values)),
      pairing_plan_(options.pairing) {
    if (advertisement_ && advertisement_->rssi) {
        rssi_now_ = *advertisement_->rssi;
        sightings_->heard(central::WallClock::now(), rssi_now_);
    }
}

SimPeripheral::~SimPeripheral() = default;

std::string SimPeripheral::id() const {
    return id_;
}

std::array<std::uint8_t, 6> SimPeripheral::address() const {
    return address_;
}

// Without an advertisement the result is a success holding nullopt, not an error. Reading the RSSI
// takes a step of its walk, so two calls in a row may differ.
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
    // The remainder 0 to 4 becomes a step of -2 to 2. With base -60, amplitude 3 and a last value
    // of -62, a step of -2 gives -64, which the clamp raises to -63.
    const int step = static_cast<int>(drift_seed_ % 5) - 2;
    const int base = *advertisement_->rssi;
    hear_locked(static_cast<std::int16_t>(std::clamp(rssi_now_ + step, base - amplitude, base + amplitude)));
    return rssi_now_;
}

// An unchanged value is not logged, so polling properties() does not refresh last_seen() while the
// walk stands still; advertise() logs even a repeated value.
void SimPeripheral::hear_locked(std::int16_t rssi) {
    if (rssi == rssi_now_) return;
    rssi_now_ = rssi;
    sightings_->heard(central::WallClock::now(), rssi);
}

Result<central::AdvertisingData> SimPeripheral::advertising() {
    std::lock_guard lock(mutex_);
    if (!advertisement_) return central::AdvertisingData{};
    // Sorts a copy, so the stored order is kept. Structures are sorted stably, since one type may
    // occur more than once and such entries must keep their order.
    auto data = advertisement_->data;
    std::ranges::sort(data.manufacturer_data, {}, &central::ManufacturerData::company_id);
    std::ranges::sort(data.service_data, {}, &central::ServiceData::uuid);
    std::ranges::sort(data.service_uuids);
    std::ranges::stable_sort(data.structures, {}, &central::AdvertisingStructure::type);
    return data;
}

Result<central::Sightings> SimPeripheral::sightings() {
    std::lock_guard lock(mutex_);
    return sightings_->at(central::WallClock::now());
}

Result<std::optional<central::WallClock::time_point>> SimPeripheral::last_seen() {
    std::lock_guard lock(mutex_);
    return sightings_->last_seen();
}

Result<bool> SimPeripheral::is_connected() {
    if (auto error = faults_.enter(Call::IsConnected)) return failure(*error);
    std::lock_guard lock(mutex_);
    return connected_;
}

Result<void> SimPeripheral::connect() {
    if (auto error = faults_.enter(Call::Connect)) return failure(*error);
    bool linked = false;
    {
        std::lock_guard lock(mutex_);
        // Connecting while connected succeeds, but only a real change of state is reported.
        linked = !connected_;
        connected_ = true;
    }
    // report takes mutex_ itself, so it has to wait until the block above has released it.
    if (linked) report(Exchange{ExchangeKind::connected, 0, {}, std::nullopt});
    return {};
}

// Subscriptions end with the link, but services_resolved_ stays set, so services() still answers
// after a disconnect.
Result<void> SimPeripheral::disconnect() {
    if (auto error = faults_.enter(Call::Disconnect)) return failure(*error);
    bool unlinked = false;
    {
        std::lock_guard lock(mutex_);
        unlinked = connected_;
        connected_ = false;
        subscribed_.clear();
    }
    if (unlinked) report(Exchange{ExchangeKind::disconnected, 0, {}, std::nullopt});
    return {};
}

// Nothing is searched: services_ is filled at construction, and the flag set here makes services()
// show it.
Result<void> SimPeripheral::discover_services() {
    if (auto error = faults_.enter(Call::DiscoverServices)) return failure(*error);
    std::lock_guard lock(mutex_);
    if (!connected_) return not_connected();
    services_resolved_ = true;
    return {};
}

// A plain vector has no room for an error, so a planned one is dropped; the call is still counted,
// journaled and held at a gate.
std::vector<central::Service> SimPeripheral::services() {
    (void)faults_.enter(Call::Services);
    std::lock_guard lock(mutex_);
    if (!services_resolved_) return {};
    return central::ordered_services(services_);
}

// Goes through services(), so it counts as a Call::Services and is empty until discovery.
std::vector<Characteristic> SimPeripheral::characteristics() {
    return central::ordered_characteristics(services());
}

// Only the value handle of the argument is used. The checks run in the order handle, link,
// property, pairing, so an unknown handle gives not_found even while disconnected. write and
// subscribe keep the same order.
Result<std::vector<std::uint8_t>> SimPeripheral::read(const Characteristic& characteristic) {
    if (auto error = faults_.enter(Call::Read)) return failure(*error);
    Exchange exchange{ExchangeKind::read, 0, {}, std::nullopt};
    {
        std::lock_guard lock(mutex_);
        const Characteristic* found = find_locked(characteristic.value_handle);
        if (!found) return no_such_characteristic();
        if (!connected_) return not_connected();
        if (!(found->properties & central::property::kRead)) return not_supported("read");
        if (auto error = unpaired_locked()) return failure(*error);
        exchange.handle = found->value_handle;
        // operator[] adds an empty entry on the first read, so a characteristic without a stored
        // value reads as no bytes.
        exchange.value = values_[found->value_handle];
    }
    report(exchange);
    return std::move(exchange.value);
}

Result<void> SimPeripheral::write(const Characteristic& characteristic, std::span<const std::uint8_t> value,
                                  central::WriteType type) {
    if (auto error = faults_.enter(Call::Write)) return failure(*error);
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    std::optional<Uuid> echo_to;
    std::uint16_t handle = 0;
    {
        std::lock_guard lock(mutex_);
        const Characteristic* found = find_locked(characteristic.value_handle);
        if (!found) return no_such_characteristic();
        if (!connected_) return not_connected();
        const bool with_response = type == central::WriteType::WithResponse;
        // The two write types are separate properties: a characteristic with just kWrite refuses a
        // write without response, and the other way round.
        const std::uint8_t needed =
            with_response ? central::property::kWrite : central::property::kWriteWithoutResponse;
        if (!(found->properties & needed)) {
            return not_supported(with_response ? "write" : "write without response");
        }
        if (auto error = unpaired_locked()) return failure(*error);
        values_[found->value_handle] = bytes;
        writes_.push_back({found->uuid, found->service_uuid, bytes, type, found->value_handle});
        // The loop does not stop at a match, so of several echoes for one rx the last added
        // counts.
        for (const auto& [rx, tx] : echoes_) {
            if (rx == found->uuid) echo_to = tx;
        }
        handle = found->value_handle;
    }
    report(Exchange{ExchangeKind::write, handle, bytes, type});
    // Echoed after the report, so a watcher sees the write before the notification goes out. The
    // lock was released in between, so link and subscription are checked now; tx may be null,
    // which notifying_locked takes as a no.
    if (echo_to) {
        std::lock_guard lock(mutex_);
        const Characteristic* tx = find_by_uuid_locked(*echo_to);
        if (notifying_locked(tx)) {
            central::Notification echoed{tx->uuid, tx->value_handle, std::move(bytes)};
            fanout_->publish(std::span(&echoed, 1));
        }
    }
    return {};
}

// Notify and indicate share one set of handles. Subscribing twice succeeds, but only the insert
// that adds the handle is reported.
Result<void> SimPeripheral::subscribe(const Characteristic& characteristic) {
    if (auto error = faults_.enter(Call::Subscribe)) return failure(*error);
    Exchange exchange{ExchangeKind::subscribed, 0, {}, std::nullopt};
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        const Characteristic* found = find_locked(characteristic.value_handle);
        if (!found) return no_such_characteristic();
        if (!connected_) return not_connected();
        if (!(found->properties & (central::property::kNotify | central::property::kIndicate))) {
            return not_supported("subscribe");
        }
        if (auto error = unpaired_locked()) return failure(*error);
        added = subscribed_.insert(found->value_handle).second;
        exchange.handle = found->value_handle;
    }
    if (added) report(exchange);
    return {};
}

// Needs no link and no existing subscription: with nothing to remove it succeeds and reports
// nothing. An unknown handle still fails.
Result<void> SimPeripheral::unsubscribe(const Characteristic& characteristic) {
    if (auto error = faults_.enter(Call::Unsubscribe)) return failure(*error);
    Exchange exchange{ExchangeKind::unsubscribed, 0, {}, std::nullopt};
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        const Characteristic* found = find_locked(characteristic.value_handle);
        if (!found) return no_such_characteristic();
        removed = subscribed_.erase(found->value_handle) > 0;
        exchange.handle = found->value_handle;
    }
    if (removed) report(exchange);
    return {};
}

Result<std::vector<std::uint8_t>> SimPeripheral::read_descriptor(const central::Descriptor& descriptor) {
    if (auto error = faults_.enter(Call::ReadDescriptor)) return failure(*error);
    Exchange exchange{ExchangeKind::descriptor_read, descriptor.handle, {}, std::nullopt};
    {
        std::lock_guard lock(mutex_);
        const Characteristic* holder = holder_of_locked(descriptor.handle);
        if (!holder) return central::fail(ErrorKind::not_found, std::string(errors::kNoSuchDescriptor));
        if (!connected_) return not_connected();
        // 0x2902 is the Client Characteristic Configuration descriptor. Its value is worked out
        // from subscribed_ rather than stored: 01 00 for notifications, 02 00 for indications, 00
        // 00 when not subscribed. Where a characteristic has both properties, notify wins.
        if (descriptor.uuid == Uuid::from_u16(0x2902)) {
            const bool notify = holder->properties & central::property::kNotify;
            exchange.value = {0x00, 0x00};
            if (subscribed_.contains(holder->value_handle))
                exchange.value[0] = static_cast<std::uint8_t>(notify ? 0x01 : 0x02);
        } else {
            // Other descriptors share values_ with the characteristics, keyed by their own handle;
            // one without a stored value reads as empty.
            exchange.value = values_[descriptor.handle];
        }
    }
    report(exchange);
    return std::move(exchange.value);
}

std::optional<std::uint16_t> SimPeripheral::mtu() {
    std::lock_guard lock(mutex_);
    return connected_ ? mtu_ : std::nullopt;
}

// The stream is tied to the peripheral, not to a characteristic or a link, so it can be opened
// before connecting or subscribing.
Result<std::unique_ptr<central::NotificationStream>> SimPeripheral::notifications() {
    if (auto error = faults_.enter(Call::Notifications)) return failure(*error);
    return fanout_->open();
}

// Publishes whatever the state of link and subscription, even for a UUID the peripheral lacks,
// which goes out with handle 0. notify_subscribers is the variant that checks.
void SimPeripheral::notify(const Uuid& characteristic, std::vector<std::uint8_t> value) {
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_by_uuid_locked(characteristic);
    central::Notification notification{characteristic, found ? found->value_handle : std::uint16_t{0},
                                       std::move(value)};
    fanout_->publish(std::span(&notification, 1));
}

// Reaches the first characteristic with this UUID; a later one that shares it needs
// notify_subscribers_at and its handle. A result of false means nothing was published.
bool SimPeripheral::notify_subscribers(const Uuid& characteristic, std::vector<std::uint8_t> value) {
    const auto handle = value_handle(characteristic);
    return handle && notify_subscribers_at(*handle, std::move(value));
}

bool SimPeripheral::notify_subscribers_at(std::uint16_t value_handle, std::vector<std::uint8_t> value) {
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_locked(value_handle);
    if (!notifying_locked(found)) return false;
    central::Notification notification{found->uuid, value_handle, std::move(value)};
    fanout_->publish(std::span(&notification, 1));
    return true;
}

// Publishes the values numbered from first up to, but not including, end as one batch and returns
// how many went out, which is the whole range or 0. first must not exceed end, since the unsigned
// difference would wrap. source runs under mutex_, so it must not call methods of this peripheral
// that lock it.
std::uint64_t SimPeripheral::notify_if_subscribed(std::uint16_t value_handle, const NotifierSource& source,
                                                  std::uint64_t first, std::uint64_t end) {
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_locked(value_handle);
    if (!notifying_locked(found)) return 0;
    std::vector<central::Notification> notifications;
    notifications.reserve(end - first);
    for (std::uint64_t n = first; n < end; ++n)
        notifications.push_back({found->uuid, value_handle, source(n)});
    fanout_->publish(notifications);
    return end - first;
}

// Takes null as a no, so callers can pass on the result of a lookup unchecked.
bool SimPeripheral::notifying_locked(const Characteristic* characteristic) const {
    return characteristic && connected_ && subscribed_.contains(characteristic->value_handle);
}

void SimPeripheral::end_notifications() {
    std::lock_guard lock(mutex_);
    fanout_->end();
}

// nullopt ends the advertising: properties() then gives nullopt and advertise() does nothing,
// while sightings already logged are kept.
void SimPeripheral::set_advertisement(std::optional<Advertisement> advertisement) {
    std::lock_guard lock(mutex_);
    advertisement_ = std::move(advertisement);
    if (advertisement_ && advertisement_->rssi) {
        rssi_now_ = *advertisement_->rssi;
        sightings_->heard(central::WallClock::now(), rssi_now_);
    }
}

// The value becomes both the current reading and the centre of later drift. It is logged directly,
// not through hear_locked, so a repeated value still counts as a sighting.
void SimPeripheral::advertise(std::int16_t rssi) {
    std::lock_guard lock(mutex_);
    if (!advertisement_) return;
    advertisement_->rssi = rssi;
    rssi_now_ = rssi;
    sightings_->heard(central::WallClock::now(), rssi);
}

// Sets just the flag: subscriptions stay, no exchange is reported, and the link watcher runs even
// if the state did not change.
void SimPeripheral::set_connected(bool connected) {
    std::function<void()> watcher;
    {
        std::lock_guard lock(mutex_);
        connected_ = connected;
        watcher = link_watcher_;
    }
    if (watcher) watcher();
}

// Ends the link from the peripheral's side. Unlike disconnect() it passes no fault plan, and it
// tells the link watcher before it reports the exchange. When already disconnected it does
// nothing.
void SimPeripheral::drop_link() {
    std::function<void()> watcher;
    {
        std::lock_guard lock(mutex_);
        if (!connected_) return;
        connected_ = false;
        subscribed_.clear();
        watcher = link_watcher_;
    }
    if (watcher) watcher();
    report(Exchange{ExchangeKind::disconnected, 0, {}, std::nullopt});
}

void SimPeripheral::watch_exchanges(std::function<void(const Exchange&)> watcher) {
    std::lock_guard lock(mutex_);
    exchange_watcher_ = std::move(watcher);
}

// Must be called without mutex_, which it takes to copy the watcher. The copy runs unlocked, so a
// watcher may use this peripheral, and a report under way can still reach a watcher that has just
// been replaced.
void SimPeripheral::report(const Exchange& exchange) {
    std::function<void(const Exchange&)> watcher;
    {
        std::lock_guard lock(mutex_);
        watcher = exchange_watcher_;
    }
    if (watcher) watcher(exchange);
}

void SimPeripheral::watch_link(std::function<void()> watcher) {
    std::lock_guard lock(mutex_);
    link_watcher_ = std::move(watcher);
}

std::optional<std::uint16_t> SimPeripheral::value_handle(const Uuid& characteristic) const {
    std::lock_guard lock(mutex_);
    const Characteristic* found = find_by_uuid_locked(characteristic);
    if (!found) return std::nullopt;
    return found->value_handle;
}

std::optional<std::vector<std::uint8_t>> SimPeripheral::value(const Uuid& characteristic) const {
    const auto handle = value_handle(characteristic);
    if (!handle) return std::nullopt;
    return value_at(*handle);
}

// nullopt means there is no such characteristic; an empty vector means it exists but holds no
// bytes. Unlike read(), it needs no link or pairing and adds no entry to values_.
std::optional<std::vector<std::uint8_t>> SimPeripheral::value_at(std::uint16_t value_handle) const {
    std::lock_guard lock(mutex_);
    if (!find_locked(value_handle)) return std::nullopt;
    auto it = values_.find(value_handle);
    return it == values_.end() ? std::vector<std::uint8_t>{} : it->second;
}

std::vector<WriteRecord> SimPeripheral::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

bool SimPeripheral::subscribed(const Uuid& characteristic) const {
    const auto handle = value_handle(characteristic);
    return handle && subscribed_at(*handle);
}

// Looks at the set alone; notifying_locked also asks for a link.
bool SimPeripheral::subscribed_at(std::uint16_t value_handle) const {
    std::lock_guard lock(mutex_);
    return subscribed_.contains(value_handle);
}

std::size_t SimPeripheral::open_streams() const {
    return fanout_->open_streams();
}

std::size_t SimPeripheral::delivered() const {
    return fanout_->delivered();
}

// The UUIDs are not checked against services_ here; write looks tx up when it echoes and sends
// nothing if it is not found.
void SimPeripheral::echo(const Uuid& rx, const Uuid& tx) {
    std::lock_guard lock(mutex_);
    echoes_.emplace_back(rx, tx);
}

// source makes the bytes for value number n. A limit of 0 means no end; otherwise it counts values
// published, so those that fall due while nobody is subscribed do not use it up.
void SimPeripheral::start_notifier(std::uint16_t value_handle, std::chrono::microseconds period,
                                   NotifierSource source, std::uint64_t limit) {
    // Only the ticker's thread calls `due`.
    auto due = [this, value_handle, source = std::move(source), limit, sent = std::uint64_t{0}](
                   std::uint64_t first, std::uint64_t end) mutable {
        // With limit 10, sent 8 and a range of 20 to 25, end becomes min(25, 20 + 2) = 22, so
        // values 20 and 21 go out. Once sent reaches limit, end falls to first and the next line
        // publishes nothing.
        if (limit > 0) end = std::min(end, first + (limit - sent));
        if (end > first) sent += notify_if_subscribed(value_handle, source, first, end);
    };
    // Without a period, what goes out is what the fullest stream has room for.
    auto room = [this]() -> std::uint64_t {
        const auto backlog = fanout_->backlog();
        // Compared first, because the unsigned result would wrap to a huge number if backlog were
        // above kFloodBacklog.
        return backlog >= kFloodBacklog ? 0 : kFloodBacklog - backlog;
    };
    auto ticker = std::make_unique<Ticker>(period, std::move(due), std::move(room));
    // The ticker is destroyed (and its thread joined) before the rest of this peripheral.
    std::lock_guard lock(mutex_);
    tickers_.push_back(std::move(ticker));
}

// The pointer leads into services_ and is meant for use while mutex_ is held. Descriptor handles
// are not matched here; holder_of_locked looks those up.
const Characteristic* SimPeripheral::find_locked(std::uint16_t value_handle) const {
    for (const auto& service : services_) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.value_handle == value_handle) return &characteristic;
        }
    }
    return nullptr;
}

const Characteristic* SimPeripheral::holder_of_locked(std::uint16_t descriptor_handle) const {
    for (const auto& service : services_) {
        for (const auto& characteristic : service.characteristics) {
            for (const auto& descriptor : characteristic.descriptors) {
                if (descriptor.handle == descriptor_handle) return &characteristic;
            }
        }
    }
    return nullptr;
}

// services_ is in handle order, so the first match is the first instance.
const Characteristic* SimPeripheral::find_by_uuid_locked(const Uuid& uuid) const {
    for (const auto& service : services_) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.uuid == uuid) return &characteristic;
        }
    }
    return nullptr;
}

// nullopt lets the access go ahead: there is no pairing plan, the plan does not require pairing,
// or pairing is done. read, write and subscribe ask this last, after their other checks.
std::optional<Error> SimPeripheral::unpaired_locked() const {
    if (!pairing_plan_ || !pairing_plan_->required || pairing_state_.paired) return std::nullopt;
    return Error{ErrorKind::authentication, std::string(errors::kPermissionDenied)};
}

Result<central::PairingState> SimPeripheral::pairing_state() {
    if (auto error = faults_.enter(Call::PairingState)) return failure(*error);
    std::lock_guard lock(mutex_);
    return pairing_state_;
}

Result<void> SimPeripheral::set_trusted(bool trusted) {
    std::lock_guard lock(mutex_);
    pairing_state_.trusted = trusted;
    return {};
}

// An already paired peripheral succeeds without asking the agent, and one without a plan pairs at
// once. A refused or wrong answer returns before pairing_state_ is touched. mutex_ is not held
// while the agent is asked, so a slow answer does not block other calls.
Result<void> SimPeripheral::pair(central::PairingAgent& agent) {
    if (auto error = faults_.enter(Call::Pair)) return failure(*error);
    {
        std::lock_guard lock(mutex_);
        if (pairing_state_.paired) return {};
    }
    if (pairing_plan_) {
        const auto& plan = *pairing_plan_;
        // to_string adds no leading zeros: passkey 42 gives the PIN code "42".
        const auto digits = std::to_string(plan.passkey);
        central::PairingRequest request{plan.prompt, std::nullopt, {}};
        using central::PairingPrompt;
        if (plan.prompt == PairingPrompt::DisplayPasskey || plan.prompt == PairingPrompt::Confirm) {
            request.passkey = plan.passkey;
        }
        if (plan.prompt == PairingPrompt::DisplayPinCode) request.pin_code = digits;
        // These two prompts present a code and wait for no answer; pairing then completes below.
        if (plan.prompt == PairingPrompt::DisplayPasskey || plan.prompt == PairingPrompt::DisplayPinCode) {
            agent.show(request);
        } else {
            // The simulated peripheral waits as long as the agent does; the agent withdraws its own
            // questions.
            auto answer = agent.ask(request, std::stop_token());
            if (!answer) return central::fail(ErrorKind::authentication, "Authentication Rejected");
            const bool typed = plan.prompt != PairingPrompt::Confirm;
            // A PIN code is compared as text, a passkey as a number: for 42, the answer "000042"
            // matches as a passkey but not as a PIN code. The length and digit checks must stay
            // ahead of stoul, which throws on text without a number and on overflow; this is
            // evaluated for Confirm answers too.
            const bool matches =
                plan.prompt == PairingPrompt::EnterPinCode
                    ? *answer == digits
                    : !answer->empty() && answer->size() <= 6 &&
                          std::ranges::all_of(*answer, [](char c) { return c >= '0' && c <= '9'; }) &&
                          std::stoul(*answer) == plan.passkey;
            // For Confirm, whatever text comes back counts as consent; a missing answer is what
            // refuses.
            if (typed && !matches) return central::fail(ErrorKind::authentication, "Authentication Failed");
        }
    }
    std::lock_guard lock(mutex_);
    pairing_state_.paired = true;
    pairing_state_.bonded = true;
    return {};
}

// Clears the trusted flag along with the pairing, and drops link and subscriptions. No exchange is
// reported and the link watcher is not called; the forget watcher is told instead, once mutex_ is
// released.
Result<void> SimPeripheral::forget() {
    if (auto error = faults_.enter(Call::Forget)) return failure(*error);
    std::function<void()> watcher;
    {
        std::lock_guard lock(mutex_);
        pairing_state_ = {};
        connected_ = false;
        subscribed_.clear();
        watcher = forget_watcher_;
    }
    if (watcher) watcher();
    return {};
}

void SimPeripheral::watch_forget(std::function<void()> watcher) {
    std::lock_guard lock(mutex_);
    forget_watcher_ = std::move(watcher);
}

}  // namespace gattlink::sim
