// The BlueZ central's world: a fake bluetoothd on a private bus with one adapter, hci0.
#pragma once

#include <map>
#include <utility>

#include "fake_bluez.hpp"
#include "world.hpp"

namespace central_contract {

class BluezWorld final : public World {
  public:
    BluezWorld();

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
    // Sets what the device at `device` (an object path) advertises, as bluetoothd announces it.
    void advertise(const std::string& device, const gattlink::central::AdvertisingData& advertised);
    const std::string& characteristic_path(const std::string& address, const Uuid& characteristic) const;
    const std::string& value_path(const std::string& address, std::uint16_t value_handle) const;
    std::vector<ReceivedWrite> writes_of(const std::string& path);

    // Declared first: it points DBUS_SYSTEM_BUS_ADDRESS at the private bus before anything connects.
    bluez_test::FakeBluez bus_;
    std::shared_ptr<gattlink::central::Central> central_;
    std::map<std::string, std::string> device_paths_;                           // by address
    std::map<std::pair<std::string, Uuid>, std::string> characteristic_paths_;  // the first with the UUID
    std::map<std::pair<std::string, std::uint16_t>, std::string> value_paths_;  // by value handle
    // The first descriptor of each characteristic that has one.
    std::map<std::pair<std::string, Uuid>, std::string> descriptor_paths_;
};

}  // namespace central_contract
