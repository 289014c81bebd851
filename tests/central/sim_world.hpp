// The simulated central's world: peripherals built in memory, faults planned on them.
#pragma once

#include "gattlink/sim.hpp"
#include "world.hpp"

namespace central_contract {

// Implements the contract's world on a simulated central, with no Bluetooth stack behind it. It
// keeps the base class's defaults for everything it does not override: it claims to stage every
// kind of case, lists peripherals by the address in their spec, and starts their handles at
// 0x0001. The methods share one central, created with the world, and those that act on a single
// peripheral reach it through a private lookup.
class SimWorld final : public World {
  public:
    std::shared_ptr<gattlink::central::Central> central() override { return central_; }
    void add(const PeripheralSpec& peripheral) override;
    void drop(const std::string& address) override;
    void advertise(const std::string& address, std::int16_t rssi) override;
    void remove_adapter() override;
    void add_adapter(const std::string& name) override;
    gattlink::central::AdapterInfo adapter_info(const std::string& name) const override;
    void switch_power(bool powered) override;
    void stop_service() override;
    void start_service() override;
    void drop_link(const std::string& address) override;
    void fail_next(const std::string& address, const Uuid& characteristic, Operation operation,
                   const gattlink::central::Error& as_shown) override;
    void notify(const std::string& address, const Uuid& characteristic,
                const std::vector<Bytes>& values) override;
    std::vector<ReceivedWrite> writes(const std::string& address, const Uuid& characteristic) override;
    void notify_at(const std::string& address, std::uint16_t value_handle,
                   const std::vector<Bytes>& values) override;
    std::vector<ReceivedWrite> writes_at(const std::string& address, std::uint16_t value_handle) override;

  private:
    std::shared_ptr<gattlink::sim::SimPeripheral> find(const std::string& address) const;

    // Kept as the concrete type because staging needs calls the Central interface may not offer;
    // central() hands out the same object, so a test can hold it beyond the world's life.
    std::shared_ptr<gattlink::sim::SimCentral> central_ = std::make_shared<gattlink::sim::SimCentral>();
};

}  // namespace central_contract
