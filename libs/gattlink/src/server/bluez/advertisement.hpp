// One LEAdvertisement1 object: what a profile advertises (local name, service UUIDs, manufacturer and
// service data, appearance, TX power where the adapter includes it), registered with the adapter's
// LEAdvertisingManager1. Release, bluetoothd's alone, marks it gone.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <memory>
#include <string>

#include "gattlink/device_profile.hpp"
#include "server_bus.hpp"

namespace gattlink::bluez {

class Advertisement {
  public:
    Advertisement(ServerBus& bus, std::string path, const DeviceProfile& profile,
                  const ServingAdapter& adapter);
    ~Advertisement();
    Advertisement(const Advertisement&) = delete;
    Advertisement& operator=(const Advertisement&) = delete;

    central::Result<void> register_with(const std::string& adapter_path);
    // Nothing to do once bluetoothd has released it.
    central::Result<void> unregister_from(const std::string& adapter_path);

  private:
    ServerBus& bus_;
    const std::string path_;
    std::unique_ptr<sdbus::IObject> object_;
    std::atomic<bool> released_{false};
};

}  // namespace gattlink::bluez
