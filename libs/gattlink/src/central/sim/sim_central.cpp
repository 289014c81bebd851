#include <algorithm>

#include "gattlink/address.hpp"
#include "gattlink/sim/central.hpp"

namespace gattlink::sim {

void PeripheralRegistry::add(std::shared_ptr<SimPeripheral> peripheral) {
    std::lock_guard lock(mutex_);
    peripherals_.push_back(std::move(peripheral));
}

void PeripheralRegistry::remove(std::string_view id) {
    std::lock_guard lock(mutex_);
    std::erase_if(peripherals_, [&](const auto& peripheral) { return peripheral->id() == id; });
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

void PeripheralRegistry::mark_scanned() {
    std::lock_guard lock(mutex_);
    scanned_ = true;
}

std::vector<std::shared_ptr<central::Peripheral>> PeripheralRegistry::listed() const {
    std::lock_guard lock(mutex_);
    if (require_scan_ && !scanned_) return {};
    std::vector<std::shared_ptr<central::Peripheral>> listed(peripherals_.begin(), peripherals_.end());
    if (reversed_) std::reverse(listed.begin(), listed.end());
    return listed;
}

SimAdapter::SimAdapter(std::string name, std::shared_ptr<PeripheralRegistry> registry,
                       std::shared_ptr<CallJournal> journal, std::string address)
    : name_(std::move(name)),
      address_(std::move(address)),
      registry_(std::move(registry)),
      faults_(std::move(journal), "") {}

central::Result<central::AdapterInfo> SimAdapter::info() {
    if (auto error = gone()) return std::unexpected(*error);
    return central::AdapterInfo{name_, address_, true};
}

std::optional<Error> SimAdapter::gone() const {
    std::lock_guard lock(mutex_);
    if (!removed_) return std::nullopt;
    return Error{ErrorKind::not_found, std::string(central::errors::kDeviceNotFound)};
}

void SimAdapter::mark_removed() {
    std::lock_guard lock(mutex_);
    removed_ = true;
}

central::Result<void> SimAdapter::start_scan(std::span<const Uuid> services) {
    if (auto error = faults_.enter(Call::StartScan)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    {
        std::lock_guard lock(mutex_);
        scanning_ = true;
        last_filter_.assign(services.begin(), services.end());
    }
    registry_->mark_scanned();
    return {};
}

central::Result<void> SimAdapter::stop_scan() {
    if (auto error = faults_.enter(Call::StopScan)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    scanning_ = false;
    return {};
}

central::Result<std::vector<std::shared_ptr<central::Peripheral>>> SimAdapter::peripherals() {
    if (auto error = faults_.enter(Call::Peripherals)) return std::unexpected(*error);
    if (auto error = gone()) return std::unexpected(*error);
    return registry_->listed();
}

bool SimAdapter::scanning() const {
    std::lock_guard lock(mutex_);
    return scanning_;
}

std::vector<Uuid> SimAdapter::last_filter() const {
    std::lock_guard lock(mutex_);
    return last_filter_;
}

SimCentral::SimCentral()
    : journal_(std::make_shared<CallJournal>()),
      registry_(std::make_shared<PeripheralRegistry>()),
      faults_(journal_, "") {
    add_adapter("hci0");
}

central::Result<std::vector<std::shared_ptr<central::Adapter>>> SimCentral::adapters() {
    if (auto error = faults_.enter(Call::Adapters)) return std::unexpected(*error);
    std::lock_guard lock(mutex_);
    return std::vector<std::shared_ptr<central::Adapter>>(adapters_.begin(), adapters_.end());
}

std::shared_ptr<SimAdapter> SimCentral::adapter(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < adapters_.size() ? adapters_[index] : nullptr;
}

std::shared_ptr<SimAdapter> SimCentral::add_adapter(std::string name) {
    std::lock_guard lock(mutex_);
    const Address address{0x5A, 0, 0, 0, 0, static_cast<std::uint8_t>(adapters_added_++)};
    auto adapter =
        std::make_shared<SimAdapter>(std::move(name), registry_, journal_, format_address(address));
    adapters_.push_back(adapter);
    return adapter;
}

void SimCentral::remove_adapters() {
    std::lock_guard lock(mutex_);
    adapters_.clear();
}

void SimCentral::unplug_adapters() {
    std::vector<std::shared_ptr<SimAdapter>> removed;
    {
        std::lock_guard lock(mutex_);
        removed.swap(adapters_);
    }
    for (const auto& adapter : removed) adapter->mark_removed();
}

std::shared_ptr<SimPeripheral> SimCentral::add(const PeripheralBuilder& builder) {
    auto peripheral = builder.build(journal_);
    registry_->add(peripheral);
    return peripheral;
}

void SimCentral::keep_alive(std::shared_ptr<void> companion) {
    std::lock_guard lock(mutex_);
    companions_.push_back(std::move(companion));
}

void SimCentral::remove(std::string_view id) {
    registry_->remove(id);
}

}  // namespace gattlink::sim
