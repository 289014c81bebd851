// The BlueZ central's world on the rig: the guest's real bluetoothd and kernel, the central on hci0,
// each peripheral a test GATT application on a controller of its own (hci1, hci2).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "central/world.hpp"
#include "rig_peripheral.hpp"
#include "rig_stack.hpp"

namespace central_contract {

class RigWorld final : public World {
  public:
    RigWorld();
    ~RigWorld() override;

    std::shared_ptr<gattlink::central::Central> central() override { return central_; }
    // btvirt's controllers carry one link each: on a second link of hci0 no ATT request is answered
    // until the ATT timeout, with or without Tessaly.
    bool stages(Staging) const override { return false; }
    std::string id_of(const std::string& address) const override;
    std::vector<Uuid> stack_services() const override;
    std::vector<std::string> reported_flags(const DescriptorSpec&) const override { return {}; }
    std::optional<std::uint16_t> link_mtu(const PeripheralSpec&) const override;
    std::uint16_t first_handle() const override;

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
    struct Placed {
        std::string adapter;  // the peripheral's controller
        std::unique_ptr<realbluez::RigPeripheral> peripheral;
    };
    Placed& placed(const std::string& address);
    // Both sides forget each other, as two devices that never met.
    void part(const Placed& placed);
    // `locator` names the characteristic: {"char": uuid} or {"at": value handle}.
    void notify_where(const std::string& address, nlohmann::json locator, const std::vector<Bytes>& values);
    std::vector<ReceivedWrite> writes_where(const std::string& address, nlohmann::json locator);

    mutable realbluez::RigStack stack_;
    std::string central_address_;
    std::vector<std::string> free_adapters_{"hci1", "hci2"};
    std::map<std::string, Placed> peripherals_;  // by the address the test gave
    std::shared_ptr<gattlink::central::Central> central_;
};

}  // namespace central_contract
