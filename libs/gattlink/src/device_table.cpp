#include "device_table.hpp"

#include <utility>

#include "gattlink/address.hpp"

namespace gattlink {

namespace {

BleDevice describe_device(std::string id, central::Peripheral& peripheral,
                          const central::PeripheralProperties& properties) {
    BleDevice device;
    device.id = std::move(id);
    device.name = properties.local_name.value_or("");
    device.rssi = properties.rssi.value_or(-128);
    device.address = format_address(peripheral.address());
    // A state the central cannot tell is shown as not connected: the device stays in the list, and
    // connecting again is harmless.
    device.connected = peripheral.is_connected().value_or(false);
    return device;
}

}  // namespace

DeviceTable::DeviceTable() : peripherals_(std::make_shared<runtime::FifoMutex<Map>>()) {}

std::vector<DeviceTable::Described> DeviceTable::describe(
    const std::vector<std::shared_ptr<central::Peripheral>>& listed) {
    std::vector<Described> devices;
    devices.reserve(listed.size());
    // A peripheral replaced may hold the last reference to a bus connection: it goes after the lock.
    std::vector<std::shared_ptr<central::Peripheral>> replaced;
    replaced.reserve(listed.size());
    auto table = peripherals_->lock();
    for (std::size_t at = 0; at < listed.size(); ++at) {
        const auto& peripheral = listed[at];
        std::string id = peripheral->id();
        auto properties = peripheral->properties();
        // A peripheral without properties stays addressable; it is only left out of the list.
        if (properties && *properties)
            devices.push_back({describe_device(id, *peripheral, **properties), at});
        auto [slot, added] = table->try_emplace(std::move(id), peripheral);
        if (!added && slot->second != peripheral) replaced.push_back(std::exchange(slot->second, peripheral));
    }
    return devices;
}

std::vector<BleDevice> DeviceTable::refresh(const std::vector<std::shared_ptr<central::Peripheral>>& listed) {
    auto described = describe(listed);
    std::vector<BleDevice> devices;
    devices.reserve(described.size());
    for (auto& entry : described) devices.push_back(std::move(entry.device));
    return devices;
}

central::Result<std::shared_ptr<central::Peripheral>> DeviceTable::resolve(std::string_view id) {
    auto table = peripherals_->lock();
    auto found = table->find(std::string(id));
    if (found == table->end())
        return central::fail(ErrorKind::not_found, "Device not found: " + std::string(id));
    return found->second;
}

}  // namespace gattlink
