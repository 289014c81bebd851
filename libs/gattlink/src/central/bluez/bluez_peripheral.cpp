#include "bluez_peripheral.hpp"

#include <algorithm>

#include "gattlink/address.hpp"

namespace gattlink::bluez {
namespace {

// bluetoothd resolves services within seconds of the link coming up; this only guards the wait.
constexpr std::chrono::seconds kResolveTimeout{30};
// How long a connect waits for an attempt already in progress before it tries once more.
constexpr std::chrono::seconds kPendingConnectGuard{5};
// bluetoothd's text for an LE connection attempt it gave up itself.
constexpr std::string_view kConnectionAbortedByLocal = "le-connection-abort-by-local";
// How long a removed device may take to be heard again; it advertises every second or so.
constexpr std::chrono::seconds kHearAgainGuard{30};

// What one look at the mirror says about a device's services. Only Pending keeps discover_services
// waiting; the others end the wait at once.
enum class Resolution { Pending, Resolved, Disconnected, Vanished, ServiceGone };

Resolution resolution_of(const ObjectMirror& mirror, const std::string& path, bool online) {
    if (!online) {
        return Resolution::ServiceGone;
    }
    const auto* entry = mirror.find_locked(path);
    if (entry == nullptr || !entry->device) {
        return Resolution::Vanished;
    }
    // bluetoothd may signal ServicesResolved without Connected ever having been signalled true.
    if (entry->device->services_resolved) {
        return Resolution::Resolved;
    }
    return entry->device->connected ? Resolution::Pending : Resolution::Disconnected;
}

// Maps keep their keys ascending; service data keys and UUIDs that are not UUIDs are left out.
central::AdvertisingData advertising_of(const Device1& device) {
    central::AdvertisingData data{.address_type = device.address_type
                                                      ? central::address_type_named(*device.address_type)
                                                      : std::nullopt,
                                  .tx_power = device.tx_power,
                                  .appearance = device.appearance};
    for (const auto& [company_id, value] : device.manufacturer_data) {
        data.manufacturer_data.push_back({company_id, value});
    }
    for (const auto& [key, value] : device.service_data) {
        if (auto uuid = Uuid::parse(key)) data.service_data.push_back({*uuid, value});
    }
    std::ranges::sort(data.service_data, {}, &central::ServiceData::uuid);
    for (const auto& text : device.advertised_uuids) {
        if (auto uuid = Uuid::parse(text)) data.service_uuids.push_back(*uuid);
    }
    std::ranges::sort(data.service_uuids);
    for (const auto& [type, value] : device.advertising_data) data.structures.push_back({type, value});
    data.flags = device.advertising_flags;
    return data;
}

template <class T>
central::Result<T> naming(central::Result<T> result, std::string_view operation) {
    if (result) return result;
    return std::unexpected(naming_operation(std::move(result.error()), operation));
}

}  // namespace

BluezPeripheral::BluezPeripheral(std::shared_ptr<BusSession> session, std::string path, std::string address)
    : session_(std::move(session)), path_(std::move(path)), address_(std::move(address)) {}

// The address, not the object path, is the identity: the same device seen through two adapters has
// two paths but one id.
std::string BluezPeripheral::id() const {
    return address_;
}

std::array<std::uint8_t, 6> BluezPeripheral::address() const {
    // BlueZ always reports a well-formed address; six zero bytes stand in should one not be.
    return parse_address(address_).value_or(Address{});
}

// Makes no bus call and does not wait for a sync: it reports what the mirror holds now. On success
// the outer optional is always filled, while the name or RSSI inside may be empty.
central::Result<std::optional<central::PeripheralProperties>> BluezPeripheral::properties() {
    auto device = session_->mirror().device(path_);
    if (!device) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    return central::PeripheralProperties{device->name, device->rssi};
}

// Tells of the link only. Services may still be resolving when this is true, which is what
// discover_services waits for.
central::Result<bool> BluezPeripheral::is_connected() {
    auto device = session_->mirror().device(path_);
    if (!device) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    return device->connected;
}

central::Result<central::AdvertisingData> BluezPeripheral::advertising() {
    auto device = session_->mirror().device(path_);
    if (!device) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    return advertising_of(*device);
}

central::Result<central::Sightings> BluezPeripheral::sightings() {
    auto sightings = session_->mirror().sightings(path_);
    if (!sightings) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    return std::move(*sightings);
}

central::Result<std::optional<central::WallClock::time_point>> BluezPeripheral::last_seen() {
    auto last_seen = session_->mirror().last_seen(path_);
    if (!last_seen) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    return *last_seen;
}

central::Result<void> BluezPeripheral::connect() {
    // bluetoothd's Connect on a device it paired with whose link is up turns to BR/EDR where the device
    // is dual-mode (bleak#1521), and fails ("br-connection-page-timeout"): the link that is up is enough.
    session_->refresh_device(path_, {"Connected"});
    if (auto device = session_->mirror().device(path_);
        device && device->connected && (device->paired || device->bonded))
        return {};
    auto connected = call_connect();
    // bluetoothd aborts an LE connection attempt of its own now and then ("le-connection-abort-by-local"),
    // or still has one pending (InProgress); one more attempt usually gets through.
    if (!connected && (connected.error().kind == ErrorKind::in_progress ||
                       connected.error().text == kConnectionAbortedByLocal)) {
        if (connected.error().kind == ErrorKind::in_progress) await_pending_connect();
        connected = call_connect();
    }
    if (!connected) {
        return connected;
    }
    // bluetoothd may answer Connect without signalling Connected=true, or signal it late: what it
    // answers now goes into the mirror.
    session_->refresh_device(path_, {"Connected", "ServicesResolved"});
    if (auto device = session_->mirror().device(path_)) session_->resume_discovery(device->adapter);
    return {};
}

central::Result<void> BluezPeripheral::call_connect() {
    return session_->call(path_,
                          [](sdbus::IProxy& proxy) {
                              proxy.callMethod("Connect").onInterface(kDevice1).withTimeout(kCallTimeout);
                          },
                          {"org.bluez.Error.AlreadyConnected"});
}

// The attempt that was in progress ends one way or the other (the link comes up, or the attempt's own
// time limit passes); then a new one may start.
void BluezPeripheral::await_pending_connect() {
    const auto deadline = std::chrono::steady_clock::now() + kPendingConnectGuard;
    session_->mirror().wait_until(deadline, [&](const ObjectMirror& mirror) {
        const auto* entry = mirror.find_locked(path_);
        return entry == nullptr || !entry->device || entry->device->connected;
    });
}

// No error name is excused here, so a refusal by bluetoothd comes back to the caller.
central::Result<void> BluezPeripheral::disconnect() {
    return session_->call(path_, [](sdbus::IProxy& proxy) {
        proxy.callMethod("Disconnect").onInterface(kDevice1).withTimeout(kCallTimeout);
    });
}

central::Result<void> BluezPeripheral::discover_services() {
    if (auto synced = session_->ensure_synced(); !synced) {
        return synced;
    }
    // Connect answers once the link is up; the GATT objects are complete when ServicesResolved is.
    auto result = Resolution::Pending;
    auto deadline = std::chrono::steady_clock::now() + kResolveTimeout;
    session_->mirror().wait_until(deadline, [&](const ObjectMirror& mirror) {
        result = resolution_of(mirror, path_, session_->online());
        return result != Resolution::Pending;
    });
    switch (result) {
        case Resolution::Resolved:
            return read_resolved_tree();
        case Resolution::Disconnected:
            return central::fail(ErrorKind::not_connected, std::string(central::errors::kNotConnected));
        case Resolution::Vanished:
            return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
        case Resolution::ServiceGone:
            return std::unexpected(service_unavailable());
        case Resolution::Pending:
            break;
    }
    return std::unexpected(timed_out_after(kResolveTimeout));
}

// bluetoothd may signal ServicesResolved before the InterfacesAdded of the device's GATT objects, of some or
// of all of them (bluez#1489); the tree it answers afterwards holds them all. A read already on its way
// when this one asks may have been answered before the resolution; the next one was not.
central::Result<void> BluezPeripheral::read_resolved_tree() {
    for (int attempt = 0; attempt < 2 && session_->mirror().resolved_tree_pending(path_); ++attempt) {
        if (auto synced = session_->ensure_synced(true); !synced) return synced;
    }
    return {};
}

// Built from the mirror at each call and without an error to return: before discover_services
// succeeds the list may be empty or partial.
std::vector<central::Service> BluezPeripheral::services() {
    return central::ordered_services(session_->mirror().services_of(path_));
}

std::vector<central::Characteristic> BluezPeripheral::characteristics() {
    return central::ordered_characteristics(services());
}

central::Result<std::vector<std::uint8_t>> BluezPeripheral::read(
    const central::Characteristic& characteristic) {
    std::vector<std::uint8_t> value;
    auto& router = session_->router();
    router.begin_read(characteristic.locator);
    auto result = session_->call(characteristic.locator, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("ReadValue")
            .onInterface(kGattCharacteristic1)
            .withTimeout(kCallTimeout)
            .withArguments(PropertyMap{})
            .storeResultsTo(value);
    });
    router.end_read(path_, characteristic.locator, result ? &value : nullptr);
    if (!result) {
        return std::unexpected(naming_operation(result.error(), "read"));
    }
    return value;
}

