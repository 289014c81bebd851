#include "advertisement.hpp"

#include <algorithm>

#include "central/bluez/bluez_objects.hpp"

namespace gattlink::bluez {

namespace {

constexpr const char* kLEAdvertisement1 = "org.bluez.LEAdvertisement1";
constexpr const char* kLEAdvertisingManager1 = "org.bluez.LEAdvertisingManager1";
constexpr std::chrono::seconds kRegisterTimeout{25};

}  // namespace

Advertisement::Advertisement(ServerBus& bus, std::string path, const DeviceProfile& profile,
                             const ServingAdapter& adapter)
    : bus_(bus), path_(std::move(path)) {
    const auto& data = profile.advertising;
    object_ = sdbus::createObject(bus_.connection(), path_);
    auto* raw = object_.get();
    object_->registerProperty("Type").onInterface(kLEAdvertisement1).withGetter([] {
        return std::string("peripheral");
    });
    // General discoverable, so that centrals without a discovery filter list it too.
    object_->registerProperty("Discoverable").onInterface(kLEAdvertisement1).withGetter([] { return true; });
    if (profile.name)
        object_->registerProperty("LocalName")
            .onInterface(kLEAdvertisement1)
            .withGetter([name = *profile.name] { return name; });
    if (!data.service_uuids.empty()) {
        std::vector<std::string> uuids;
        for (const auto& uuid : data.service_uuids) uuids.push_back(uuid.to_string());
        object_->registerProperty("ServiceUUIDs").onInterface(kLEAdvertisement1).withGetter([uuids] {
            return uuids;
        });
    }
    if (!data.manufacturer_data.empty()) {
        std::map<std::uint16_t, sdbus::Variant> entries;
        for (const auto& entry : data.manufacturer_data)
            entries[entry.company_id] = sdbus::Variant(entry.value);
        object_->registerProperty("ManufacturerData").onInterface(kLEAdvertisement1).withGetter([entries] {
            return entries;
        });
    }
    if (!data.service_data.empty()) {
        std::map<std::string, sdbus::Variant> entries;
        for (const auto& entry : data.service_data)
            entries[entry.uuid.to_string()] = sdbus::Variant(entry.value);
        object_->registerProperty("ServiceData").onInterface(kLEAdvertisement1).withGetter([entries] {
            return entries;
        });
    }
    if (data.appearance)
        object_->registerProperty("Appearance")
            .onInterface(kLEAdvertisement1)
            .withGetter([appearance = *data.appearance] { return appearance; });
    // The TX power on the air is the controller's; BlueZ adds it where the adapter can.
    const auto& includes = adapter.supported_includes;
    if (data.tx_power && std::ranges::find(includes, "tx-power") != includes.end())
        object_->registerProperty("Includes").onInterface(kLEAdvertisement1).withGetter([] {
            return std::vector<std::string>{"tx-power"};
        });
    object_->registerMethod("Release").onInterface(kLEAdvertisement1).implementedAs([this, raw] {
        if (!bus_.from_bluetoothd(*raw))
            throw sdbus::Error("org.bluez.Error.NotAuthorized",
                               "Only bluetoothd may call Tessaly's served objects");
        released_ = true;
    });
    object_->finishRegistration();
}

Advertisement::~Advertisement() {
    object_.reset();
}

central::Result<void> Advertisement::register_with(const std::string& adapter_path) {
    return bus_.call(adapter_path, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("RegisterAdvertisement")
            .onInterface(kLEAdvertisingManager1)
            .withTimeout(kRegisterTimeout)
            .withArguments(sdbus::ObjectPath(path_), PropertyMap{});
    });
}

central::Result<void> Advertisement::unregister_from(const std::string& adapter_path) {
    if (released_) return {};
    return bus_.call(adapter_path, [&](sdbus::IProxy& proxy) {
        proxy.callMethod("UnregisterAdvertisement")
            .onInterface(kLEAdvertisingManager1)
            .withTimeout(kRegisterTimeout)
            .withArguments(sdbus::ObjectPath(path_));
    });
}

}  // namespace gattlink::bluez
