// Builds virtual peripherals in code:
//
//   auto heart = central->add(sim::PeripheralBuilder("C0:FF:EE:00:00:01")
//                                 .name("Pulse").rssi(-60)
//                                 .service(Uuid::from_u16(0x180D))
//                                 .characteristic(Uuid::from_u16(0x2A37), central::property::kNotify)
//                                 .characteristic(Uuid::from_u16(0x2A38), central::property::kRead, {0x01})
//                                 .mtu(247));
//
// Attributes are numbered as a GATT database numbers them, one after the other from 0x0001: a service's
// declaration, then for each characteristic its declaration, its value and its descriptors. So the
// heart rate service above is 0x0001 to 0x0005, 0x2A37's value handle 0x0003 and 0x2A38's 0x0005.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/sim/peripheral.hpp"

namespace gattlink::sim {

// A descriptor of a simulated characteristic: what a read answers, and the flags the central reports.
struct DescriptorSpec {
    Uuid uuid;
    std::vector<std::uint8_t> value;
    std::vector<std::string> flags = {"read"};
    std::uint16_t handle = 0;  // 0: the one after the attribute before it
};

class PeripheralBuilder {
  public:
    // The identifier is the address text, as BlueZ identifies devices. A text that is not an
    // address becomes the identifier and the address is six zero bytes.
    explicit PeripheralBuilder(std::string_view address);

    PeripheralBuilder& id(std::string id);
    // Raw bytes of the advertised local name; need not be valid UTF-8.
    PeripheralBuilder& name(std::string raw_name);
    PeripheralBuilder& rssi(std::int16_t rssi);
    PeripheralBuilder& rssi_drift(std::int16_t amplitude);
    // What else it advertises (none of it by default).
    PeripheralBuilder& address_type(central::AddressType type);
    PeripheralBuilder& tx_power(std::int16_t dbm);
    PeripheralBuilder& appearance(std::uint16_t value);
    PeripheralBuilder& manufacturer_data(std::uint16_t company_id, std::vector<std::uint8_t> value);
    PeripheralBuilder& service_data(const Uuid& uuid, std::vector<std::uint8_t> value);
    PeripheralBuilder& advertised_service(const Uuid& uuid);
    // The AD structures the central passes on as received, and the Flags structure's bytes.
    PeripheralBuilder& advertising_structure(std::uint8_t type, std::vector<std::uint8_t> value);
    PeripheralBuilder& advertising_flags(std::vector<std::uint8_t> flags);
    // Passes what was set to advertise so far on as the AD structures it is sent in too (LE General
    // Discoverable and no BR/EDR as its flags), as a stack that exposes every structure would.
    PeripheralBuilder& sends_structures();
    PeripheralBuilder& connectable(bool connectable = true);
    // The central holds no properties for the peripheral (not listed, yet resolvable).
    PeripheralBuilder& no_properties();
    PeripheralBuilder& connected(bool connected = true);
    // Services are known before any discovery (as for a device whose GATT the central cached).
    PeripheralBuilder& services_resolved(bool resolved = true);
    // The ATT MTU the link reports while connected; none by default.
    PeripheralBuilder& mtu(std::uint16_t mtu);
    // How it pairs (see PairingPlan); without this it pairs without asking and needs no pairing.
    PeripheralBuilder& pairing(PairingPlan plan);

    // Starts a service; the characteristics that follow belong to it.
    PeripheralBuilder& service(const Uuid& uuid, bool primary = true);
    PeripheralBuilder& characteristic(const Uuid& uuid, std::uint8_t properties,
                                      std::vector<std::uint8_t> value = {},
                                      std::vector<DescriptorSpec> descriptors = {});
    // The next service or characteristic declared takes this handle (0: the next number), and the ones
    // after follow it (a twin keeps the handles its profile recorded). Handles only grow.
    PeripheralBuilder& at(std::uint16_t handle);
    // The current service's range ends here rather than at its last attribute.
    PeripheralBuilder& ends_at(std::uint16_t handle);
    // The handle the next attribute declared takes (a descriptor that names others by handle needs it).
    std::uint16_t next_handle() const { return next_handle_; }

    // Writes to `rx` are notified back on `tx` while `tx` is subscribed (the first instance of each).
    PeripheralBuilder& echo(const Uuid& rx, const Uuid& tx);
    // See SimPeripheral::start_notifier; the first characteristic with this UUID.
    PeripheralBuilder& notifier(const Uuid& characteristic, std::chrono::microseconds period,
                                NotifierSource source);
    // The characteristic declared last notifies so.
    PeripheralBuilder& notifies(std::chrono::microseconds period, NotifierSource source,
                                std::uint64_t limit = 0);

    std::shared_ptr<SimPeripheral> build(std::shared_ptr<CallJournal> journal = nullptr) const;

  private:
    central::AdvertisingData& advertised();

    struct Notifier {
        std::optional<Uuid> characteristic;  // none: the one at value_handle
        std::uint16_t value_handle = 0;
        std::chrono::microseconds period;
        NotifierSource source;
        std::uint64_t limit = 0;
    };
    struct CharacteristicSpec {
        central::Characteristic record;
        std::vector<std::uint8_t> value;
        std::vector<std::vector<std::uint8_t>> descriptor_values;  // as record.descriptors
    };
    struct ServiceSpec {
        Uuid uuid;
        bool primary;
        std::uint16_t handle;
        std::uint16_t end_handle;
        std::vector<CharacteristicSpec> characteristics;
    };

    std::string id_;
    std::array<std::uint8_t, 6> address_{};
    std::optional<Advertisement> advertisement_ = Advertisement{};
    bool connected_ = false;
    bool services_resolved_ = false;
    std::optional<std::uint16_t> mtu_;
    std::optional<PairingPlan> pairing_;
    std::vector<ServiceSpec> services_;
    std::uint16_t next_handle_ = 1;
    std::vector<std::pair<Uuid, Uuid>> echoes_;
    std::vector<Notifier> notifiers_;
};

}  // namespace gattlink::sim
