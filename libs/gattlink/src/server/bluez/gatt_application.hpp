// One GATT application: the served objects (GattService1, GattCharacteristic1, GattDescriptor1) of some
// of a profile's services under a root path of their own with an ObjectManager, registered with an
// adapter's GattManager1. Their methods take calls from bluetoothd alone and answer from the
// ServedDatabase.
//
// Paths name each attribute by its handle in the profile: ROOT/service0001/char0003/desc0005.
// The Client Characteristic Configuration and the Characteristic Extended Properties are bluetoothd's
// own (it adds them from the flags), so the profile's are not served as descriptors of ours.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gattlink/device_profile.hpp"
#include "served_database.hpp"
#include "server_bus.hpp"

namespace gattlink::bluez {

class GattApplication {
  public:
    // Exports the objects of `services`, each attribute asking bluetoothd for its handle in the profile
    // plus `shift` (so that a database whose handles bluetoothd holds for its own moves as a whole,
    // its order and layout kept); nothing is registered yet.
    GattApplication(ServerBus& bus, ServedDatabase& database, std::string root,
                    const std::vector<const ProfileService*>& services, std::uint16_t shift);
    // Destroys the objects (it does not unregister them).
    ~GattApplication();
    GattApplication(const GattApplication&) = delete;
    GattApplication& operator=(const GattApplication&) = delete;

    // GattManager1.RegisterApplication on the adapter; bluetoothd's refusal is the error.
    central::Result<void> register_with(const std::string& adapter_path);
    central::Result<void> unregister_from(const std::string& adapter_path);

    // Sends the value of the characteristic at `value_handle` to bluetoothd, which notifies or
    // indicates it to the centrals that subscribed; false when this application does not serve it.
    bool notify(std::uint16_t value_handle, const std::vector<std::uint8_t>& value);

  private:
    void export_service(const ProfileService& service);
    void export_characteristic(const std::string& service_path, const ProfileCharacteristic& characteristic);
    void export_descriptor(const std::string& characteristic_path, const ProfileDescriptor& descriptor);
    // The attribute's Handle, ReadValue and WriteValue on `interface`; `properties` tell a write's type where
    // bluetoothd does not.
    void export_value(sdbus::IObject& object, const char* interface, std::uint16_t handle,
                      std::uint8_t properties);
    // Refuses a call that is not bluetoothd's (throws the D-Bus error the caller gets).
    void check_caller(const sdbus::IObject& object) const;

    ServerBus& bus_;
    ServedDatabase& database_;
    const std::string root_;
    const std::uint16_t shift_;
    std::unique_ptr<sdbus::IObject> root_object_;
    // Destroyed before the root, children first.
    std::vector<std::unique_ptr<sdbus::IObject>> objects_;
    std::map<std::uint16_t, sdbus::IObject*> characteristics_;  // by value handle
};

// The property bits and extended properties of a characteristic as bluetoothd's flags.
std::vector<std::string> characteristic_flags(const ProfileCharacteristic& characteristic);

}  // namespace gattlink::bluez
