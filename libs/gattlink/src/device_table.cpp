#include "device_table.hpp"

#include <utility>

#include "gattlink/address.hpp"

namespace gattlink {

namespace {

BleDevice describe(std::string id, central::Peripheral& peripheral,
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

std::vector<BleDevice> DeviceTable::refresh(const std::vector<std::shared_ptr<central::Peripheral>>& listed) {
    std::vector<BleDevice> devices;
    devices.reserve(listed.size());
    // A peripheral replaced may hold the last reference to a bus connection: it goes after the lock.
    std::vector<std::shared_ptr<central::Peripheral>> replaced;
    replaced.reserve(listed.size());
    auto table = peripherals_->lock();
    for (const auto& peripheral : listed) {
        std::string id = peripheral->id();
        auto properties = peripheral->properties();
        // A peripheral without properties stays addressable; it is only left out of the list.
        if (properties && *properties) devices.push_back(describe(id, *peripheral, **properties));
        replaced.push_back(std::exchange((*table)[std::move(id)], peripheral));
    }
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
