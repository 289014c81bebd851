/*
 * Carries out the contract's requests on an in-memory central. Adding a peripheral translates its
 * spec into builder calls; later requests find that peripheral by address and act on it directly,
 * or act on the central for adapters, power and the service. The central handed to the test is the
 * same object, so whatever is staged here shows up there. A peripheral must be added before it can
 * advertise, notify, fail or report its writes, because the lookup throws on an unknown address.
 */
#include "sim_world.hpp"

#include <stdexcept>

namespace central_contract {

namespace sim = gattlink::sim;

namespace {

// The simulated central's call that carries the contract's operation.
sim::Call call_of(Operation operation) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when Operation grows. The throw below is reached only by a value that has no case.
    switch (operation) {
        case Operation::connect:
            return sim::Call::Connect;
        case Operation::read:
            return sim::Call::Read;
        case Operation::write:
            return sim::Call::Write;
        case Operation::subscribe:
            return sim::Call::Subscribe;
        case Operation::unsubscribe:
            return sim::Call::Unsubscribe;
        case Operation::read_descriptor:
            return sim::Call::ReadDescriptor;
    }
    throw std::logic_error("an operation without its call");
}

}  // namespace

void SimWorld::add(const PeripheralSpec& peripheral) {
    sim::PeripheralBuilder builder(peripheral.address);
    // Optional fields are passed on only when set, so an absent one leaves the builder's own
    // default in place.
    if (peripheral.name) builder.name(*peripheral.name);
    if (peripheral.rssi) builder.rssi(*peripheral.rssi);
    if (peripheral.mtu) builder.mtu(*peripheral.mtu);
    // The passkey travels only with a prompt; a spec that sets a passkey alone pairs as if it had
    // none.
    if (peripheral.pairing) builder.pairing({*peripheral.pairing, peripheral.passkey, false});
    const auto& advertised = peripheral.advertised;
    if (advertised.address_type) builder.address_type(*advertised.address_type);
    if (advertised.tx_power) builder.tx_power(*advertised.tx_power);
    if (advertised.appearance) builder.appearance(*advertised.appearance);
    for (const auto& data : advertised.manufacturer_data)
        builder.manufacturer_data(data.company_id, data.value);
    for (const auto& data : advertised.service_data) builder.service_data(data.uuid, data.value);
    for (const auto& uuid : advertised.service_uuids) builder.advertised_service(uuid);
    for (const auto& structure : advertised.structures)
        builder.advertising_structure(structure.type, structure.value);
    if (advertised.flags) builder.advertising_flags(*advertised.flags);
    // Order matters: characteristic() names no service, so each call has to follow the service()
    // it belongs to, and the contract numbers handles in this order. A first characteristic with
    // one descriptor takes 0x0002 to 0x0004, which puts the next one's value at 0x0006.
    for (const auto& service : peripheral.services) {
        builder.service(service.uuid, service.primary);
        for (const auto& characteristic : service.characteristics) {
            std::vector<sim::DescriptorSpec> descriptors;
            for (const auto& descriptor : characteristic.descriptors) {
                // The simulator has its own DescriptorSpec, distinct from the contract's struct of
                // the same name, hence the copy field by field.
                descriptors.push_back({descriptor.uuid, descriptor.value, descriptor.flags});
            }
            builder.characteristic(characteristic.uuid, characteristic.properties, characteristic.value,
                                   std::move(descriptors));
        }
    }
    central_->add(builder);
}

void SimWorld::drop(const std::string& address) {
    central_->remove(address);
}

void SimWorld::advertise(const std::string& address, std::int16_t rssi) {
    find(address)->advertise(rssi);
}

void SimWorld::remove_adapter() {
    // Removes "hci0" by name, so adapters plugged in through add_adapter are not touched.
    central_->unplug_adapter("hci0");
}

void SimWorld::add_adapter(const std::string& name) {
    central_->add_adapter(name);
}

// The simulated central's defaults for the n-th adapter.
gattlink::central::AdapterInfo SimWorld::adapter_info(const std::string& name) const {
    // The address ends in whatever follows the first three characters of the name: "hci1" gives
    // 5A:00:00:00:00:01. A single digit keeps the last octet two digits long, and a name shorter
    // than three characters makes substr throw.
    return {name, "Simulated " + name, "5A:00:00:00:00:0" + name.substr(3), true, false};
}

void SimWorld::switch_power(bool powered) {
    // A refusal throws, so that a case cannot carry on with the adapter in the wrong power state.
    if (!central_->adapter(0)->set_powered(powered))
        throw std::logic_error("the simulated adapter refused power");
}

void SimWorld::stop_service() {
    central_->set_reach(sim::SimCentral::Reach::service_stopped);
}

void SimWorld::start_service() {
    central_->set_reach(sim::SimCentral::Reach::reachable);
}

void SimWorld::drop_link(const std::string& address) {
    find(address)->drop_link();
}

void SimWorld::fail_next(const std::string& address, const Uuid&, Operation operation,
                         const gattlink::central::Error& as_shown) {
    // The failure is planned by kind of call and the characteristic is not used, so a case must
    // make the operation it means to fail the next one of that kind on this peripheral.
    find(address)->faults().fail_next(call_of(operation), as_shown);
}

void SimWorld::notify(const std::string& address, const Uuid& characteristic,
                      const std::vector<Bytes>& values) {
    auto peripheral = find(address);
    for (const auto& value : values) peripheral->notify_subscribers(characteristic, value);
}

std::vector<ReceivedWrite> SimWorld::writes(const std::string& address, const Uuid& characteristic) {
    std::vector<ReceivedWrite> received;
    for (const auto& write : find(address)->writes()) {
        // Matches keep the order of the peripheral's log; no match gives an empty list, while an
        // unknown address throws.
        if (write.uuid == characteristic) received.push_back({write.value, write.type});
    }
    return received;
}

void SimWorld::notify_at(const std::string& address, std::uint16_t value_handle,
                         const std::vector<Bytes>& values) {
    auto peripheral = find(address);
    for (const auto& value : values) peripheral->notify_subscribers_at(value_handle, value);
}

std::vector<ReceivedWrite> SimWorld::writes_at(const std::string& address, std::uint16_t value_handle) {
    std::vector<ReceivedWrite> received;
    for (const auto& write : find(address)->writes()) {
        // The value handle tells apart characteristics that share a UUID, which the UUID filter in
        // writes() cannot do.
        if (write.value_handle == value_handle) received.push_back({write.value, write.type});
    }
    return received;
}

std::shared_ptr<sim::SimPeripheral> SimWorld::find(const std::string& address) const {
    for (auto& peripheral : central_->peripherals()) {
        // The comparison is exact, letter case included. The result is never null, which is why
        // callers dereference it unchecked.
        if (peripheral->id() == address) return peripheral;
    }
    throw std::logic_error("no simulated peripheral " + address);
}

}  // namespace central_contract
