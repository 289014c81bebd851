/*
 * Acts on bluetoothd over the system bus, through one connection that lasts as long as the object
 * and proxies made for the call at hand. An adapter and an address are turned into bluetoothd's
 * object path, and the device calls work from that path. Nothing about devices is remembered here,
 * so each answer reflects the bus at that moment. D-Bus errors reach the caller as exceptions,
 * except that forgetting an unknown device is accepted and an unreadable device property comes
 * back empty.
 */
#include "rig_stack.hpp"

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace realbluez {
namespace {

using Properties = std::map<std::string, sdbus::Variant>;
using Objects = std::map<sdbus::ObjectPath, std::map<std::string, Properties>>;

// Hang guards only: btvirt's controllers hear an advertiser within a second or two.
constexpr std::chrono::seconds kDiscoveryGuard{60};

}  // namespace

// No event loop is started on the connection: the calls in this class wait for their replies
// themselves.
RigStack::RigStack() : connection_(sdbus::createSystemBusConnection()) {}

std::string RigStack::device_path(const std::string& adapter, const std::string& address) {
    std::string path = "/org/bluez/" + adapter + "/dev_" + address;
    // A D-Bus object path may not contain colons. Letters keep their case, so the address has to
    // be in upper case, as bluetoothd writes it in its paths.
    for (auto& c : path) {
        if (c == ':') c = '_';
    }
    return path;
}

std::string RigStack::adapter_address(const std::string& adapter) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", "/org/bluez/" + adapter);
    return proxy->getProperty("Address").onInterface("org.bluez.Adapter1").get<std::string>();
}

std::string RigStack::adapter_alias(const std::string& adapter) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", "/org/bluez/" + adapter);
    return proxy->getProperty("Alias").onInterface("org.bluez.Adapter1").get<std::string>();
}

// Returns at once, without a discovery session, when the device is already listed. A caller that
// needs a fresh sighting must therefore call forget first.
void RigStack::discover(const std::string& adapter, const std::string& address) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", "/org/bluez/" + adapter);
    auto root = sdbus::createProxy(*connection_, "org.bluez", "/");
    const auto wanted = device_path(adapter, address);
    // Fetches bluetoothd's whole object tree and looks for the exact path. The map is local, so a
    // device that vanished between two polls does not linger in it.
    auto listed = [&] {
        Objects objects;
        root->callMethod("GetManagedObjects")
            .onInterface("org.freedesktop.DBus.ObjectManager")
            .storeResultsTo(objects);
        return objects.contains(sdbus::ObjectPath(wanted));
    };
    if (listed()) return;
    // The filter belongs to this client's session and is set before discovery starts, so the
    // session looks for Low Energy devices alone.
    proxy->callMethod("SetDiscoveryFilter")
        .onInterface("org.bluez.Adapter1")
        .withArguments(Properties{{"Transport", sdbus::Variant(std::string("le"))}});
    proxy->callMethod("StartDiscovery").onInterface("org.bluez.Adapter1");
    const auto deadline = std::chrono::steady_clock::now() + kDiscoveryGuard;
    bool found = false;
    // The listing is checked before the clock, so it is looked at even when the deadline has
    // passed, and `found` keeps the last result for the check after the loop.
    while (!(found = listed()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stopped before the failure is thrown, so that a device that was not heard does not leave the
    // session running.
    proxy->callMethod("StopDiscovery").onInterface("org.bluez.Adapter1");
    if (!found) throw std::runtime_error(adapter + " did not hear " + address);
}

void RigStack::forget(const std::string& adapter, const std::string& address) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", "/org/bluez/" + adapter);
    try {
        proxy->callMethod("RemoveDevice")
            .onInterface("org.bluez.Adapter1")
            .withArguments(sdbus::ObjectPath(device_path(adapter, address)));
    } catch (const sdbus::Error& error) {
        // Only the unknown device is accepted, which lets callers forget without checking first.
        // Other errors, such as a missing adapter, still surface.
        if (error.getName() != "org.bluez.Error.DoesNotExist") throw;
    }
}

void RigStack::set_powered(const std::string& adapter, bool powered) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", "/org/bluez/" + adapter);
    proxy->setProperty("Powered").onInterface("org.bluez.Adapter1").toValue(powered);
}

sdbus::Variant RigStack::adapter_property(const std::string& adapter, const std::string& name) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", "/org/bluez/" + adapter);
    return proxy->getProperty(name).onInterface("org.bluez.Adapter1");
}

// The value stays a variant, so the caller must ask for the type the property really has.
std::optional<sdbus::Variant> RigStack::device_property(const std::string& adapter,
                                                        const std::string& address, const std::string& name) {
    auto proxy = sdbus::createProxy(*connection_, "org.bluez", device_path(adapter, address));
    try {
        return proxy->getProperty(name).onInterface("org.bluez.Device1");
    } catch (const sdbus::Error&) {
        // A device that is not there, a property it lacks and a failed call all look the same to
        // the caller.
        return std::nullopt;
    }
}

std::vector<std::pair<std::string, std::string>> RigStack::attribute_paths(const std::string& adapter,
                                                                           const std::string& address,
                                                                           const std::string& interface) {
    auto root = sdbus::createProxy(*connection_, "org.bluez", "/");
    Objects objects;
    root->callMethod("GetManagedObjects")
        .onInterface("org.freedesktop.DBus.ObjectManager")
        .storeResultsTo(objects);
    // The trailing slash leaves out the device's own object and keeps only what lies below it.
    const auto device = device_path(adapter, address) + "/";
    std::vector<std::pair<std::string, std::string>> found;
    // The map is sorted by path, and that gives the result its order: service000a comes before
    // service0010.
    for (const auto& [path, interfaces] : objects) {
        auto attribute = interfaces.find(interface);
        if (path.starts_with(device) && attribute != interfaces.end())
            found.emplace_back(path, attribute->second.at("UUID").get<std::string>());
    }
    return found;
}

// The value read is thrown away; what counts is that the call returns only after the read has been
// answered. When bluetoothd lists no attributes for the device, the loop has nothing to visit and
// the call ends in the exception.
void RigStack::read_over_link(const std::string& adapter, const std::string& address,
                              const std::string& uuid) {
    for (const auto& [path, found] : attribute_paths(adapter, address, "org.bluez.GattCharacteristic1")) {
        // Compared as text, so the UUID must be in the full lower-case form that kDatabaseHash
        // has, not a short one such as "2b2a".
        if (found != uuid) continue;
        std::vector<std::uint8_t> value;
        sdbus::createProxy(*connection_, "org.bluez", path)
            ->callMethod("ReadValue")
            .onInterface("org.bluez.GattCharacteristic1")
            .withArguments(Properties{})
            .storeResultsTo(value);
        return;
    }
    throw std::runtime_error(address + " has no characteristic " + uuid);
}

}  // namespace realbluez