central::Result<void> BluezPeripheral::write(const central::Characteristic& characteristic,
                                             std::span<const std::uint8_t> value, central::WriteType type) {
    PropertyMap options{{"type", sdbus::Variant(std::string(
                                     type == central::WriteType::WithResponse ? "request" : "command"))}};
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    return naming(session_->call(characteristic.locator,
                                 [&](sdbus::IProxy& proxy) {
                                     proxy.callMethod("WriteValue")
                                         .onInterface(kGattCharacteristic1)
                                         .withTimeout(kCallTimeout)
                                         .withArguments(bytes, options);
                                 }),
                  type == central::WriteType::WithResponse ? "write" : "write-without-response");
}

central::Result<void> BluezPeripheral::subscribe(const central::Characteristic& characteristic) {
    // NotifyAcquired is present exactly when the characteristic offers AcquireNotify. One the mirror
    // does not know (any more) is left to bluetoothd, whose answer says why. Value changes on the bus
    // are the default: one ordered stream for all of the device's characteristics.
    auto known = session_->mirror().characteristic(characteristic.locator);
    bool acquire = session_->acquire_notify() && known && known->notify_acquired;
    auto subscribed =
        naming(acquire ? acquire_notify(characteristic) : start_notify(characteristic), "notify");
    if (subscribed) {
        session_->router().keep_for_next_stream(path_);
    }
    return subscribed;
}

