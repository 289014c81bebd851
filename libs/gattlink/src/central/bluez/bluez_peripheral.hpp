// A Device1 object as a central::Peripheral. Listing calls answer from the object mirror.
#pragma once

#include <memory>
#include <string>

#include "bus_session.hpp"
#include "gattlink/central.hpp"

namespace gattlink::bluez {

// Represents one bluetoothd device by its object path and address, over a bus session shared with
// other holders. Nothing about the device's state is kept in the fields: the object mirror, the
// notification router and the acquired sockets belong to the session. A session that is lost stays
// lost, with its mirror emptied and its calls refused, so a peripheral built on it cannot recover
// and has to be made again on a new session.
class BluezPeripheral final : public central::Peripheral {
  public:
    BluezPeripheral(std::shared_ptr<BusSession> session, std::string path, std::string address);

    std::string id() const override;
    std::array<std::uint8_t, 6> address() const override;
    // Failure and absence are separate: the error side holds a failure, while an empty optional is
    // a success without a value.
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
    // The span only borrows the caller's bytes, so they must stay valid until the call returns.
    central::Result<void> write(const central::Characteristic& characteristic,
                                std::span<const std::uint8_t> value, central::WriteType type) override;
    central::Result<void> subscribe(const central::Characteristic& characteristic) override;
    central::Result<void> unsubscribe(const central::Characteristic& characteristic) override;
    central::Result<std::unique_ptr<central::NotificationStream>> notifications() override;
    central::Result<std::vector<std::uint8_t>> read_descriptor(
        const central::Descriptor& descriptor) override;
    std::optional<std::uint16_t> mtu() override;
    std::uint64_t services_version() override;
    central::Result<void> refresh_services() override;

    central::Result<central::PairingState> pairing_state() override;
    central::Result<void> pair(central::PairingAgent& agent) override;
    central::Result<void> forget() override;
    central::Result<void> set_trusted(bool trusted) override;

  private:
    central::Result<void> call_connect();
    void await_pending_connect();
    // Reads bluetoothd's tree again unless the mirror holds one read after the services resolved.
    central::Result<void> read_resolved_tree();
    // Removes the device (and bluetoothd's attribute cache of it) and waits until it is heard again.
    central::Result<void> remove_and_hear_again(const std::string& adapter_path);
    // Socket values enter the session's router through attach_socket, signalled ones through
    // on_properties_changed; both are published under the device path.
    central::Result<void> acquire_notify(const central::Characteristic& characteristic);
    central::Result<void> start_notify(const central::Characteristic& characteristic);

    // The last owner must not let go on the event loop thread, because ~BusSession joins that
    // thread.
    std::shared_ptr<BusSession> session_;
    std::string path_;
    std::string address_;
};

}  // namespace gattlink::bluez
