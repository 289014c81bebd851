// The BlueZ server's world on the rig: the guest's real bluetoothd and kernel, the server on hci1 and
// the BlueZ central on hci0, which scans from the world's start so that it hears every advertisement
// as it begins (btvirt reports an advertiser once, when it starts advertising).
#pragma once

#include <memory>

#include "rig_stack.hpp"
#include "server/world.hpp"

namespace server_contract {

class RigServerWorld final : public World {
  public:
    RigServerWorld();
    ~RigServerWorld() override;

    gattlink::server::PeripheralServer& server() override { return *server_; }
    std::optional<std::string> serving_adapter() const override { return kServingAdapter; }
    std::shared_ptr<gattlink::central::Central> central() override { return central_; }
    std::string central_address() const override { return central_address_; }
    std::shared_ptr<gattlink::central::Peripheral> find(const std::string& address) override;
    // Each bluetoothd serves Generic Attribute and Device Information itself (GAP too, hidden from the
    // central's clients).
    std::vector<Uuid> stack_services() const override {
        return {Uuid::from_u16(0x1801), Uuid::from_u16(0x180a)};
    }
    // As busctl in the guest shows it: an advertising instance of the adapter, or a served service among
    // the adapter's UUIDs.
    bool registered(const gattlink::server::ServingReport& report) override;
    bool tells_either_write_type() const override { return false; }

    static constexpr const char* kServingAdapter = "hci1";

  private:
    // Both sides forget each other, as two devices that never met.
    void part();

    realbluez::RigStack stack_;
    const std::string central_address_;
    const std::string serving_address_;
    std::shared_ptr<gattlink::server::PeripheralServer> server_;
    std::shared_ptr<gattlink::central::Central> central_;
    std::shared_ptr<gattlink::central::Adapter> scanning_;
};

struct BusctlOutcome {
    int status = -1;
    std::string out;  // standard output and error together
};
// Runs `busctl ARGS...` in the guest.
BusctlOutcome run_busctl(const std::vector<std::string>& args);
// What busctl prints on standard output; a failure throws.
std::string busctl(const std::vector<std::string>& args);

}  // namespace server_contract