central::Result<void> BluezPeripheral::start_notify(const central::Characteristic& characteristic) {
    auto result = session_->call(characteristic.locator, [](sdbus::IProxy& proxy) {
        proxy.callMethod("StartNotify").onInterface(kGattCharacteristic1).withTimeout(kCallTimeout);
    });
    if (result) {
        session_->mirror().mark_notifying(characteristic.locator);
    }
    return result;
}

central::Result<void> BluezPeripheral::acquire_notify(const central::Characteristic& characteristic) {
    if (session_->socket_open(characteristic.locator)) {
        return {};
    }
    sdbus::UnixFd fd;
    std::uint16_t mtu = 0;
    auto result = session_->call(characteristic.locator, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("AcquireNotify")
            .onInterface(kGattCharacteristic1)
            .withTimeout(kCallTimeout)
            .withArguments(PropertyMap{})
            .storeResultsTo(fd, mtu);
    });
    if (!result) {
        return result;
    }
    session_->attach_socket(characteristic.locator, path_, characteristic.uuid, characteristic.value_handle,
                            fd.release());
    session_->mirror().note_mtu(characteristic.locator, mtu);
    return {};
}

central::Result<void> BluezPeripheral::unsubscribe(const central::Characteristic& characteristic) {
    // Closing an acquired socket is how its owner stops those notifications; there is no call.
    if (session_->release_socket(characteristic.locator)) {
        return {};
    }
    // StopNotify without our session fails; one that is not notifying has nothing to stop. One the
    // mirror does not know is left to bluetoothd.
    auto known = session_->mirror().characteristic(characteristic.locator);
    if (known && !known->notifying) {
        return {};
    }
    auto result = session_->call(characteristic.locator, [](sdbus::IProxy& proxy) {
        proxy.callMethod("StopNotify").onInterface(kGattCharacteristic1).withTimeout(kCallTimeout);
    });
    if (result) {
        // Value changes that follow the reply are no longer notifications, whenever Notifying's
        // signal comes.
        session_->mirror().mark_notifying(characteristic.locator, false);
    }
    return naming(std::move(result), "notify");
}

central::Result<std::vector<std::uint8_t>> BluezPeripheral::read_descriptor(
    const central::Descriptor& descriptor) {
    std::vector<std::uint8_t> value;
    auto result = session_->call(descriptor.locator, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("ReadValue")
            .onInterface(kGattDescriptor1)
            .withTimeout(kCallTimeout)
            .withArguments(PropertyMap{})
            .storeResultsTo(value);
    });
    if (!result) {
        return std::unexpected(naming_operation(result.error(), "read"));
    }
    return value;
}

// Asked for by device path, although BlueZ puts MTU on the characteristics. Empty when the mirror
// has no value for this device.
std::optional<std::uint16_t> BluezPeripheral::mtu() {
    return session_->mirror().mtu_of(path_);
}

