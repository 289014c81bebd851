/*
 * Collects the description of one simulated peripheral through chained setters, then turns it into
 * a running SimPeripheral. Attribute handles are dealt out in call order from next_handle_, so a
 * service must be opened before its characteristics, and at() and ends_at() affect only what
 * follows. The advertisement is optional: the first setter that needs it creates it, and
 * no_properties() drops it. sends_structures() encodes what has been set so far, so it belongs
 * after the other advertising setters. build() copies the description into PeripheralOptions, then
 * starts echoes and notifiers, which need the finished peripheral.
 */
#include "gattlink/sim/builder.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "gattlink/address.hpp"

namespace gattlink::sim {

// The text serves as the id until id() replaces it. When it does not parse as an address, address_
// keeps its default and the id is still the text as given.
PeripheralBuilder::PeripheralBuilder(std::string_view address) : id_(address) {
    if (auto parsed = parse_address(address)) address_ = *parsed;
}

PeripheralBuilder& PeripheralBuilder::id(std::string id) {
    id_ = std::move(id);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::name(std::string raw_name) {
    if (!advertisement_) advertisement_.emplace();
    advertisement_->raw_name = std::move(raw_name);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::rssi(std::int16_t rssi) {
    if (!advertisement_) advertisement_.emplace();
    advertisement_->rssi = rssi;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::rssi_drift(std::int16_t amplitude) {
    if (!advertisement_) advertisement_.emplace();
    advertisement_->rssi_drift = amplitude;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::address_type(central::AddressType type) {
    advertised().address_type = type;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::tx_power(std::int16_t dbm) {
    advertised().tx_power = dbm;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::appearance(std::uint16_t value) {
    advertised().appearance = value;
    return *this;
}

// Repeated calls add entries instead of replacing them, and sends_structures() later emits one
// structure per entry, in call order.
PeripheralBuilder& PeripheralBuilder::manufacturer_data(std::uint16_t company_id,
                                                        std::vector<std::uint8_t> value) {
    advertised().manufacturer_data.push_back({company_id, std::move(value)});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::service_data(const Uuid& uuid, std::vector<std::uint8_t> value) {
    advertised().service_data.push_back({uuid, std::move(value)});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::advertised_service(const Uuid& uuid) {
    advertised().service_uuids.push_back(uuid);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::advertising_structure(std::uint8_t type,
                                                            std::vector<std::uint8_t> value) {
    advertised().structures.push_back({type, std::move(value)});
    return *this;
}

// Sets only the decoded flags field. sends_structures() overwrites it, so flags of one's own have
// to be set after that call.
PeripheralBuilder& PeripheralBuilder::advertising_flags(std::vector<std::uint8_t> flags) {
    advertised().flags = std::move(flags);
    return *this;
}

PeripheralBuilder& PeripheralBuilder::connectable(bool connectable) {
    advertised().connectable = connectable;
    return *this;
}

namespace {

// AD types of the assigned numbers' "Common Data Types".
constexpr std::uint8_t kFlags = 0x01;
constexpr std::uint8_t kCompleteUuids16 = 0x03;
constexpr std::uint8_t kCompleteUuids128 = 0x07;
constexpr std::uint8_t kCompleteName = 0x09;
constexpr std::uint8_t kTxPower = 0x0A;
constexpr std::uint8_t kServiceData16 = 0x16;
constexpr std::uint8_t kAppearance = 0x19;
constexpr std::uint8_t kServiceData128 = 0x21;
constexpr std::uint8_t kManufacturerData = 0xFF;
// Two bits together: 0x02 for LE General Discoverable and 0x04 for BR/EDR Not Supported.
constexpr std::uint8_t kLeGeneralDiscoverableNoBrEdr = 0x06;

// Low byte first, as AD structures carry their integers: 0x0341 is appended as 41 03.
void append_le16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A UUID as an AD structure carries it: 16 bits when on the Bluetooth base, else 128, least
// significant byte first.
std::vector<std::uint8_t> uuid_bytes(const Uuid& uuid) {
    const auto& bytes = uuid.bytes();
    const auto base = Uuid::from_u16(0).bytes();
    bool on_base = true;
    // Bytes 2 and 3 hold the 16-bit value and are left out of the comparison; one difference
    // elsewhere means the full UUID is needed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        on_base = on_base && (i == 2 || i == 3 || bytes[i] == base[i]);
    // 0x180F is held as 18 0F in bytes 2 and 3 and comes out as 0F 18. The result has 2 or 16
    // bytes, and callers tell the two forms apart by that size alone.
    if (on_base) return {bytes[3], bytes[2]};
    return {bytes.rbegin(), bytes.rend()};
}

}  // namespace

// Writes the decoded fields out again as raw AD structures, behind those advertising_structure()
// has already added. It takes a snapshot: a name or UUID set later is missing from the structures,
// and a second call appends everything again. Since it goes through advertised(), it also creates
// an advertisement where there was none.
PeripheralBuilder& PeripheralBuilder::sends_structures() {
    auto& data = advertised();
    auto& structures = data.structures;
    structures.push_back({kFlags, {kLeGeneralDiscoverableNoBrEdr}});
    data.flags = std::vector<std::uint8_t>{kLeGeneralDiscoverableNoBrEdr};
    std::vector<std::uint8_t> uuids16;
    std::vector<std::uint8_t> uuids128;
    for (const auto& uuid : data.service_uuids) {
        const auto bytes = uuid_bytes(uuid);
        // Short and long UUIDs are gathered apart because each width has its own AD type; every
        // UUID of one width shares a single structure.
        auto& list = bytes.size() == 2 ? uuids16 : uuids128;
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    if (!uuids16.empty()) structures.push_back({kCompleteUuids16, uuids16});
    if (!uuids128.empty()) structures.push_back({kCompleteUuids128, uuids128});
    // Dereferencing advertisement_ is valid here because advertised() created it at the top. The
    // name's bytes are copied unchanged.
    if (advertisement_->raw_name) {
        structures.push_back(
            {kCompleteName, {advertisement_->raw_name->begin(), advertisement_->raw_name->end()}});
    }
    // The field is one signed byte, so -4 goes out as 0xFC; only levels from -128 to 127 survive
    // the cast.
    if (data.tx_power) structures.push_back({kTxPower, {static_cast<std::uint8_t>(*data.tx_power)}});
    for (const auto& entry : data.service_data) {
        auto value = uuid_bytes(entry.uuid);
        // The type has to be chosen before the payload is appended, while the size still tells the
        // UUID's width.
        const auto type = value.size() == 2 ? kServiceData16 : kServiceData128;
        value.insert(value.end(), entry.value.begin(), entry.value.end());
        structures.push_back({type, std::move(value)});
    }
    if (data.appearance) {
        std::vector<std::uint8_t> value;
        append_le16(value, *data.appearance);
        structures.push_back({kAppearance, std::move(value)});
    }
    // The company identifier leads the payload: 0x0059 with 02 00 becomes 59 00 02 00.
    for (const auto& entry : data.manufacturer_data) {
        std::vector<std::uint8_t> value;
        append_le16(value, entry.company_id);
        value.insert(value.end(), entry.value.begin(), entry.value.end());
        structures.push_back({kManufacturerData, std::move(value)});
    }
    return *this;
}

// The reference points into advertisement_, so it must not be kept across no_properties().
central::AdvertisingData& PeripheralBuilder::advertised() {
    if (!advertisement_) advertisement_.emplace();
    return advertisement_->data;
}

// Discards every advertising field set so far, name and RSSI included. A later advertising setter,
// or sends_structures(), starts a fresh advertisement.
PeripheralBuilder& PeripheralBuilder::no_properties() {
    advertisement_.reset();
    return *this;
}

PeripheralBuilder& PeripheralBuilder::connected(bool connected) {
    connected_ = connected;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::services_resolved(bool resolved) {
    services_resolved_ = resolved;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::mtu(std::uint16_t mtu) {
    mtu_ = mtu;
    return *this;
}

PeripheralBuilder& PeripheralBuilder::pairing(PairingPlan plan) {
    pairing_ = plan;
    return *this;
}

// The new service takes one handle and ends at it until characteristics or ends_at() extend it.
// Characteristics added from here on belong to it.
PeripheralBuilder& PeripheralBuilder::service(const Uuid& uuid, bool primary) {
    const std::uint16_t handle = next_handle_++;
    services_.push_back({uuid, primary, handle, handle, {}});
    return *this;
}

// Takes consecutive handles for the declaration, the value and then the descriptors. With
// next_handle_ at 10 and two descriptors: declaration 10, value 11, descriptors 12 and 13, and the
// next attribute gets 14.
PeripheralBuilder& PeripheralBuilder::characteristic(const Uuid& uuid, std::uint8_t properties,
                                                     std::vector<std::uint8_t> value,
                                                     std::vector<DescriptorSpec> descriptors) {
    // Without an open service, one is created first and so takes the handle before the
    // declaration.
    if (services_.empty()) service(Uuid::from_u16(0x1800));
    auto& service = services_.back();
    const std::uint16_t declaration = next_handle_++;
    const std::uint16_t value_handle = next_handle_++;
    central::Characteristic record{.uuid = uuid,
                                   .service_uuid = service.uuid,
                                   .properties = properties,
                                   .descriptors = {},
                                   .locator = {},
                                   .declaration_handle = declaration,
                                   .value_handle = value_handle};
    std::vector<std::vector<std::uint8_t>> descriptor_values;
    for (auto& descriptor : descriptors) {
        // A descriptor with a handle of its own moves the counter, and whatever follows continues
        // from there. Zero means the next free handle.
        if (descriptor.handle != 0) next_handle_ = descriptor.handle;
        record.descriptors.push_back({descriptor.uuid, std::move(descriptor.flags), {}, next_handle_++});
        // Kept in step with record.descriptors: build() pairs the two lists by index.
        descriptor_values.push_back(std::move(descriptor.value));
    }
    // next_handle_ - 1 is the last handle given out. The maximum keeps a range that ends_at() has
    // already stretched further.
    service.end_handle = std::max(service.end_handle, std::uint16_t(next_handle_ - 1));
    service.characteristics.push_back({std::move(record), std::move(value), std::move(descriptor_values)});
    return *this;
}

PeripheralBuilder& PeripheralBuilder::at(std::uint16_t handle) {
    if (handle != 0) next_handle_ = handle;
    return *this;
}

// Only ever extends the last service's range, and moves the counter past it so that the next
// service starts outside. With no service yet, only the counter moves.
PeripheralBuilder& PeripheralBuilder::ends_at(std::uint16_t handle) {
    if (!services_.empty()) services_.back().end_handle = std::max(services_.back().end_handle, handle);
    next_handle_ = std::max(next_handle_, std::uint16_t(handle + 1));
    return *this;
}

PeripheralBuilder& PeripheralBuilder::echo(const Uuid& rx, const Uuid& tx) {
    echoes_.emplace_back(rx, tx);
    return *this;
}

// The UUID is looked up in build(), so this may be called before the characteristic is added. The
// 0 is an unused handle.
PeripheralBuilder& PeripheralBuilder::notifier(const Uuid& characteristic, std::chrono::microseconds period,
                                               NotifierSource source) {
    notifiers_.push_back({characteristic, 0, period, std::move(source)});
    return *this;
}

// Binds to the value handle of the characteristic added last, which tells apart instances that
// share a UUID. It must therefore follow its characteristic() call directly; without one it does
// nothing.
PeripheralBuilder& PeripheralBuilder::notifies(std::chrono::microseconds period, NotifierSource source,
                                               std::uint64_t limit) {
    if (services_.empty() || services_.back().characteristics.empty()) return *this;
    const auto handle = services_.back().characteristics.back().record.value_handle;
    notifiers_.push_back({std::nullopt, handle, period, std::move(source), limit});
    return *this;
}

// Leaves the builder as it was, so one description can yield several peripherals.
std::shared_ptr<SimPeripheral> PeripheralBuilder::build(std::shared_ptr<CallJournal> journal) const {
    PeripheralOptions options{.id = id_,
                              .address = address_,
                              .advertisement = advertisement_,
                              .connected = connected_,
                              .services_resolved = services_resolved_,
                              .mtu = mtu_,
                              .services = {},
                              .values = {},
                              .journal = std::move(journal),
                              .pairing = pairing_};
    // The records carry the handles, while the values go into one table keyed by handle, for
    // characteristics and descriptors alike.
    for (const auto& spec : services_) {
        central::Service service{spec.uuid, spec.primary, {}, spec.handle, spec.end_handle};
        for (const auto& characteristic : spec.characteristics) {
            service.characteristics.push_back(characteristic.record);
            options.values[characteristic.record.value_handle] = characteristic.value;
            for (std::size_t i = 0; i < characteristic.descriptor_values.size(); ++i) {
                options.values[characteristic.record.descriptors[i].handle] =
                    characteristic.descriptor_values[i];
            }
        }
        options.services.push_back(std::move(service));
    }
    auto peripheral = std::make_shared<SimPeripheral>(std::move(options));
    for (const auto& [rx, tx] : echoes_) peripheral->echo(rx, tx);
    for (const auto& notifier : notifiers_) {
        // A notifier named by UUID is resolved against the built services; if no handle is found,
        // it is not started.
        const auto handle = notifier.characteristic ? peripheral->value_handle(*notifier.characteristic)
                                                    : std::optional(notifier.value_handle);
        if (handle) peripheral->start_notifier(*handle, notifier.period, notifier.source, notifier.limit);
    }
    return peripheral;
}

}  // namespace gattlink::sim
