#include "gatt_application.hpp"

#include <algorithm>
#include <cstdio>

#include "central/bluez/bluez_objects.hpp"

namespace gattlink::bluez {

namespace {

constexpr const char* kGattManager1 = "org.bluez.GattManager1";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr std::chrono::seconds kRegisterTimeout{25};

using Options = std::map<std::string, sdbus::Variant>;

// bluetoothd's own descriptors, made from the characteristic's flags.
bool stacks_own(const Uuid& descriptor) {
    return descriptor == Uuid::from_u16(0x2902) || descriptor == Uuid::from_u16(0x2900);
}

std::string numbered(const std::string& prefix, std::uint16_t handle) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", handle);
    return prefix + digits;
}

std::uint16_t offset_of(const Options& options) {
    const auto found = options.find("offset");
    return found != options.end() && found->second.containsValueOfType<std::uint16_t>()
               ? found->second.get<std::uint16_t>()
               : 0;
}

std::string device_of(const Options& options) {
    const auto found = options.find("device");
    return found != options.end() && found->second.containsValueOfType<sdbus::ObjectPath>()
               ? std::string(found->second.get<sdbus::ObjectPath>())
               : std::string();
}

// bluetoothd 5.66 tells WriteValue no write type ("device", "link" and "mtu" only); later ones
// pass "type". Without it, a characteristic that takes one kind of write took that kind.
std::optional<central::WriteType> write_type_of(const Options& options, std::uint8_t properties) {
    const auto found = options.find("type");
    if (found != options.end() && found->second.containsValueOfType<std::string>()) {
        const auto type = found->second.get<std::string>();
        if (type == "command") return central::WriteType::WithoutResponse;
        if (type == "request" || type == "reliable") return central::WriteType::WithResponse;
    }
    const bool with = properties & central::property::kWrite;
    const bool without = properties & central::property::kWriteWithoutResponse;
    if (with && !without) return central::WriteType::WithResponse;
    if (without && !with) return central::WriteType::WithoutResponse;
    return std::nullopt;
}

const sdbus::Error& not_authorized() {
    static const sdbus::Error error("org.bluez.Error.NotAuthorized",
                                    "Only bluetoothd may call Tessaly's served objects");
    return error;
}

const sdbus::Error& invalid_offset() {
    static const sdbus::Error error("org.bluez.Error.InvalidOffset", "Invalid offset");
    return error;
}

// The Characteristic Extended Properties value the profile captured, if any.
std::optional<std::uint16_t> extended_properties(const ProfileCharacteristic& characteristic) {
    for (const auto& descriptor : characteristic.descriptors) {
        if (descriptor.uuid != Uuid::from_u16(0x2900) || !descriptor.value || descriptor.value->empty())
            continue;
        const auto& bytes = *descriptor.value;
        return static_cast<std::uint16_t>(bytes[0] | (bytes.size() > 1 ? bytes[1] << 8 : 0));
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> characteristic_flags(const ProfileCharacteristic& characteristic) {
    namespace property = central::property;
    static constexpr std::pair<std::uint8_t, const char*> kFlags[] = {
        {property::kBroadcast, "broadcast"},
        {property::kRead, "read"},
        {property::kWriteWithoutResponse, "write-without-response"},
        {property::kWrite, "write"},
        {property::kNotify, "notify"},
        {property::kIndicate, "indicate"},
        {property::kAuthenticatedSignedWrites, "authenticated-signed-writes"},
    };
    std::vector<std::string> flags;
    for (const auto& [bit, name] : kFlags) {
        if (characteristic.properties & bit) flags.emplace_back(name);
    }
    // bluetoothd writes the extended properties from these two flags.
    if (characteristic.properties & property::kExtendedProperties) {
        const auto extended = extended_properties(characteristic).value_or(0);
        if (extended & 0x0001) flags.emplace_back("reliable-write");
        if (extended & 0x0002) flags.emplace_back("writable-auxiliaries");
    }
    return flags;
}

GattApplication::GattApplication(ServerBus& bus, ServedDatabase& database, std::string root,
                                 const std::vector<const ProfileService*>& services, std::uint16_t shift)
    : bus_(bus), database_(database), root_(std::move(root)), shift_(shift) {
    root_object_ = sdbus::createObject(bus_.connection(), root_);
    root_object_->addObjectManager();
    // bluetoothd adds the attributes in the order GetManagedObjects lists them, and with chosen
    // handles keeps that order in the database too, so that a characteristic listed before one at a
    // lower handle breaks every central's discovery. sd-bus lists an object's children newest first:
    // made last to first, they are listed in handle order.
    for (auto service = services.rbegin(); service != services.rend(); ++service) export_service(**service);
}

GattApplication::~GattApplication() {
    characteristics_.clear();
    while (!objects_.empty()) objects_.pop_back();
    root_object_.reset();
}

void GattApplication::check_caller(const sdbus::IObject& object) const {
    if (!bus_.from_bluetoothd(object)) throw not_authorized();
}

void GattApplication::export_service(const ProfileService& service) {
    const auto path = numbered(root_ + "/service", service.handle);
    auto object = sdbus::createObject(bus_.connection(), path);
    object->registerProperty("UUID").onInterface(kGattService1).withGetter([uuid = service.uuid.to_string()] {
        return uuid;
    });
    object->registerProperty("Primary").onInterface(kGattService1).withGetter([primary = service.primary] {
        return primary;
    });
    const std::uint16_t handle = service.handle + shift_;
    object->registerProperty("Handle")
        .onInterface(kGattService1)
        .withGetter([handle] { return handle; })
        .withSetter([](const std::uint16_t&) {});
    object->finishRegistration();
    objects_.push_back(std::move(object));
    for (auto characteristic = service.characteristics.rbegin();
         characteristic != service.characteristics.rend(); ++characteristic)
        export_characteristic(path, *characteristic);
}

void GattApplication::export_characteristic(const std::string& service_path,
                                            const ProfileCharacteristic& characteristic) {
    const auto path = numbered(service_path + "/char", characteristic.value_handle);
    auto object = sdbus::createObject(bus_.connection(), path);
    auto* raw = object.get();
    const auto handle = characteristic.value_handle;
    const auto properties = characteristic.properties;
    object->registerProperty("UUID")
        .onInterface(kGattCharacteristic1)
        .withGetter([uuid = characteristic.uuid.to_string()] { return uuid; });
    object->registerProperty("Service").onInterface(kGattCharacteristic1).withGetter([service_path] {
        return sdbus::ObjectPath(service_path);
    });
    object->registerProperty("Flags")
        .onInterface(kGattCharacteristic1)
        .withGetter([flags = characteristic_flags(characteristic)] { return flags; });
    export_value(*object, kGattCharacteristic1, handle, properties);
    if (properties & (central::property::kNotify | central::property::kIndicate)) {
        object->registerMethod("StartNotify")
            .onInterface(kGattCharacteristic1)
            .implementedAs([this, raw, handle] {
                check_caller(*raw);
                database_.subscribe(handle);
            });
        object->registerMethod("StopNotify")
            .onInterface(kGattCharacteristic1)
            .implementedAs([this, raw, handle] {
                check_caller(*raw);
                database_.unsubscribe(handle);
            });
        // An indication's confirmation: nothing to do.
        object->registerMethod("Confirm").onInterface(kGattCharacteristic1).implementedAs([this, raw] {
            check_caller(*raw);
        });
    }
    object->finishRegistration();
    characteristics_[handle] = raw;
    objects_.push_back(std::move(object));
    for (auto descriptor = characteristic.descriptors.rbegin();
         descriptor != characteristic.descriptors.rend(); ++descriptor) {
        if (!stacks_own(descriptor->uuid)) export_descriptor(path, *descriptor);
    }
}

void GattApplication::export_value(sdbus::IObject& object, const char* interface, std::uint16_t handle,
                                   std::uint8_t properties) {
    const std::uint16_t asked = handle + shift_;
    // bluetoothd sets the handle it chose; only its own value counts.
    object.registerProperty("Handle")
        .onInterface(interface)
        .withGetter([asked] { return asked; })
        .withSetter([](const std::uint16_t&) {});
    object.registerMethod("ReadValue")
        .onInterface(interface)
        .withInputParamNames("options")
        .withOutputParamNames("value")
        .implementedAs([this, raw = &object, handle](const Options& options) {
            check_caller(*raw);
            auto value = database_.read(handle, offset_of(options), bus_.address_of(device_of(options)));
            if (!value) throw invalid_offset();
            return std::move(*value);
        });
    object.registerMethod("WriteValue")
        .onInterface(interface)
        .withInputParamNames("value", "options")
        .implementedAs([this, raw = &object, handle, properties](const std::vector<std::uint8_t>& value,
                                                                 const Options& options) {
            check_caller(*raw);
            if (!database_.write(handle, value, offset_of(options), write_type_of(options, properties),
                                 bus_.address_of(device_of(options))))
                throw invalid_offset();
        });
}

void GattApplication::export_descriptor(const std::string& characteristic_path,
                                        const ProfileDescriptor& descriptor) {
    const auto path = numbered(characteristic_path + "/desc", descriptor.handle);
    auto object = sdbus::createObject(bus_.connection(), path);
    const auto handle = descriptor.handle;
    std::vector<std::string> flags{"read"};
    if (std::ranges::find(descriptor.flags, "write") != descriptor.flags.end()) flags.emplace_back("write");
    object->registerProperty("UUID")
        .onInterface(kGattDescriptor1)
        .withGetter([uuid = descriptor.uuid.to_string()] { return uuid; });
    object->registerProperty("Characteristic")
        .onInterface(kGattDescriptor1)
        .withGetter([characteristic_path] { return sdbus::ObjectPath(characteristic_path); });
    object->registerProperty("Flags").onInterface(kGattDescriptor1).withGetter([flags] { return flags; });
    // A descriptor takes writes with response alone.
    export_value(*object, kGattDescriptor1, handle, central::property::kWrite);
    object->finishRegistration();
    objects_.push_back(std::move(object));
}

central::Result<void> GattApplication::register_with(const std::string& adapter_path) {
    return bus_.call(adapter_path, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("RegisterApplication")
            .onInterface(kGattManager1)
            .withTimeout(kRegisterTimeout)
            .withArguments(sdbus::ObjectPath(root_), PropertyMap{});
    });
}

central::Result<void> GattApplication::unregister_from(const std::string& adapter_path) {
    return bus_.call(adapter_path, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("UnregisterApplication")
            .onInterface(kGattManager1)
            .withTimeout(kRegisterTimeout)
            .withArguments(sdbus::ObjectPath(root_));
    });
}

bool GattApplication::notify(std::uint16_t value_handle, const std::vector<std::uint8_t>& value) {
    const auto found = characteristics_.find(value_handle);
    if (found == characteristics_.end()) return false;
    try {
        auto signal = found->second->createSignal(kProperties, "PropertiesChanged");
        // To bluetoothd alone: no other peer on the bus hears the values.
        signal.setDestination(bus_.bluetoothd());
        signal << std::string(kGattCharacteristic1) << PropertyMap{{"Value", sdbus::Variant(value)}}
               << std::vector<std::string>{};
        found->second->emitSignal(signal);
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

}  // namespace gattlink::bluez
