// BleManager: the one façade through which the application uses Bluetooth LE.
// Every operation blocks the calling task until the central answers; call from runtime tasks.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/advertising.hpp"
#include "gattlink/central.hpp"
#include "gattlink/device_profile.hpp"
#include "gattlink/types.hpp"
#include "runtime/channel.hpp"

namespace gattlink {

// A failure's text is what the page shows (for example "Failed to read: Not connected"); its kind
// is the central's, or the manager's own for what it checks itself.
template <class T>
using Result = std::expected<T, Error>;

class BleManager {
  public:
    BleManager(runtime::Sender<BleEvent> event_tx, std::shared_ptr<central::Central> central);
    ~BleManager();
    BleManager(const BleManager&) = delete;
    BleManager& operator=(const BleManager&) = delete;

    Result<void> init();
    // Every adapter of the central, in its order (the first is the one init() takes).
    Result<std::vector<central::AdapterInfo>> get_adapters();
    Result<void> start_scan();
    Result<void> stop_scan();
    bool is_scanning();
    std::vector<BleDevice> get_devices();

    Result<void> connect(std::string_view id);
    Result<void> disconnect(std::string_view id);
    // Services by UUID, characteristics by UUID inside each, as the page has always had them.
    Result<std::vector<BleService>> discover_services(std::string_view id);
    // The same discovery, answered as the tree in handle order with every attribute's handle.
    Result<std::vector<BleAttributeService>> discover_attributes(std::string_view id);
    // Discovers the device's services again from the device itself, past the central's cache where it
    // keeps one (connecting first if needed); its subscriptions end. "Failed to refresh services: {reason}".
    Result<std::vector<BleService>> refresh_services(std::string_view id);

    // A UUID names the first characteristic with that UUID in handle order, whichever service holds it.
    Result<central::Characteristic> find_characteristic(std::string_view id, std::string_view uuid);
    Result<std::string> read_characteristic(std::string_view id, std::string_view uuid);
    Result<void> write_characteristic(std::string_view id, std::string_view uuid, std::string_view value);
    Result<void> subscribe_characteristic(std::string_view id, std::string_view uuid);

    // The write type is the caller's, whatever the characteristic's properties prefer; without one,
    // the properties choose as for write_characteristic.
    Result<void> write_characteristic_with(std::string_view id, std::string_view uuid, std::string_view value,
                                           std::optional<central::WriteType> type);
    // Stops that characteristic's notifications; the device's other subscriptions keep flowing.
    Result<void> unsubscribe_characteristic(std::string_view id, std::string_view uuid);
    // The characteristic's descriptors as discovery found them, in the central's order.
    Result<std::vector<BleDescriptor>> get_descriptors(std::string_view id, std::string_view uuid);
    Result<std::string> read_descriptor(std::string_view id, std::string_view char_uuid,
                                        std::string_view descriptor_uuid);
    Result<BleLinkInfo> get_link_info(std::string_view id);

    // Each instance by its handle: a characteristic's value handle (or its declaration's), a
    // descriptor's handle. "Characteristic not found: 0x000b" / "Descriptor not found: 0x000d" for a
    // handle that names none; otherwise the texts of the operations by UUID.
    Result<central::Characteristic> find_attribute(std::string_view id, std::uint16_t handle);
    Result<std::string> read_attribute(std::string_view id, std::uint16_t handle);
    // Without a type, the characteristic's properties choose as for write_characteristic.
    Result<void> write_attribute(std::string_view id, std::uint16_t handle, std::string_view value,
                                 std::optional<central::WriteType> type);
    // Its notifications come as attribute_notify events until it is subscribed again by UUID (an
    // unsubscribe keeps that, so a notification still on its way is told as the ones before it).
    Result<void> subscribe_attribute(std::string_view id, std::uint16_t handle);
    Result<void> unsubscribe_attribute(std::string_view id, std::uint16_t handle);
    Result<std::string> read_descriptor_at(std::string_view id, std::uint16_t handle);

    // What the device advertises and when it was heard; "Device not found: {id}" for a device no
    // listing has seen or that the central no longer knows.
    Result<BleDeviceDetails> get_device_details(std::string_view id);
    // Lists the devices as get_devices does, and answers what changed after version `since`.
    BleDeviceListing get_device_listing(std::uint64_t since);
    // The adapter init() and the watch pick when it exists (the user's earlier choice); otherwise the
    // central's first adapter is used.
    void prefer_adapter(std::string id);
    // Whether Bluetooth can be used now, and with which adapter, as the central answers now.
    BleAdapterState adapter_state();
    // Turns the selected adapter's radio on or off; the central's refusal comes back as
    // "Failed to set power: {reason}".
    Result<void> set_adapter_powered(bool powered);
    // Uses adapter `id` from now on ("Adapter not found: {id}" when the central has none by that id).
    Result<void> select_adapter(std::string_view id);
    // Follows the central until `stop`: sends adapter_state whenever adapter_state() would answer
    // differently, uses an adapter as soon as one can be used (and none while none exists), and sends
    // connection_lost when a device connected by connect() loses its link without disconnect(), and
    // services_discovered with the new tree when the database of a device it discovered changes.
    void watch(std::stop_token stop);

    // Pairing with the device (and bonding): its questions go out as pairing_request events, to be
    // answered with answer_pairing; "Failed to pair: {reason}" when it does not pair.
    Result<void> pair(std::string_view id);
    // False when question `request` is not waiting (answered, withdrawn or never asked). Nothing
    // refuses the question; a confirmation takes any text as yes.
    bool answer_pairing(int request, std::optional<std::string> answer);
    Result<BlePairingState> get_pairing_state(std::string_view id);
    // Removes the device and its keys from the system; "Failed to forget: {reason}".
    Result<void> forget(std::string_view id);
    // Lets the device connect without asking, or takes that back; "Failed to set trust: {reason}".
    Result<void> set_trusted(std::string_view id, bool trusted);
    // The listed devices the adapter has paired or bonded with, in the listing's order; a device whose
    // pairing cannot be read is left out.
    std::vector<BlePairedDevice> paired_devices();

    // A profile of the connected device with these session notifications; a value that cannot be
    // read stays absent. "{failing}: Not connected" while the link is down, `failing` naming what the
    // profile is for.
    Result<DeviceProfile> capture_device_profile(std::string_view id,
                                                 std::vector<ProfileNotification> notifications,
                                                 std::string_view failing = "Failed to save device profile");

  private:
    struct Fields;
    std::unique_ptr<Fields> fields_;
};

}  // namespace gattlink
