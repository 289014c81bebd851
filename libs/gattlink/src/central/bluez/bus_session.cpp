#include "bus_session.hpp"

#include <algorithm>

namespace gattlink::bluez {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Subscribed before the first GetManagedObjects so that no change falls between the two.
constexpr const char* kObjectManagerRule =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',path='/'";
constexpr const char* kPropertiesRule =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/bluez'";
constexpr const char* kOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.bluez'";

// More than the calls that can be pending on one connection in practice.
constexpr int kClosingSteps = 100000;

// A hang guard for the wait on GetManagedObjects, whose own time limit comes first.
constexpr std::chrono::seconds kSyncGuard = kCallTimeout + std::chrono::seconds(5);

}  // namespace

Error bluez_error(const sdbus::Error& error) {
    return bluez_error(error.getName(), error.getMessage(), kCallTimeout);
}

central::Result<std::shared_ptr<BusSession>> BusSession::open(std::shared_ptr<central::ChangeCounter> changes,
                                                              bool acquire_notify) {
    std::shared_ptr<BusSession> session(new BusSession());
    session->changes_ = std::move(changes);
    session->acquire_notify_ = acquire_notify;
    try {
        session->connection_ = sdbus::createSystemBusConnection();
        session->root_ = sdbus::createProxy(*session->connection_, kService, "/");
        session->pairing_desk_ = std::make_unique<PairingDesk>(*session->connection_);
        session->subscribe();
    } catch (const sdbus::Error& error) {
        return central::fail(ErrorKind::bus_lost, "Cannot use the system bus: " + error.getMessage());
    }
    session->event_loop_ = std::thread([raw = session.get()] { raw->run_event_loop(); });
    return session;
}

BusSession::~BusSession() {
    if (event_loop_.joinable()) {
        connection_->leaveEventLoop();
        event_loop_.join();
    }
    pairing_desk_.reset();
    sockets_.clear();
    matches_.clear();
    root_.reset();
}

void BusSession::subscribe() {
    matches_.push_back(connection_->addMatch(kObjectManagerRule, [this](sdbus::Message& message) {
        if (message.getMemberName() == "InterfacesAdded") {
            on_interfaces_added(message);
        } else if (message.getMemberName() == "InterfacesRemoved") {
            on_interfaces_removed(message);
        }
    }));
    matches_.push_back(connection_->addMatch(
        kPropertiesRule, [this](sdbus::Message& message) { on_properties_changed(message); }));
    matches_.push_back(connection_->addMatch(
        kOwnerRule, [this](sdbus::Message& message) { on_name_owner_changed(message); }));
}

// sdbus-c++'s own loop thread lets a broken connection's exception end the process; this one
// marks the session lost instead, so that calls fail with text and the next use opens a new one.
void BusSession::run_event_loop() {
    try {
        connection_->enterEventLoop();
        return;
    } catch (const sdbus::Error&) {
        mark_lost();
    }
    // A closing sd-bus connection answers each pending call with an error, one per processing step;
    // without these steps a call waiting for its reply would wait for ever.
    try {
        for (int step = 0; step < kClosingSteps && connection_->processPendingRequest(); ++step) {
        }
    } catch (const sdbus::Error&) {
    }
}

void BusSession::mark_lost() {
    lost_ = true;
    online_ = false;
    mirror_.clear();
    sync_.lose(bus_lost());
    changes_->bump();
}

// Handlers: a malformed signal is dropped; an exception must not reach the event loop.
void BusSession::on_interfaces_added(sdbus::Message& message) try {
    sdbus::ObjectPath path;
    InterfaceMap interfaces;
    message >> path >> interfaces;
    mirror_.add(path, interfaces);
    // A device's attribute database changing (Service Changed) is heard by whoever shows it.
    if (interfaces.contains(kAdapter1) || interfaces.contains(kGattService1) ||
        interfaces.contains(kGattCharacteristic1) || interfaces.contains(kGattDescriptor1))
        changes_->bump();
} catch (const sdbus::Error&) {
}

void BusSession::on_interfaces_removed(sdbus::Message& message) try {
    sdbus::ObjectPath path;
    std::vector<std::string> interfaces;
    message >> path >> interfaces;
    // A device that goes away takes its link with it. Devices without one come and go by the hundred in
    // a crowded room and change nothing a watcher looks at.
    const bool device_gone = std::ranges::find(interfaces, kDevice1) != interfaces.end();
    const auto device = device_gone ? mirror_.device(path) : std::nullopt;
    const bool link_gone = device_gone && (!device || device->connected);
    const auto names = [&](std::initializer_list<const char*> wanted) {
        return std::ranges::any_of(wanted, [&](const char* name) {
            return std::ranges::find(interfaces, name) != interfaces.end();
        });
    };
    mirror_.remove(path, interfaces);
    if (link_gone || names({kAdapter1, kGattService1, kGattCharacteristic1, kGattDescriptor1}))
        changes_->bump();
} catch (const sdbus::Error&) {
}

void BusSession::on_properties_changed(sdbus::Message& message) try {
    std::string interface;
    PropertyMap changed;
    std::vector<std::string> invalidated;
    message >> interface >> changed >> invalidated;
    // What the adapter state is made of, and links; not Discovering, RSSI and the like, which change often.
    const bool counts =
        (interface == kAdapter1 && (changed.contains("Powered") || changed.contains("PowerState") ||
                                    changed.contains("Alias") || changed.contains("Address"))) ||
        (interface == kDevice1 && changed.contains("Connected"));
    if (interface == kDevice1) {
        if (auto paired = changed.find("Paired"); paired != changed.end() &&
                                                  paired->second.containsValueOfType<bool>() &&
                                                  paired->second.get<bool>())
            pairing_desk_->device_paired(message.getPath());
    }
    if (auto value = mirror_.change(message.getPath(), interface, changed, invalidated)) {
        router_.publish_value_change(value->device_path, value->characteristic_path,
                                     {value->uuid, value->value_handle, std::move(value->value)});
    }
    if (counts) changes_->bump();
} catch (const sdbus::Error&) {
}

