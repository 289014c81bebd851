// A world a central lives in: one adapter, and peripherals a test builds, drops and makes fail.
// Each backend supplies one (sim_world.cpp, bluez_world.cpp); contract_test.cpp runs the same
// cases against every world.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gattlink/central.hpp"

namespace central_contract {

using gattlink::Uuid;
using Bytes = std::vector<std::uint8_t>;

struct DescriptorSpec {
    Uuid uuid;
    Bytes value;
    std::vector<std::string> flags;  // none: as bluetoothd reports a remote descriptor
};

struct CharacteristicSpec {
    Uuid uuid;
    std::uint8_t properties = 0;  // gattlink::central::property bits
    Bytes value;
    std::vector<DescriptorSpec> descriptors;
};

struct ServiceSpec {
    Uuid uuid;
    bool primary = true;
    std::vector<CharacteristicSpec> characteristics;
};

// Services are exported in the order given, their attributes numbered as a GATT database numbers them:
// from 0x0001, a service's declaration, then each characteristic's declaration, its value and its
// descriptors (so the first characteristic's value handle is 0x0003).
struct PeripheralSpec {
    std::string address;
    std::optional<std::string> name;
    std::optional<std::int16_t> rssi;
    std::vector<ServiceSpec> services;
    std::optional<std::uint16_t> mtu;  // the link's ATT MTU while connected
    // The rest of what it advertises, in any order; an absent address type leaves the stack's own.
    gattlink::central::AdvertisingData advertised;
    // What pairing asks (nothing: it pairs without asking), with this passkey.
    std::optional<gattlink::central::PairingPrompt> pairing;
    std::uint32_t passkey = 0;
};

// The calls a world can make fail.
enum class Operation { connect, read, write, subscribe, unsubscribe, read_descriptor };

// What a world can act out beyond peripherals that advertise, connect and serve; a case that needs
// more than its world can stage is skipped there. A real stack (the rig) stages none of them.
enum class Staging {
    chosen_addresses,      // peripherals are listed by the addresses their specs give
    signal_strength,       // the RSSI a peripheral is heard with, and advertising data to the byte
    cached_peripherals,    // peripherals known from an earlier run, not heard since
    adapters_come_and_go,  // adapters plugged in and removed
    service_restart,       // the Bluetooth service stopping and starting
    planned_failures,      // fail_next
    pairing_prompts,       // pairings that ask (passkeys, confirmations)
    two_links,             // two peripherals connected at once
};

struct ReceivedWrite {
    Bytes value;
    gattlink::central::WriteType type;
    friend bool operator==(const ReceivedWrite&, const ReceivedWrite&) = default;
};

class World {
  public:
    virtual ~World() = default;

    // The central under test; its first adapter is the world's adapter.
    virtual std::shared_ptr<gattlink::central::Central> central() = 0;

    virtual bool stages(Staging) const { return true; }
    // The identifier the central lists the peripheral added with this address by.
    virtual std::string id_of(const std::string& address) const { return address; }
    // Services the stack serves on every peripheral beside the test's own (GAP, GATT, device information).
    virtual std::vector<Uuid> stack_services() const { return {}; }
    // The flags the central reports for a descriptor the test declared.
    virtual std::vector<std::string> reported_flags(const DescriptorSpec& descriptor) const {
        return descriptor.flags;
    }
    // The handle of a peripheral's first own attribute (its first service's declaration); the rest
    // follow in the order the test declared them. A real stack numbers its own services first.
    virtual std::uint16_t first_handle() const { return 0x0001; }
    // The ATT MTU the peripheral's link gets.
    virtual std::optional<std::uint16_t> link_mtu(const PeripheralSpec& peripheral) const {
        return peripheral.mtu;
    }

    // The peripheral appears in the adapter's listing (possibly a moment later).
    virtual void add(const PeripheralSpec& peripheral) = 0;
    // The stack forgets the peripheral: it leaves the listing.
    virtual void drop(const std::string& address) = 0;
    // The peripheral advertises again and is heard with this RSSI.
    virtual void advertise(const std::string& address, std::int16_t rssi) = 0;
    // The adapter goes away.
    virtual void remove_adapter() = 0;
    // Another adapter appears (BlueZ names adapters "hci0", "hci1", ...).
    virtual void add_adapter(const std::string& name) = 0;
    // How the central describes adapter `name`, powered.
    virtual gattlink::central::AdapterInfo adapter_info(const std::string& name) const = 0;
    // The world's adapter is switched off or on from outside the application (the desktop's switch).
    virtual void switch_power(bool powered) = 0;
    // The Bluetooth service stops, and starts again with the world's adapter.
    virtual void stop_service() = 0;
    virtual void start_service() = 0;
    // The peripheral's link drops by itself, as when it goes out of range.
    virtual void drop_link(const std::string& address) = 0;
    // The next `operation` on the peripheral (on `characteristic`, where it names one; on its first
    // descriptor for read_descriptor) fails the way the stack reports a failure that the central
    // shows as `as_shown`.
    virtual void fail_next(const std::string& address, const Uuid& characteristic, Operation operation,
                           const gattlink::central::Error& as_shown) = 0;
    // The peripheral notifies each value of the characteristic (the first with this UUID), in order;
    // what the central has not subscribed to does not reach it.
    virtual void notify(const std::string& address, const Uuid& characteristic,
                        const std::vector<Bytes>& values) = 0;
    // Every write the characteristic (the first with this UUID) received, in order.
    virtual std::vector<ReceivedWrite> writes(const std::string& address, const Uuid& characteristic) = 0;
    // The same for the characteristic at this value handle.
    virtual void notify_at(const std::string& address, std::uint16_t value_handle,
                           const std::vector<Bytes>& values) = 0;
    virtual std::vector<ReceivedWrite> writes_at(const std::string& address, std::uint16_t value_handle) = 0;
};

}  // namespace central_contract
