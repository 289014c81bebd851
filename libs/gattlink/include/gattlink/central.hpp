// The BLE central that BleManager drives: adapters, peripherals, GATT exchanges, notifications.
//
// Contract for implementations (the BlueZ backend, the simulated central):
// - Every call may come from any thread, several at once, also on one peripheral.
// - Calls that return a Result block the calling task until the central answers; there is no
//   time limit at this level. They are never made from the GUI thread.
// - An error carries its kind and the central's display text: one of the texts in `errors` below,
//   or an inner error's own text. Each backend decides the kind once, where its own failures come
//   in (BlueZ: bluez_errors.cpp; the simulated central: the kind its faults were planned with).
//   Texts that come from a peripheral (names) are valid UTF-8 (see valid_utf8).
// - Implementations never call back into their caller, and hold none of their locks while a
//   caller-supplied stop token's callback may run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gattlink/error.hpp"
#include "gattlink/uuid.hpp"

namespace gattlink::central {

using gattlink::Error;
using gattlink::ErrorKind;

template <class T>
using Result = std::expected<T, Error>;

// The failed result of a call; for implementations.
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
    return std::unexpected(Error{kind, std::move(text)});
}

// Display texts of the central's errors.
namespace errors {
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kDeviceNotFound = "Device not found";
inline constexpr std::string_view kNotConnected = "Not connected";
inline constexpr std::string_view kUnexpectedCallback = "Unexpected callback";
inline constexpr std::string_view kUnexpectedCharacteristic = "Unexpected characteristic";
inline constexpr std::string_view kNoSuchCharacteristic = "No such characteristic";
inline constexpr std::string_view kNoSuchDescriptor = "No such descriptor";
std::string not_supported(std::string_view what);     // "The operation is not supported: {}"
std::string timed_out(std::string_view duration);     // "Timed out after {}"
std::string uuid_parse_error(std::string_view what);  // "Error parsing UUID: {}"
std::string invalid_address(std::string_view what);   // "Invalid Bluetooth address: {}"
std::string runtime_error(std::string_view what);     // "Runtime Error: {}"
}  // namespace errors

// Replaces every ill-formed UTF-8 sequence with U+FFFD, so peripheral texts always serialise.
std::string valid_utf8(std::string_view bytes);

// The characteristic properties bits that Bluetooth defines for a characteristic declaration.
namespace property {
inline constexpr std::uint8_t kBroadcast = 0x01;
inline constexpr std::uint8_t kRead = 0x02;
inline constexpr std::uint8_t kWriteWithoutResponse = 0x04;
inline constexpr std::uint8_t kWrite = 0x08;
inline constexpr std::uint8_t kNotify = 0x10;
inline constexpr std::uint8_t kIndicate = 0x20;
inline constexpr std::uint8_t kAuthenticatedSignedWrites = 0x40;
inline constexpr std::uint8_t kExtendedProperties = 0x80;

// Each bit by the name BlueZ gives it in GattCharacteristic1.Flags, in bit order; device profiles
// and tessaly-cli use the same names.
struct Named {
    std::uint8_t bit;
    std::string_view name;
};
inline constexpr std::array<Named, 8> kNames{{
    {kBroadcast, "broadcast"},
    {kRead, "read"},
    {kWriteWithoutResponse, "write-without-response"},
    {kWrite, "write"},
    {kNotify, "notify"},
    {kIndicate, "indicate"},
    {kAuthenticatedSignedWrites, "authenticated-signed-writes"},
    {kExtendedProperties, "extended-properties"},
}};

// The bit a flag names, or nothing for a flag that names no property bit.
std::optional<std::uint8_t> named(std::string_view name);
// The names of the bits set, in bit order.
std::vector<std::string_view> names(std::uint8_t properties);
}  // namespace property

// Attribute handles: where an attribute sits in the peripheral's attribute table (its GATT database),
// 0x0001 to 0xFFFF, unique on the peripheral and ascending in the order the peripheral declares its
// attributes. 0 means the central does not know it (BlueZ learns every handle from its object paths).
//
// One descriptor of a characteristic.
struct Descriptor {
    Uuid uuid;
    // What may be done with it, as BlueZ names it ("read", "write", "encrypt-read", ...). BlueZ
    // reports none for a remote descriptor, so empty means the central does not know.
    std::vector<std::string> flags;
    // The backend's own locator of this descriptor instance; opaque to callers.
    std::string locator;
    std::uint16_t handle = 0;
};

