/*
 * Simulates a Bluetooth central in memory: adapters that scan and switch power, one peripheral
 * registry they share, and controls that take the service, the bus or adapters away. An adapter
 * operation that can fail asks the fault journal first (info() skips it), then whether the adapter
 * was removed, and only then looks at its own state. Changes to power, reach and the set of
 * adapters are made under a mutex and then bump one shared counter, which wait_for_change waits
 * on. Peripherals report link changes and being forgotten through callbacks installed in
 * SimCentral::add.
 */
#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "change_counter.hpp"
#include "gattlink/sim/central.hpp"

namespace gattlink::sim {

void PeripheralRegistry::add(std::shared_ptr<SimPeripheral> peripheral) {
    std::lock_guard lock(mutex_);
    peripherals_.push_back(std::move(peripheral));
}

std::vector<std::shared_ptr<SimPeripheral>> PeripheralRegistry::remove(std::span<const std::string> ids) {
    // The views point into the caller's ids, which stay alive for the whole call, so no id is
    // copied.
    const std::unordered_set<std::string_view> leaving(ids.begin(), ids.end());
    std::vector<std::shared_ptr<SimPeripheral>> removed;
    std::lock_guard lock(mutex_);
    std::erase_if(peripherals_, [&](const auto& peripheral) {
        if (!leaving.contains(peripheral->id())) return false;
        // Handed back to the caller so that it can drop links after the registry lock is released.
        removed.push_back(peripheral);
        return true;
    });
    return removed;
}

// Moves the peripheral aside instead of destroying it: it leaves the listing now and returns at
// the next scan that starts, through mark_scanned.
void PeripheralRegistry::forget(std::string_view id) {
    std::lock_guard lock(mutex_);
    std::erase_if(peripherals_, [&](const auto& peripheral) {
        if (peripheral->id() != id) return false;
        forgotten_.push_back(peripheral);
        return true;
    });
}

std::vector<std::shared_ptr<SimPeripheral>> PeripheralRegistry::all() const {
    std::lock_guard lock(mutex_);
    return peripherals_;
}

void PeripheralRegistry::set_listing_reversed(bool reversed) {
    std::lock_guard lock(mutex_);
    reversed_ = reversed;
}

void PeripheralRegistry::set_require_scan(bool required) {
    std::lock_guard lock(mutex_);
    require_scan_ = required;
}

// Meets the scan requirement for every adapter at once, because they share this registry.
// Forgotten peripherals come back at the end of the list, not at their old places.
void PeripheralRegistry::mark_scanned() {
    std::lock_guard lock(mutex_);
    scanned_ = true;
    peripherals_.insert(peripherals_.end(), forgotten_.begin(), forgotten_.end());
    forgotten_.clear();
}

std::vector<std::shared_ptr<central::Peripheral>> PeripheralRegistry::listed() const {
    std::lock_guard lock(mutex_);
    // A scan that is still owed shows as an empty list, not as an error.
    if (require_scan_ && !scanned_) return {};
    std::vector<std::shared_ptr<central::Peripheral>> listed(peripherals_.begin(), peripherals_.end());
    // Reverses only the copy, so the stored order stays as added and the switch can be turned
    // back.
    if (reversed_) std::reverse(listed.begin(), listed.end());
    return listed;
}

namespace {

// How often a watcher looks again while the simulated bus is missing, and otherwise, as the BlueZ
// central does.
constexpr std::chrono::milliseconds kUnreachablePeriod{1000};
constexpr std::chrono::milliseconds kReachablePeriod{30000};

}  // namespace

SimAdapter::SimAdapter(central::AdapterInfo info, std::shared_ptr<PeripheralRegistry> registry,
                       std::shared_ptr<CallJournal> journal, std::shared_ptr<central::ChangeCounter> changes)
    : registry_(std::move(registry)),
      changes_(std::move(changes)),
      faults_(std::move(journal), ""),
      info_(std::move(info)) {}

// Takes and releases mutex_ itself, so callers run it before they take the lock for their own
// work.
std::optional<Error> SimAdapter::gone() const {
    std::lock_guard lock(mutex_);
    if (!removed_) return std::nullopt;
    return Error{ErrorKind::not_found, std::string(central::errors::kDeviceNotFound)};
}

// Callers may still hold the adapter after it is unplugged; the object stays valid, and its
// operations answer not_found from here on.
void SimAdapter::mark_removed() {
    {
        std::lock_guard lock(mutex_);
        removed_ = true;
    }
    changes_->bump();
}

// A refused scan leaves the running state and the last filter as they were. The services are only
// recorded for last_filter(); the registry's listing is not narrowed by them.
central::Result<void> SimAdapter::start_scan(std::span<const Uuid> services) {
    if (auto error = faults_.enter(Call::StartScan)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    {
        std::lock_guard lock(mutex_);
        if (!info_.powered) return central::fail(ErrorKind::not_ready, "Resource Not Ready");
        scanning_ = true;
        last_filter_.assign(services.begin(), services.end());
    }
    // Reached only once the scan has started, so a failed attempt neither meets the scan
    // requirement nor brings forgotten peripherals back. The adapter's lock is already released,
    // so the two locks are not nested.
    registry_->mark_scanned();
    return {};
}

// Succeeds without a running scan too, and keeps the last filter.
central::Result<void> SimAdapter::stop_scan() {
    if (auto error = faults_.enter(Call::StopScan)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    scanning_ = false;
    return {};
}

// Needs neither power nor a running scan on this adapter; whether a scan is required first is the
// registry's decision.
central::Result<std::vector<std::shared_ptr<central::Peripheral>>> SimAdapter::peripherals() {
    if (auto error = faults_.enter(Call::Peripherals)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    return registry_->listed();
}

central::Result<central::AdapterInfo> SimAdapter::info() {
    if (auto error = gone()) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    return info_;
}

central::Result<void> SimAdapter::set_powered(bool powered) {
    if (auto error = faults_.enter(Call::SetPowered)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    {
        std::lock_guard lock(mutex_);
        // A block refuses only switching on. While blocked, set_powered(true) fails and
        // set_powered(false) succeeds.
        if (powered && info_.blocked) return central::fail(ErrorKind::not_ready, "Blocked through rfkill");
        // Asking for the present state succeeds without a bump, so watchers are not woken for
        // nothing.
        if (info_.powered == powered) return {};
        info_.powered = powered;
        // Losing power ends the scan, and switching on again does not resume it.
        if (!powered) scanning_ = false;
    }
    changes_->bump();
    return {};
}

// Blocking also cuts the power and ends the scan. Unblocking lifts only the block: the adapter
// stays off until set_powered(true).
void SimAdapter::set_blocked(bool blocked) {
    {
        std::lock_guard lock(mutex_);
        info_.blocked = blocked;
        if (blocked) {
            info_.powered = false;
            scanning_ = false;
        }
    }
    changes_->bump();
}

bool SimAdapter::scanning() const {
    std::lock_guard lock(mutex_);
    return scanning_;
}

std::vector<Uuid> SimAdapter::last_filter() const {
    std::lock_guard lock(mutex_);
    return last_filter_;
}

// The fault hook is built from journal_, so journal_ must be declared before faults_ in the class.
// A new central starts with one powered, unblocked adapter.
SimCentral::SimCentral()
    : journal_(std::make_shared<CallJournal>()),
      registry_(std::make_shared<PeripheralRegistry>()),
      changes_(std::make_shared<central::ChangeCounter>()),
      faults_(journal_, "") {
    add_adapter("hci0");
}

SimCentral::~SimCentral() = default;

// The reach is checked on each call and the adapters are kept meanwhile, so they are listed again
// as soon as the reach is restored.
central::Result<std::vector<std::shared_ptr<central::Adapter>>> SimCentral::adapters() {
    if (auto error = faults_.enter(Call::Adapters)) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    if (reach_ == Reach::service_stopped)
        return central::fail(ErrorKind::service_unavailable,
                             "The Bluetooth service (org.bluez) is not running");
    if (reach_ == Reach::bus_missing)
        return central::fail(ErrorKind::bus_lost, "Cannot use the system bus: No such file or directory");
    return std::vector<std::shared_ptr<central::Adapter>>(adapters_.begin(), adapters_.end());
}

// The reach is read once, at the start, and chooses the longest wait: 1 second unless fully
// reachable, else 30. The lock is released before waiting because set_reach needs it before it can
// bump the counter.
std::uint64_t SimCentral::wait_for_change(std::uint64_t seen, std::stop_token stop) {
    bool reachable = false;
    {
        std::lock_guard lock(mutex_);
        reachable = reach_ == Reach::reachable;
    }
    // Without a bus the BlueZ central hears nothing and looks again now and then; so does this one.
    if (!reachable) return changes_->wait_past(seen, stop, kUnreachablePeriod);
    return changes_->wait_past(seen, stop, kReachablePeriod);
}

void SimCentral::set_reach(Reach reach) {
    {
        std::lock_guard lock(mutex_);
        reach_ = reach;
    }
    changes_->bump();
}

// The index follows the order by name, not the order of adding; past the end the answer is null.
std::shared_ptr<SimAdapter> SimCentral::adapter(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < adapters_.size() ? adapters_[index] : nullptr;
}

std::shared_ptr<SimAdapter> SimCentral::add_adapter(std::string name, std::string alias,
                                                    std::string address) {
    if (alias.empty()) alias = "Simulated " + name;
    // The last character of the name ends the address, so hci1 gets a final 01. The check for an
    // empty name keeps size() - 1 from wrapping around. Both defaults must be made before the name
    // is moved below.
    if (address.empty()) address = "5A:00:00:00:00:0" + name.substr(name.empty() ? 0 : name.size() - 1);
    auto adapter = std::make_shared<SimAdapter>(
        central::AdapterInfo{std::move(name), std::move(alias), std::move(address), true, false}, registry_,
        journal_, changes_);
    {
        std::lock_guard lock(mutex_);
        // Listed by name, as BlueZ lists hci0 before hci1.
        const auto place = std::ranges::upper_bound(adapters_, adapter->name(), {}, &SimAdapter::name);
        // Names compare as text, so hci10 goes before hci2; an equal name goes after those already
        // there.
        adapters_.insert(place, adapter);
    }
    changes_->bump();
    return adapter;
}

// Only empties the list. Adapters that callers still hold are not marked removed and keep
// answering, unlike after unplug_adapters.
void SimCentral::remove_adapters() {
    {
        std::lock_guard lock(mutex_);
        adapters_.clear();
    }
    changes_->bump();
}

void SimCentral::unplug_adapters() {
    std::vector<std::shared_ptr<SimAdapter>> removed;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock and marked after it, so no adapter's lock is taken while the
        // central's is held.
        removed.swap(adapters_);
    }
    for (const auto& adapter : removed) adapter->mark_removed();
    changes_->bump();
}

void SimCentral::unplug_adapter(std::string_view name) {
    std::shared_ptr<SimAdapter> removed;
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::ranges::find_if(adapters_, [&](const auto& adapter) { return adapter->name() == name; });
        if (found == adapters_.end()) return;
        // Keeps the adapter alive past the erase, which invalidates the iterator. The bump comes
        // from mark_removed; an unknown name changes nothing and bumps nothing.
        removed = *found;
        adapters_.erase(found);
    }
    removed->mark_removed();
}

std::shared_ptr<SimPeripheral> SimCentral::add(const PeripheralBuilder& builder) {
    auto peripheral = builder.build(journal_);
    peripheral->watch_link([changes = changes_] { changes->bump(); });
    // The registry owns the peripheral, so a callback owning the registry would close a cycle and
    // neither would be freed. Hence the weak pointer, and the id in place of the peripheral
    // itself.
    peripheral->watch_forget(
        [registry = std::weak_ptr(registry_), changes = changes_, id = peripheral->id()] {
            if (auto held = registry.lock()) held->forget(id);
            changes->bump();
        });
    // Added last, so the callbacks are in place before an adapter can list the peripheral.
    registry_->add(peripheral);
    return peripheral;
}

// Holds an object of whatever type for the central's sake; the shared pointer remembers how to
// destroy it.
void SimCentral::keep_alive(std::shared_ptr<void> companion) {
    std::lock_guard lock(mutex_);
    companions_.push_back(std::move(companion));
}

void SimCentral::remove(std::string_view id) {
    const std::string ids[] = {std::string(id)};
    remove(ids);
}

void SimCentral::remove(std::span<const std::string> ids) {
    // The links drop after the registry has let go of its lock, and ids it did not list are passed
    // over.
    for (const auto& peripheral : registry_->remove(ids)) peripheral->drop_link();
}

}  // namespace gattlink::sim
