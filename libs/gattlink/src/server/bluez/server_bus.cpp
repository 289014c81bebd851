#include "server_bus.hpp"

#include <algorithm>

#include "central/bluez/bluez_errors.hpp"
#include "central/bluez/bluez_objects.hpp"
#include "gattlink/address.hpp"

namespace gattlink::bluez {

namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kLEAdvertisingManager1 = "org.bluez.LEAdvertisingManager1";
constexpr const char* kGattManager1 = "org.bluez.GattManager1";
constexpr std::chrono::seconds kCallTimeout{25};

constexpr const char* kObjectManagerRule =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',path='/'";
constexpr const char* kOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.bluez'";

template <class T>
std::optional<T> property(const PropertyMap& properties, const std::string& name) {
    const auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>()) return std::nullopt;
    return found->second.get<T>();
}

// "hci1" for "/org/bluez/hci1".
std::string last_part(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// BlueZ names a device's object after its address: "dev_00_AA_01_00_00_00".
std::string address_in_path(const std::string& path) {
    auto name = last_part(path);
    if (!name.starts_with("dev_")) return {};
    name = name.substr(4);
    std::ranges::replace(name, '_', ':');
    return parse_address(name) ? name : std::string();
}

bool under(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.starts_with(parent) && path[parent.size()] == '/';
}

}  // namespace

Error refusal_error(const sdbus::Error& error) {
    auto translated = bluez_error(error.getName(), error.getMessage(), kCallTimeout);
    switch (translated.kind) {
        case ErrorKind::service_unavailable:
        case ErrorKind::bus_lost:
        case ErrorKind::timeout:
            return translated;
        default:
            return {translated.kind, error.getMessage().empty() ? error.getName() : error.getMessage()};
    }
}