struct Characteristic {
    Uuid uuid;
    Uuid service_uuid;
    std::uint8_t properties = 0;
    std::vector<Descriptor> descriptors;  // in handle order
    // The backend's own locator of this characteristic instance (for example an object path);
    // opaque to callers, who only copy it back.
    std::string locator;
    // The characteristic's declaration, and its value, which Bluetooth places right after it. The
    // value handle names the instance: reads, writes and notifications carry it.
    std::uint16_t declaration_handle = 0;
    std::uint16_t value_handle = 0;
};

struct Service {
    Uuid uuid;
    bool primary = true;
    std::vector<Characteristic> characteristics;  // ordered by UUID value, then handle
    // The service's range of handles: its declaration, and the last attribute the central reports in it.
    std::uint16_t handle = 0;
    std::uint16_t end_handle = 0;
};

struct PeripheralProperties {
    std::optional<std::string> local_name;
    std::optional<std::int16_t> rssi;
};

// How a peripheral's address was assigned, as the central reports it.
enum class AddressType { Public, Random };
// "public" or "random", as BlueZ's Device1.AddressType, the device details and device profiles say.
std::string_view address_type_name(AddressType type);
std::optional<AddressType> address_type_named(std::string_view name);

// One company's manufacturer-specific data: the company identifier, then the bytes after it.
struct ManufacturerData {
    std::uint16_t company_id = 0;
    std::vector<std::uint8_t> value;
    friend bool operator==(const ManufacturerData&, const ManufacturerData&) = default;
};

struct ServiceData {
    Uuid uuid;
    std::vector<std::uint8_t> value;
    friend bool operator==(const ServiceData&, const ServiceData&) = default;
};

// One AD structure of an advertisement as received: its AD type and the bytes after the type.
struct AdvertisingStructure {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> value;
    friend bool operator==(const AdvertisingStructure&, const AdvertisingStructure&) = default;
};

// What a peripheral advertises beside its name and signal strength; each part absent or empty when
// the central has not heard it. Entries the central cannot read are left out: a manufacturer data
// value that is not bytes, and service data under a key that is not a UUID (BlueZ keys it by text).
struct AdvertisingData {
    std::optional<AddressType> address_type;
    std::optional<std::int16_t> tx_power;  // dBm
    std::optional<std::uint16_t> appearance;
    std::vector<ManufacturerData> manufacturer_data;  // by company identifier, ascending
    std::vector<ServiceData> service_data;            // by UUID, ascending
    std::vector<Uuid> service_uuids;                  // ascending
    // The AD structures as received, where the central passes them on (BlueZ: AdvertisingData, only
    // the types it leaves to applications), by type, ascending; and the Flags structure's bytes
    // (BlueZ: AdvertisingFlags).
    std::vector<AdvertisingStructure> structures;
    std::optional<std::vector<std::uint8_t>> flags;
    // Whether the advertisements invite a connection, where the central reports it (BlueZ does not).
    std::optional<bool> connectable;
    friend bool operator==(const AdvertisingData&, const AdvertisingData&) = default;
};

using WallClock = std::chrono::system_clock;

struct RssiSample {
    WallClock::time_point time;
    std::int16_t rssi = 0;
    friend bool operator==(const RssiSample&, const RssiSample&) = default;
};

// How long a central keeps the RSSI values it heard.
inline constexpr std::chrono::seconds kRssiHistorySpan{60};

// When the central heard the peripheral advertise since it started. A peripheral it only knows from
// an earlier run (BlueZ's cache) has no sightings until it advertises again.
struct Sightings {
    std::vector<RssiSample> rssi;  // every RSSI value heard within kRssiHistorySpan, oldest first
    std::optional<WallClock::time_point> first_seen;
    std::optional<WallClock::time_point> last_seen;
    friend bool operator==(const Sightings&, const Sightings&) = default;
};