void BusSession::on_name_owner_changed(sdbus::Message& message) try {
    std::string name, old_owner, new_owner;
    message >> name >> old_owner >> new_owner;
    sync_.invalidate();
    pairing_desk_->owner_changed(new_owner);
    if (new_owner.empty()) {
        online_ = false;
        mirror_.clear();
    }
    changes_->bump();
} catch (const sdbus::Error&) {
}

central::Result<void> BusSession::ensure_synced(bool fresh) {
    if (lost()) {
        return std::unexpected(bus_lost());
    }
    auto step = sync_.begin(fresh);
    if (!step) {
        return std::unexpected(step.error());
    }
    if (*step == MirrorSync::Step::current) {
        return {};
    }
    if (*step == MirrorSync::Step::start) {
        try {
            root_->callMethodAsync("GetManagedObjects")
                .onInterface(kObjectManager)
                .withTimeout(kCallTimeout)
                .uponReplyInvoke([this](const sdbus::Error* error, const ObjectMirror::Snapshot& objects) {
                    on_managed_objects(error, objects);
                });
        } catch (const sdbus::Error& error) {
            fail_sync(bluez_error(error));
        }
    }
    return sync_.wait(kSyncGuard);
}

void BusSession::on_managed_objects(const sdbus::Error* error, const ObjectMirror::Snapshot& objects) {
    if (error != nullptr) {
        fail_sync(bluez_error(*error));
        return;
    }
    // Installed here, on the event loop thread, so that no signal handled after the reply is undone.
    mirror_.replace_all(objects);
    online_ = true;
    sync_.succeed();
}

void BusSession::fail_sync(Error error) {
    if (error.kind == ErrorKind::bus_lost) {
        mark_lost();
    } else {
        sync_.fail(std::move(error));
    }
}

void BusSession::refresh_device(const std::string& device_path, std::initializer_list<const char*> names) {
    PropertyMap answers;
    for (const auto* name : names) {
        (void)call(device_path, [&](sdbus::IProxy& proxy) {
            answers.emplace(name, proxy.getProperty(name).onInterface(kDevice1));
        });
    }
    const bool connected = answers.contains("Connected");
    (void)mirror_.change(device_path, kDevice1, answers, {});
    if (connected) changes_->bump();
}

central::Result<void> BusSession::start_discovery(const std::string& adapter_path,
                                                  const PropertyMap& filter) {
    auto filtered = call(adapter_path, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("SetDiscoveryFilter")
            .onInterface(kAdapter1)
            .withTimeout(kCallTimeout)
            .withArguments(filter);
    });
    if (!filtered) return filtered;
    // Discovery is per client: InProgress means this client's session is already running.
    auto started =
        call(adapter_path,
             [](sdbus::IProxy& proxy) {
                 proxy.callMethod("StartDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout);
             },
             {"org.bluez.Error.InProgress"});
    if (started) {
        std::lock_guard lock(discoveries_mutex_);
        discoveries_.insert_or_assign(adapter_path, filter);
    }
    return started;
}

central::Result<void> BusSession::stop_discovery(const std::string& adapter_path) {
    auto stopped = call(adapter_path, [](sdbus::IProxy& proxy) {
        proxy.callMethod("StopDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout);
    });
    if (stopped) {
        std::lock_guard lock(discoveries_mutex_);
        discoveries_.erase(adapter_path);
    }
    return stopped;
}

bool BusSession::discovering(const std::string& adapter_path) const {
    std::lock_guard lock(discoveries_mutex_);
    return discoveries_.contains(adapter_path);
}

void BusSession::resume_discovery(const std::string& adapter_path) {
    std::optional<PropertyMap> filter;
    {
        std::lock_guard lock(discoveries_mutex_);
        if (auto found = discoveries_.find(adapter_path); found != discoveries_.end()) filter = found->second;
    }
    if (!filter) return;
    bool running = true;
    (void)call(adapter_path, [&](sdbus::IProxy& proxy) {
        running = proxy.getProperty("Discovering").onInterface(kAdapter1).get<bool>();
    });
    if (running) return;
    // Our session may still be listed while the radio no longer scans: it is ended and started anew.
    (void)call(adapter_path, [](sdbus::IProxy& proxy) {
        proxy.callMethod("StopDiscovery").onInterface(kAdapter1).withTimeout(kCallTimeout);
    });
    (void)start_discovery(adapter_path, *filter);
}

void BusSession::attach_socket(const std::string& characteristic_path, const std::string& device_path,
                               const Uuid& uuid, std::uint16_t value_handle, int fd) {
    sockets_.attach(characteristic_path, fd,
                    [this, device_path, uuid, value_handle](std::vector<std::uint8_t> value) {
                        router_.publish(device_path, {uuid, value_handle, std::move(value)});
                    });
}

bool BusSession::socket_open(const std::string& characteristic_path) {
    return sockets_.open(characteristic_path);
}

bool BusSession::release_socket(const std::string& characteristic_path) {
    return sockets_.release(characteristic_path);
}

}  // namespace gattlink::bluez
