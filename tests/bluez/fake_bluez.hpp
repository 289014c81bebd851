// A private system bus with python-dbusmock's bluez5 template and our GATT fixture on it, for tests
// and benchmarks of the BlueZ central. The constructor points DBUS_SYSTEM_BUS_ADDRESS at the bus;
// the destructor stops the mock and the bus.
#pragma once

#include <sdbus-c++/sdbus-c++.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bluez_test {

struct GattCharacteristicSpec {
    std::uint16_t handle;
    std::string uuid;
    std::vector<std::string> flags;
    std::vector<std::uint8_t> value;
    bool acquire_notify = false;
};

class FakeBluez {
  public:
    FakeBluez();
    ~FakeBluez();
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

    const std::string& address() const { return address_; }
    // The bus daemon's process, for a test that ends the bus itself.
    pid_t bus_pid() const { return bus_pid_; }

    // bluetoothd leaving the bus and coming back (with an empty object tree).
    void stop_bluetoothd();
    void start_bluetoothd();

    // An adapter of bluez5's, with discovery sessions and injectable errors.
    std::string add_adapter(const std::string& name);
    void remove_adapter(const std::string& name);
    // The filters SetDiscoveryFilter was given on the adapter, in call order.
    std::vector<std::map<std::string, sdbus::Variant>> discovery_filters(const std::string& adapter_path);
    // Sets any property of any object to a value of any D-Bus type and announces it.
    void set_property(const std::string& path, const std::string& interface, const std::string& name,
                      const sdbus::Variant& value);

    // The GATT fixture's controls (org.bluez.GattMock).
    std::string add_device(const std::string& adapter, const std::string& address,
                           std::optional<std::string> name, std::optional<std::int16_t> rssi);
    void add_devices(const std::string& adapter, std::uint32_t count);
    std::string add_service(const std::string& device_path, std::uint16_t handle, const std::string& uuid,
                            bool primary = true);
    std::string add_characteristic(const std::string& service_path, const GattCharacteristicSpec& spec);
    // A readable descriptor; `flags` are exported only when given, as bluetoothd exports none for a
    // remote descriptor. A Client Characteristic Configuration (0x2902) reads the subscription.
    std::string add_descriptor(const std::string& characteristic_path, std::uint16_t handle,
                               const std::string& uuid, const std::vector<std::uint8_t>& value = {},
                               const std::vector<std::string>& flags = {});
    // The ATT MTU the device's characteristics report from its next connection on (23 until set).
    void set_link_mtu(const std::string& device_path, std::uint16_t mtu);
    void hold_resolution(const std::string& device_path, bool hold);
    void set_services_resolved(const std::string& device_path, bool resolved);
    // While held, GATT objects added under the device are exported without InterfacesAdded; released,
    // those signals follow in export order.
    void hold_announcements(const std::string& device_path, bool hold);
    // While silent, Connect sets Connected without signalling it (bluetoothd does so now and then).
    void silence_connected(const std::string& device_path, bool silent);
    void drop_link(const std::string& device_path);
    void remove_le_device(const std::string& device_path);
    // A GATT object goes with everything under it (the peripheral's database changed).
    void remove_gatt_object(const std::string& path);
    // While set, a Connect of the adapter's devices ends its discovery.
    void end_discovery_on_connect(const std::string& adapter_path, bool ends);
    void set_value(const std::string& characteristic_path, const std::vector<std::uint8_t>& value);
    void notify(const std::string& characteristic_path, const std::vector<std::vector<std::uint8_t>>& values);
    void notify_counter(const std::string& characteristic_path, std::uint16_t start, std::uint32_t count);
    void invalidate(const std::string& device_path, const std::vector<std::string>& names);
    // The next call of `method` on `path` fails with the D-Bus error `name` and `message`.
    void inject_error(const std::string& path, const std::string& method, const std::string& name,
                      const std::string& message);
    // Replaces a method of any object with python code (dbusmock's AddMethod).
    void override_method(const std::string& path, const std::string& interface, const std::string& method,
                         const std::string& in_signature, const std::string& out_signature,
                         const std::string& code);
    struct Write {
        std::vector<std::uint8_t> value;
        std::string type;
    };
    std::vector<Write> writes(const std::string& characteristic_path);
    // Names of the methods called on `path` so far (dbusmock's call log).
    std::vector<std::string> calls(const std::string& path);
    // What the device's next Pair asks the caller's agent: "none", "display", "confirm", "passkey" or
    // "pin"; `passkey` is the one shown, or the one (or the PIN's digits) expected. "browse" pairs
    // without asking and never replies, as bluetoothd waits to browse a dual-mode device's services.
    void plan_pairing(const std::string& device_path, const std::string& request, std::uint32_t passkey);
    // bluetoothd gives up the device's pending pairing: Cancel to the agents, Pair fails.
    void withdraw_pairing(const std::string& device_path);
    // The registered agents: bus name -> object path.
    std::map<std::string, std::string> agents();
    // Returns once the mock has handled everything sent before.
    void ping();

  private:
    void start_bus();
    void wait_for_bluez();
    std::unique_ptr<sdbus::IProxy> proxy(const std::string& path);

    std::filesystem::path dir_;
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t mock_pid_ = -1;
    std::unique_ptr<sdbus::IConnection> control_;
};

}  // namespace bluez_test
