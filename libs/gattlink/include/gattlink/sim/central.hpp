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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/sim/builder.hpp"
#include "gattlink/sim/faults.hpp"
#include "gattlink/sim/peripheral.hpp"

namespace gattlink::central {
class ChangeCounter;
}  // namespace gattlink::central

namespace gattlink::sim {

// The peripherals every adapter of one simulated central sees.
class PeripheralRegistry {
  public:
    void add(std::shared_ptr<SimPeripheral> peripheral);
    // The peripherals taken out of the listing: those under any of `ids`, in one pass.
    std::vector<std::shared_ptr<SimPeripheral>> remove(std::span<const std::string> ids);
    // The stack forgot the peripheral: it leaves the listing until it is heard again, at the next scan.
    void forget(std::string_view id);
    std::vector<std::shared_ptr<SimPeripheral>> all() const;
    void set_listing_reversed(bool reversed);
    void set_require_scan(bool required);
    // A scan started: every peripheral advertising is heard, the forgotten ones too.
    void mark_scanned();
    // What the central lists now: nothing before the first scan when a scan is required.
    std::vector<std::shared_ptr<central::Peripheral>> listed() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimPeripheral>> peripherals_;
    std::vector<std::shared_ptr<SimPeripheral>> forgotten_;
    bool reversed_ = false;
    bool require_scan_ = false;
    bool scanned_ = false;
};

class SimAdapter final : public central::Adapter {
  public:
    SimAdapter(central::AdapterInfo info, std::shared_ptr<PeripheralRegistry> registry,
               std::shared_ptr<CallJournal> journal, std::shared_ptr<central::ChangeCounter> changes);

    // Scanning needs the radio on: "Resource Not Ready" (not_ready) otherwise, as bluetoothd answers.
    central::Result<void> start_scan(std::span<const Uuid> services) override;
    central::Result<void> stop_scan() override;
    central::Result<std::vector<std::shared_ptr<central::Peripheral>>> peripherals() override;
    central::Result<central::AdapterInfo> info() override;
    // A blocked radio refuses to turn on with "Blocked through rfkill" (not_ready).
    central::Result<void> set_powered(bool powered) override;

    const std::string& name() const { return info_.id; }
    // A radio kill switch: blocking turns the radio off; unblocking leaves it off.
    void set_blocked(bool blocked);
    // The adapter went away (SimCentral::unplug_adapters): its calls fail with "Device not found",
    // as BlueZ answers for an adapter object that no longer exists.
    void mark_removed();
    FaultPlan& faults() { return faults_; }
    bool scanning() const;
    // The service filter of the last start_scan.
    std::vector<Uuid> last_filter() const;

  private:
    std::optional<Error> gone() const;

    std::shared_ptr<PeripheralRegistry> registry_;
    std::shared_ptr<central::ChangeCounter> changes_;
    FaultPlan faults_;
    mutable std::mutex mutex_;
    central::AdapterInfo info_;
    bool scanning_ = false;
    bool removed_ = false;
    std::vector<Uuid> last_filter_;
};

class SimCentral final : public central::Central {
  public:
    // One powered adapter named "hci0" and no peripherals.
    SimCentral();
    ~SimCentral() override;

    // Fails while the service is stopped or the bus is missing (see set_reachable).
    central::Result<std::vector<std::shared_ptr<central::Adapter>>> adapters() override;
    std::uint64_t wait_for_change(std::uint64_t seen, std::stop_token stop) override;

    // What stands between the application and the adapters, as on a desktop.
    enum class Reach { reachable, service_stopped, bus_missing };
    void set_reach(Reach reach);

    // Faults of the adapter listing (Call::Adapters).
    FaultPlan& faults() { return faults_; }
    // The i-th adapter in listing order (by name).
    std::shared_ptr<SimAdapter> adapter(std::size_t index = 0) const;
    // Adapters are listed by name. Alias and address default to "Simulated {name}" and
    // "5E:00:00:00:00:0" followed by the name's last character ("hci1": 5E:00:00:00:00:01).
    std::shared_ptr<SimAdapter> add_adapter(std::string name, std::string alias = {},
                                            std::string address = {});
    // No adapter is listed any more; adapters already handed out keep answering.
    void remove_adapters();
    // Every adapter goes away as unplugged hardware does: none is listed, and those handed out fail
    // their calls with "Device not found".
    void unplug_adapters();
    // The adapter named `name` goes away as unplugged hardware does; the others stay.
    void unplug_adapter(std::string_view name);

    // The peripheral's link changes (SimPeripheral::set_connected, drop_link) count as the central's changes.
    std::shared_ptr<SimPeripheral> add(const PeripheralBuilder& builder);
    // The peripheral is no longer listed (handles already given out stay usable). A link it had drops
    // with it, as when a device goes out of range.
    void remove(std::string_view id);
    // The same for each of `ids`, in one pass over the listing: a crowd lets hundreds go every second.
    void remove(std::span<const std::string> ids);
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
    std::shared_ptr<central::ChangeCounter> changes_;
    FaultPlan faults_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimAdapter>> adapters_;
    Reach reach_ = Reach::reachable;
    // Declared last: companions stop before the rest goes away.
    std::vector<std::shared_ptr<void>> companions_;
};

}  // namespace gattlink::sim