std::uint64_t BluezPeripheral::services_version() {
    return session_->mirror().gatt_version(path_);
}

// bluetoothd keeps a device's attribute cache until the device is removed (bluez#191, bleak#882).
central::Result<void> BluezPeripheral::refresh_services() {
    auto device = session_->mirror().device(path_);
    if (!device) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    // Removing a paired device would drop its keys: it keeps its cache, which bluetoothd checks
    // against the peripheral's database hash when the link comes up again.
    if (device->paired || device->bonded) {
        if (device->connected) {
            if (auto done = disconnect(); !done) return done;
        }
        const auto deadline = std::chrono::steady_clock::now() + kResolveTimeout;
        session_->mirror().wait_until(deadline, [&](const ObjectMirror& mirror) {
            const auto* entry = mirror.find_locked(path_);
            return entry == nullptr || !entry->device || !entry->device->connected;
        });
    } else if (auto heard = remove_and_hear_again(device->adapter); !heard) {
        return heard;
    }
    if (auto done = connect(); !done) return done;
    return discover_services();
}

central::Result<void> BluezPeripheral::remove_and_hear_again(const std::string& adapter_path) {
    if (auto removed = session_->call(adapter_path,
                                      [this](sdbus::IProxy& proxy) {
                                          proxy.callMethod("RemoveDevice")
                                              .onInterface(kAdapter1)
                                              .withTimeout(kCallTimeout)
                                              .withArguments(sdbus::ObjectPath(path_));
                                      },
                                      {"org.bluez.Error.DoesNotExist"});
        !removed) {
        return removed;
    }
    auto present = [&](bool wanted) {
        return [this, wanted](const ObjectMirror& mirror) {
            const auto* entry = mirror.find_locked(path_);
            return (entry != nullptr && entry->device) == wanted;
        };
    };
    session_->mirror().wait_until(std::chrono::steady_clock::now() + kCallTimeout, present(false));
    // It comes back when it is heard advertising: through this client's discovery if one runs, else
    // through one of its own for the while.
    const bool own_discovery = !session_->discovering(adapter_path);
    if (own_discovery) {
        PropertyMap filter{{"Transport", sdbus::Variant(std::string("le"))}};
        if (auto started = session_->start_discovery(adapter_path, filter); !started) return started;
    }
    const bool heard =
        session_->mirror().wait_until(std::chrono::steady_clock::now() + kHearAgainGuard, present(true));
    if (own_discovery) (void)session_->stop_discovery(adapter_path);
    if (!heard) return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    return {};
}

// Opened under the device's path, the same key that read and subscribe give the router, so a
// stream is not tied to one characteristic.
central::Result<std::unique_ptr<central::NotificationStream>> BluezPeripheral::notifications() {
    return session_->router().open(path_);
}

central::Result<central::PairingState> BluezPeripheral::pairing_state() {
    auto device = session_->mirror().device(path_);
    if (!device) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    // Where BlueZ does not export Bonded, the record keeps its default and bonded reads false.
    return central::PairingState{device->paired, device->bonded, device->trusted};
}

central::Result<void> BluezPeripheral::pair(central::PairingAgent& agent) {
    // Pairing goes through the pairing desk and not through BusSession::call, so a broken
    // connection is checked for here first.
    if (session_->lost()) {
        return std::unexpected(bus_lost());
    }
    // Registration comes before pairing because bluetoothd puts its questions, such as a passkey,
    // to a registered agent while Pair is running.
    if (auto registered = session_->pairing_desk().ensure_registered(); !registered) {
        return registered;
    }
    return session_->pairing_desk().pair(path_, agent);
}

central::Result<void> BluezPeripheral::set_trusted(bool trusted) {
    return session_->call(path_, [&](sdbus::IProxy& proxy) {
        proxy.setProperty("Trusted").onInterface(kDevice1).toValue(trusted);
    });
}

// RemoveDevice is the adapter's: the device's own object names it.
central::Result<void> BluezPeripheral::forget() {
    auto device = session_->mirror().device(path_);
    if (!device) {
        return central::fail(ErrorKind::not_found, std::string(central::errors::kDeviceNotFound));
    }
    // The call goes to the adapter's path with the device as its argument. BlueZ then removes the
    // device object along with its pairing data, and once the mirror hears of that, lookups by
    // this path answer not_found.
    return session_->call(device->adapter, [this](sdbus::IProxy& proxy) {
        proxy.callMethod("RemoveDevice")
            .onInterface(kAdapter1)
            .withTimeout(kCallTimeout)
            .withArguments(sdbus::ObjectPath(path_));
    });
}

}  // namespace gattlink::bluez