central::Result<std::unique_ptr<ServerBus>> ServerBus::open() {
    std::unique_ptr<ServerBus> bus(new ServerBus());
    try {
        bus->connection_ = sdbus::createSystemBusConnection();
        bus->matches_.push_back(
            bus->connection_->addMatch(kObjectManagerRule, [raw = bus.get()](sdbus::Message& m) {
                if (m.getMemberName() == "InterfacesAdded") raw->on_interfaces_added(m);
                if (m.getMemberName() == "InterfacesRemoved") raw->on_interfaces_removed(m);
            }));
        bus->matches_.push_back(bus->connection_->addMatch(
            kOwnerRule, [raw = bus.get()](sdbus::Message& m) { raw->on_owner_changed(m); }));
    } catch (const sdbus::Error& error) {
        return central::fail(ErrorKind::bus_lost, "Cannot use the system bus: " + error.getMessage());
    }
    bus->event_loop_ = std::thread([raw = bus.get()] { raw->run_event_loop(); });
    try {
        auto daemon = sdbus::createProxy(*bus->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        std::string name;
        daemon->callMethod("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kService))
            .storeResultsTo(name);
        std::lock_guard lock(bus->mutex_);
        bus->bluetoothd_ = std::move(name);
    } catch (const sdbus::Error& error) {
        if (error.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner")
            return std::unexpected(service_unavailable());
        return std::unexpected(refusal_error(error));
    }
    return bus;
}

ServerBus::~ServerBus() {
    if (event_loop_.joinable()) {
        connection_->leaveEventLoop();
        event_loop_.join();
    }
    matches_.clear();
}

// As the central's session: a broken connection ends this loop, not the process.
void ServerBus::run_event_loop() {
    try {
        connection_->enterEventLoop();
    } catch (const sdbus::Error&) {
    }
}

std::string ServerBus::bluetoothd() const {
    std::lock_guard lock(mutex_);
    return bluetoothd_;
}

bool ServerBus::from_bluetoothd(const sdbus::IObject& object) const {
    const auto* message = object.getCurrentlyProcessedMessage();
    if (message == nullptr) return false;
    const auto sender = message->getSender();
    std::lock_guard lock(mutex_);
    return !bluetoothd_.empty() && sender == bluetoothd_;
}

central::Result<ServerBus::ManagedObjects> ServerBus::managed_objects() {
    ManagedObjects objects;
    auto listed = call("/", [&](sdbus::IProxy& proxy) {
        proxy.callMethod("GetManagedObjects")
            .onInterface(kObjectManager)
            .withTimeout(kCallTimeout)
            .storeResultsTo(objects);
    });
    if (!listed) return std::unexpected(listed.error());
    return objects;
}

central::Result<ServingAdapter> ServerBus::find_adapter(const std::optional<std::string>& wanted) {
    auto listed = managed_objects();
    if (!listed) return std::unexpected(listed.error());
    const auto& objects = *listed;
    std::optional<ServingAdapter> first;
    for (const auto& [path, interfaces] : objects) {
        const auto adapter = interfaces.find(kAdapter1);
        if (adapter == interfaces.end() || !interfaces.contains(kGattManager1)) continue;
        ServingAdapter found{path, property<std::string>(adapter->second, "Address").value_or(""), {}};
        if (const auto manager = interfaces.find(kLEAdvertisingManager1); manager != interfaces.end())
            found.supported_includes =
                property<std::vector<std::string>>(manager->second, "SupportedIncludes")
                    .value_or(std::vector<std::string>{});
        const bool named =
            wanted && (last_part(path) == *wanted ||
                       (parse_address(*wanted) && parse_address(*wanted) == parse_address(found.address)));
        if (named) return found;
        if (!first) first = found;
    }
    if (wanted) return central::fail(ErrorKind::not_found, "Adapter not found: " + *wanted);
    if (!first) return central::fail(ErrorKind::not_ready, "No BLE adapter found. Is Bluetooth enabled?");
    return *first;
}

central::Result<void> ServerBus::watch_links(const std::string& adapter_path,
                                             std::function<void(const std::string&, bool)> changed) {
    const std::string rule =
        "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='"
        "PropertiesChanged',"
        "path_namespace='" +
        adapter_path + "'";
    try {
        matches_.push_back(
            connection_->addMatch(rule, [this](sdbus::Message& m) { on_properties_changed(m); }));
    } catch (const sdbus::Error& error) {
        return std::unexpected(refusal_error(error));
    }
    auto listed = managed_objects();
    if (!listed) return std::unexpected(listed.error());
    const auto& objects = *listed;
    std::lock_guard lock(mutex_);
    watched_adapter_ = adapter_path;
    for (const auto& [path, interfaces] : objects) {
        const auto device = interfaces.find(kDevice1);
        if (device == interfaces.end() || !under(path, adapter_path)) continue;
        addresses_[path] = property<std::string>(device->second, "Address").value_or(address_in_path(path));
        if (property<bool>(device->second, "Connected").value_or(false)) linked_.insert(path);
    }
    link_changed_ = std::move(changed);
    return {};
}

std::string ServerBus::address_of(const std::string& device_path) const {
    std::lock_guard lock(mutex_);
    const auto found = addresses_.find(device_path);
    return found != addresses_.end() ? found->second : address_in_path(device_path);
}

std::vector<std::string> ServerBus::linked() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> addresses;
    for (const auto& path : linked_) {
        const auto found = addresses_.find(path);
        addresses.push_back(found != addresses_.end() ? found->second : address_in_path(path));
    }
    return addresses;
}

void ServerBus::note_device(const std::string& path, const PropertyMap& properties) {
    std::function<void(const std::string&, bool)> changed;
    std::string address;
    std::optional<bool> now;
    {
        std::lock_guard lock(mutex_);
        if (watched_adapter_.empty() || !under(path, watched_adapter_)) return;
        if (auto given = property<std::string>(properties, "Address")) addresses_[path] = *given;
        if (!addresses_.contains(path)) addresses_[path] = address_in_path(path);
        address = addresses_[path];
        const auto connected = property<bool>(properties, "Connected");
        if (!connected || *connected == linked_.contains(path)) return;
        if (*connected) {
            linked_.insert(path);
        } else {
            linked_.erase(path);
        }
        now = connected;
        changed = link_changed_;
    }
    if (changed && now) changed(address, *now);
}

// Handlers: a malformed signal is dropped; an exception must not reach the event loop.
void ServerBus::on_interfaces_added(sdbus::Message& message) try {
    sdbus::ObjectPath path;
    InterfaceMap interfaces;
    message >> path >> interfaces;
    if (const auto device = interfaces.find(kDevice1); device != interfaces.end())
        note_device(path, device->second);
} catch (const sdbus::Error&) {
}

void ServerBus::on_interfaces_removed(sdbus::Message& message) try {
    sdbus::ObjectPath path;
    std::vector<std::string> interfaces;
    message >> path >> interfaces;
    if (std::ranges::find(interfaces, kDevice1) == interfaces.end()) return;
    note_device(path, {{"Connected", sdbus::Variant(false)}});
    std::lock_guard lock(mutex_);
    addresses_.erase(path);
} catch (const sdbus::Error&) {
}

void ServerBus::on_properties_changed(sdbus::Message& message) try {
    std::string interface;
    PropertyMap changed;
    std::vector<std::string> invalidated;
    message >> interface >> changed >> invalidated;
    if (interface == kDevice1) note_device(message.getPath(), changed);
} catch (const sdbus::Error&) {
}

void ServerBus::on_owner_changed(sdbus::Message& message) try {
    std::string name, old_owner, new_owner;
    message >> name >> old_owner >> new_owner;
    std::lock_guard lock(mutex_);
    bluetoothd_ = new_owner;
} catch (const sdbus::Error&) {
}

}  // namespace gattlink::bluez
