// A test peripheral in the rig's guest: tests/realbluez/peripheral.py, a GATT application and an
// advertisement registered with the guest's bluetoothd on one controller, driven through its stdin.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace realbluez {

class RigPeripheral {
  public:
    // Starts the peripheral that `description` describes (see peripheral.py) and waits until it is
    // registered.
    explicit RigPeripheral(const nlohmann::json& description);
    ~RigPeripheral();
    RigPeripheral(const RigPeripheral&) = delete;
    RigPeripheral& operator=(const RigPeripheral&) = delete;

    // The controller's address: what a central lists the peripheral by.
    const std::string& address() const { return address_; }
    // One request and its answer's "ok" member; a refused request throws.
    nlohmann::json ask(const nlohmann::json& request);

  private:
    nlohmann::json next_answer();

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string pending_;
    std::string address_;
};

// The guest's test peripheral script.
std::string peripheral_script();

}  // namespace realbluez
