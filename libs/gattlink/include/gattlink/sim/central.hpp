// The simulated central: adapters and virtual peripherals in memory, with fault injection.
//
//   auto central = std::make_shared<sim::SimCentral>();          // one adapter, no peripherals
//   auto device = central->add(sim::PeripheralBuilder("AA:BB:CC:DD:EE:01").name("Thermo"));
//   central->adapter()->faults().fail(sim::Call::StartScan, std::string(central::errors::kPermissionDenied));
//   device->faults().gate(sim::Call::Properties);                 // hold a listing at this device
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/sim/builder.hpp"
#include "gattlink/sim/faults.hpp"
#include "gattlink/sim/peripheral.hpp"

namespace gattlink::sim {

// The peripherals every adapter of one simulated central sees.
class PeripheralRegistry {
  public:
    void add(std::shared_ptr<SimPeripheral> peripheral);
    void remove(std::string_view id);
    std::vector<std::shared_ptr<SimPeripheral>> all() const;
    void set_listing_reversed(bool reversed);
    void set_require_scan(bool required);
    void mark_scanned();
    // What the central lists now: nothing before the first scan when a scan is required.
    std::vector<std::shared_ptr<central::Peripheral>> listed() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimPeripheral>> peripherals_;
    bool reversed_ = false;
    bool require_scan_ = false;
    bool scanned_ = false;
};

class SimAdapter final : public central::Adapter {
  public:
    SimAdapter(std::string name, std::shared_ptr<PeripheralRegistry> registry,
               std::shared_ptr<CallJournal> journal, std::string address = "5A:00:00:00:00:00");

    // Always powered; its address is the central's (SimCentral numbers its adapters).
    central::Result<central::AdapterInfo> info() override;
    central::Result<void> start_scan(std::span<const Uuid> services) override;
    central::Result<void> stop_scan() override;
    central::Result<std::vector<std::shared_ptr<central::Peripheral>>> peripherals() override;

    const std::string& name() const { return name_; }
    // The adapter went away (SimCentral::unplug_adapters): its calls fail with "Device not found",
    // as BlueZ answers for an adapter object that no longer exists.
    void mark_removed();
    FaultPlan& faults() { return faults_; }
    bool scanning() const;
    // The service filter of the last start_scan.
    std::vector<Uuid> last_filter() const;

  private:
    std::optional<Error> gone() const;

    const std::string name_;
    const std::string address_;
    std::shared_ptr<PeripheralRegistry> registry_;
    FaultPlan faults_;
    mutable std::mutex mutex_;
    bool scanning_ = false;
    bool removed_ = false;
    std::vector<Uuid> last_filter_;
};

class SimCentral final : public central::Central {
  public:
    // One adapter named "hci0" (address 5A:00:00:00:00:00; the next ones count up) and no peripherals.
    SimCentral();

    central::Result<std::vector<std::shared_ptr<central::Adapter>>> adapters() override;

    // Faults of the adapter listing (Call::Adapters).
    FaultPlan& faults() { return faults_; }
    // The i-th adapter in listing order.
    std::shared_ptr<SimAdapter> adapter(std::size_t index = 0) const;
    std::shared_ptr<SimAdapter> add_adapter(std::string name);
    // No adapter is listed any more; adapters already handed out keep answering.
    void remove_adapters();
    // Every adapter goes away as unplugged hardware does: none is listed, and those handed out fail
    // their calls with "Device not found".
    void unplug_adapters();

    std::shared_ptr<SimPeripheral> add(const PeripheralBuilder& builder);
    // The peripheral is no longer listed (handles already given out stay usable).
    void remove(std::string_view id);
    std::vector<std::shared_ptr<SimPeripheral>> peripherals() const { return registry_->all(); }
    // Lists the peripherals last-added first.
    void set_listing_reversed(bool reversed) { registry_->set_listing_reversed(reversed); }
    // Peripherals are listed only once a scan has started, as a user expects of a fresh adapter.
    void set_require_scan(bool required) { registry_->set_require_scan(required); }
    // Every call to any simulated object, in arrival order, once recording is on.
    CallJournal& journal() { return *journal_; }
    // Keeps something that runs beside the central (a crowd's ticker) until the central goes; it must
    // not own the central.
    void keep_alive(std::shared_ptr<void> companion);

  private:
    std::shared_ptr<CallJournal> journal_;
    std::shared_ptr<PeripheralRegistry> registry_;
    FaultPlan faults_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimAdapter>> adapters_;
    std::size_t adapters_added_ = 0;
    // Declared last: companions stop before the rest goes away.
    std::vector<std::shared_ptr<void>> companions_;
};

}  // namespace gattlink::sim