struct Notification {
    Uuid uuid;
    std::uint16_t value_handle = 0;  // the sending characteristic's (0 when the central does not know it)
    std::vector<std::uint8_t> value;
};

enum class WriteType { WithResponse, WithoutResponse };

// Where a peripheral's pairing stands, as the central reports it.
struct PairingState {
    bool paired = false;   // keys were exchanged
    bool bonded = false;   // the keys are kept for later links
    bool trusted = false;  // it may connect without asking
    friend bool operator==(const PairingState&, const PairingState&) = default;
};

// What the peripheral's side of a pairing asks or tells the user.
enum class PairingPrompt {
    DisplayPasskey,  // show `passkey`; the user types it on the peripheral
    DisplayPinCode,  // show `pin_code`; the user types it on the peripheral
    Confirm,         // does the peripheral show `passkey` too? yes or no
    EnterPasskey,    // type the passkey the peripheral shows (six digits at most)
    EnterPinCode,    // type the PIN code the peripheral expects
};
// The prompt as the pairing_request event names it ("display_passkey", "confirm", ...).
std::string_view pairing_prompt_name(PairingPrompt prompt);

struct PairingRequest {
    PairingPrompt prompt = PairingPrompt::Confirm;
    std::optional<std::uint32_t> passkey;  // DisplayPasskey and Confirm
    std::string pin_code;                  // DisplayPinCode
};

// Whoever answers the questions of a pairing the caller started (in Tessaly: the user, through a dialog).
class PairingAgent {
  public:
    virtual ~PairingAgent() = default;
    // Display prompts: nothing to answer; the pairing goes on.
    virtual void show(const PairingRequest& request) = 0;
    // Confirm, EnterPasskey and EnterPinCode: the answer (the passkey's digits, the PIN code, any text
    // for yes), nothing to refuse. `stop` is requested when the peripheral withdraws the question or
    // the pairing ends without it; then the answer no longer matters.
    virtual std::optional<std::string> ask(const PairingRequest& request, std::stop_token stop) = 0;
};

// Every notification of one peripheral, in arrival order, whatever characteristic sent it.
class NotificationStream {
  public:
    virtual ~NotificationStream() = default;
    // Waits for the next notification; nothing once the stream has ended or `stop` is requested.
    virtual std::optional<Notification> next(std::stop_token stop) = 0;
    // Waits as next() does, then takes every notification that has arrived by then, in order, into
    // `into` (cleared first): empty once the stream has ended or `stop` is requested.
    virtual void next_all(std::vector<Notification>& into, std::stop_token stop) = 0;
};

class Peripheral {
  public:
    virtual ~Peripheral() = default;

    // Stable text identifier of the peripheral (the device identifier).
    virtual std::string id() const = 0;
    virtual std::array<std::uint8_t, 6> address() const = 0;
    // Absent when the central holds no properties for the peripheral.
    virtual Result<std::optional<PeripheralProperties>> properties() = 0;
    virtual Result<bool> is_connected() = 0;
    // "Device not found" once the central no longer knows the peripheral.
    virtual Result<AdvertisingData> advertising() = 0;
    virtual Result<Sightings> sightings() = 0;
    // sightings().last_seen without the RSSI history: a listing asks it of every peripheral.
    virtual Result<std::optional<WallClock::time_point>> last_seen() = 0;

    virtual Result<void> connect() = 0;
    virtual Result<void> disconnect() = 0;
    virtual Result<void> discover_services() = 0;

    // Snapshot of the discovered services, ordered by service UUID, then primary flag (false first),
    // then handle; inside each, characteristics by UUID, then handle. in_handle_order() gives the
    // order the peripheral declared them in.
    virtual std::vector<Service> services() = 0;
    // Every characteristic of every service, ordered by characteristic UUID, then service UUID, then
    // handle.
    virtual std::vector<Characteristic> characteristics() = 0;

    virtual Result<std::vector<std::uint8_t>> read(const Characteristic& characteristic) = 0;
    virtual Result<void> write(const Characteristic& characteristic, std::span<const std::uint8_t> value,
                               WriteType type) = 0;
    // Notifications and indications both count as subscribing.
    virtual Result<void> subscribe(const Characteristic& characteristic) = 0;
    // Stops the notifications of this characteristic alone (BlueZ: StopNotify, or closing the
    // acquired socket); the peripheral's other subscriptions keep flowing into its streams, and a
    // later subscribe resumes this one. A characteristic that is not subscribed succeeds at once.
    virtual Result<void> unsubscribe(const Characteristic& characteristic) = 0;
    virtual Result<std::unique_ptr<NotificationStream>> notifications() = 0;

