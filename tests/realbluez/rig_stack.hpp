// The guest's bluetoothd as the other programs on a desktop see it: its own D-Bus client, for what a
// test does to the stack from outside the program under test (discovering, forgetting, power).
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace realbluez {

// The controller the program under test uses; the peripherals live on the others.
inline constexpr const char* kCentralAdapter = "hci0";

class RigStack {
  public:
    RigStack();

    // "/org/bluez/hci0/dev_00_AA_01_01_00_01" for ("hci0", "00:AA:01:01:00:01").
    static std::string device_path(const std::string& adapter, const std::string& address);
    std::string adapter_address(const std::string& adapter);
    std::string adapter_alias(const std::string& adapter);
    // Discovers on the adapter (a discovery session of this client's) until the device is listed.
    void discover(const std::string& adapter, const std::string& address);
    // The adapter forgets the device (and its keys and attribute cache); nothing when it knows none.
    void forget(const std::string& adapter, const std::string& address);
    void set_powered(const std::string& adapter, bool powered);
    // A property of the adapter, as bluetoothd answers it now.
    sdbus::Variant adapter_property(const std::string& adapter, const std::string& name);
    // A property of the device, as bluetoothd answers it now.
    std::optional<sdbus::Variant> device_property(const std::string& adapter, const std::string& address,
                                                  const std::string& name);
    // The device's objects with the interface ("org.bluez.GattCharacteristic1", ...) as bluetoothd
    // exports them: each object's path and UUID, in path order.
    std::vector<std::pair<std::string, std::string>> attribute_paths(const std::string& adapter,
                                                                     const std::string& address,
                                                                     const std::string& interface);
    // Reads a characteristic of the connected device through this client: a round trip on its link.
    void read_over_link(const std::string& adapter, const std::string& address, const std::string& uuid);

  private:
    std::unique_ptr<sdbus::IConnection> connection_;
};

}  // namespace realbluez