    // The descriptor's value as the peripheral answers it (a link is needed, as for read).
    virtual Result<std::vector<std::uint8_t>> read_descriptor(const Descriptor& descriptor) = 0;
    // The ATT MTU of the link; absent while not connected or when the central does not know it.
    virtual std::optional<std::uint16_t> mtu() = 0;

    // Changes whenever the central's picture of the peripheral's attribute database changes: services,
    // characteristics or descriptors come or go (BlueZ: bluetoothd followed the peripheral's Service
    // Changed, or exported part of the tree after ServicesResolved). A change also counts for
    // Central::wait_for_change. A central whose databases never change answers 0.
    virtual std::uint64_t services_version();
    // Connects if needed and discovers the services again, read from the peripheral itself where the
    // central keeps a cache of them and may drop it (BlueZ: a device that is not paired is removed and
    // heard again, which drops bluetoothd's attribute cache; a paired one keeps its cache, which
    // bluetoothd checks against the peripheral's database hash on connecting). A subscription does not
    // survive it. A central without a cache discovers again.
    virtual Result<void> refresh_services();

    // Pairing. A central without it answers not_supported("pairing").
    virtual Result<PairingState> pairing_state();
    // Pairs (and bonds) with the peripheral; only this call's questions go to `agent`, and every
    // question it asked has been withdrawn when this returns. A refusal comes back as the error.
    virtual Result<void> pair(PairingAgent& agent);
    // Removes the peripheral and its keys from the central (BlueZ: Adapter1.RemoveDevice); it comes
    // back when it advertises again.
    virtual Result<void> forget();
    // Lets the peripheral connect without asking, or takes that back (BlueZ: Device1.Trusted).
    virtual Result<void> set_trusted(bool trusted);
};

// What a user knows an adapter by, and whether it can be used.
struct AdapterInfo {
    std::string id;       // stable among the central's adapters (BlueZ: "hci0")
    std::string alias;    // the name the system gives it
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    bool powered = false;
    // Switched off by a radio kill switch (rfkill), where the stack reports it.
    bool blocked = false;

    friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

class Adapter {
  public:
    virtual ~Adapter() = default;
    virtual Result<AdapterInfo> info() = 0;
    // Turns the radio on or off; the stack's refusal (rfkill, a pending change) comes back as the error.
    virtual Result<void> set_powered(bool powered) = 0;
    // `services` filters advertisements by service UUID; empty means every peripheral.
    virtual Result<void> start_scan(std::span<const Uuid> services) = 0;
    virtual Result<void> stop_scan() = 0;
    // Every peripheral the central knows, in the central's order.
    virtual Result<std::vector<std::shared_ptr<Peripheral>>> peripherals() = 0;
};

class Central {
  public:
    virtual ~Central() = default;
    // Adapters in the central's order; the first is the one to use. The error says why none can be
    // listed: service_unavailable while the Bluetooth service is not running, bus_lost while the
    // system bus cannot be reached.
    virtual Result<std::vector<std::shared_ptr<Adapter>>> adapters() = 0;

    // Blocks until adapters, their power or a peripheral's link may have changed after the change
    // numbered `seen`, or `stop` is requested; returns the latest change number. A central that
    // cannot hear changes (no bus yet) returns after a while so that the caller looks again.
    virtual std::uint64_t wait_for_change(std::uint64_t seen, std::stop_token stop) = 0;
};

// The services of a snapshot put in the order Peripheral::services() promises, and the flat
// characteristic list in the order Peripheral::characteristics() promises; for implementations.
std::vector<Service> ordered_services(std::vector<Service> services);
std::vector<Characteristic> ordered_characteristics(const std::vector<Service>& services);

// The services, their characteristics and descriptors in handle order: as the peripheral declared them.
std::vector<Service> in_handle_order(std::vector<Service> services);

}  // namespace gattlink::central
