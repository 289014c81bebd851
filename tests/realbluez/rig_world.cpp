/*
 * Plays the contract tests' world on real controllers. Adding a peripheral takes a free
 * controller, makes both sides forget each other, starts the script and waits until the central's
 * adapter lists it. From then on the address the test gave is only a key: it leads to the
 * controller and the running script, and id_of translates it to the address the central sees.
 * Pairing state and power go through the D-Bus client, while notifications, received writes and
 * disconnects are requests to the script. Operations the rig cannot stage throw std::logic_error.
 */
#include "rig_world.hpp"

#include <stdexcept>

#include "gattlink/bluez.hpp"
#include "gattlink/hex.hpp"
#include "rig_peripheral_json.hpp"

namespace central_contract {

namespace central = gattlink::central;
using realbluez::kCentralAdapter;

// The address can be asked for here because stack_ is declared before central_address_ and so is
// built first.
RigWorld::RigWorld() : central_address_(stack_.adapter_address(kCentralAdapter)) {
    central_ = gattlink::bluez::make_bluez_central();
}

// This world lets go of the central before it ends the peripherals and removes their devices.
// Entries that were dropped earlier have no peripheral left, but they are still parted, since the
// peripheral's controller may remember the central.
RigWorld::~RigWorld() {
    central_.reset();
    for (auto& [address, placed] : peripherals_) {
        placed.peripheral.reset();
        part(placed);
    }
    // A test may have left hci0 switched off through switch_power; the controllers outlive this
    // object, so the next world would find it that way.
    stack_.set_powered(kCentralAdapter, true);
}

// Needs only the controller's name, so it works before a peripheral is started and after it has
// ended.
void RigWorld::part(const Placed& placed) {
    stack_.forget(kCentralAdapter, stack_.adapter_address(placed.adapter));
    stack_.forget(placed.adapter, central_address_);
}

// An address that was never added is returned unchanged. A dropped one is still translated,
// because its entry stays in the map.
std::string RigWorld::id_of(const std::string& address) const {
    auto found = peripherals_.find(address);
    return found == peripherals_.end() ? address : stack_.adapter_address(found->second.adapter);
}

// Each peripheral's bluetoothd serves GATT (Service Changed among it) and device information itself;
// GAP is served too but hidden from the central's clients.
std::vector<Uuid> RigWorld::stack_services() const {
    return {Uuid::from_u16(0x1800), Uuid::from_u16(0x1801), Uuid::from_u16(0x180A)};
}

// Above every handle bluetoothd gives its own services (GAP, GATT, device information).
std::uint16_t RigWorld::first_handle() const {
    return realbluez::kFirstHandle;
}

// bluetoothd's own ATT MTU on both sides (main.conf's ExchangeMTU, 517 by default).
std::optional<std::uint16_t> RigWorld::link_mtu(const PeripheralSpec&) const {
    return 517;
}

// An entry whose peripheral was dropped counts as absent, so requests to it throw instead of going
// through a null pointer.
RigWorld::Placed& RigWorld::placed(const std::string& address) {
    auto found = peripherals_.find(address);
    if (found == peripherals_.end() || !found->second.peripheral)
        throw std::logic_error("no peripheral " + address + " on the rig");
    return found->second;
}

void RigWorld::add(const PeripheralSpec& peripheral) {
    if (free_adapters_.empty())
        throw std::logic_error("the rig has no controller left for " + peripheral.address);
    Placed placed{free_adapters_.front(), nullptr};
    // The controller is taken for good, as drop does not give it back: with hci1 and hci2 in the
    // list, a third add in one world throws even after a drop.
    free_adapters_.erase(free_adapters_.begin());
    // Must come before discover, which would otherwise be satisfied at once by a device left over
    // from an earlier test on this controller, along with its old keys and attribute cache.
    part(placed);
    placed.peripheral = std::make_unique<realbluez::RigPeripheral>(
        realbluez::peripheral_description(peripheral, placed.adapter));
    // Uses the controller's real address, known once the script is running, and not the one in the
    // spec.
    stack_.discover(kCentralAdapter, placed.peripheral->address());
    // Recorded only after the central's adapter has listed it. Adding a dropped address again
    // replaces its entry with the new controller.
    peripherals_[peripheral.address] = std::move(placed);
}

// Only the central's side forgets here. The entry stays, without a peripheral, so that id_of can
// still answer and the destructor can clear the other side.
void RigWorld::drop(const std::string& address) {
    auto& dropped = placed(address);
    dropped.peripheral.reset();
    stack_.forget(kCentralAdapter, stack_.adapter_address(dropped.adapter));
}

void RigWorld::advertise(const std::string&, std::int16_t) {
    throw std::logic_error("btvirt reports no signal strength");
}

void RigWorld::remove_adapter() {
    throw std::logic_error("the rig's controllers stay");
}

void RigWorld::add_adapter(const std::string&) {
    throw std::logic_error("the rig's controllers stay");
}

// Alias and address are read from bluetoothd on each call; the two flags at the end are fixed
// values.
central::AdapterInfo RigWorld::adapter_info(const std::string& name) const {
    return {name, stack_.adapter_alias(name), stack_.adapter_address(name), true, false};
}

void RigWorld::switch_power(bool powered) {
    stack_.set_powered(kCentralAdapter, powered);
}

void RigWorld::stop_service() {
    throw std::logic_error("the rig's bluetoothd serves the whole run");
}

void RigWorld::start_service() {
    throw std::logic_error("the rig's bluetoothd serves the whole run");
}

// The peripheral is the one that ends the link, so the central sees it lost from the far side.
void RigWorld::drop_link(const std::string& address) {
    placed(address).peripheral->ask({{"op", "disconnect"}});
}

void RigWorld::fail_next(const std::string&, const Uuid&, Operation, const central::Error&) {
    throw std::logic_error("a real peripheral fails as it fails");
}

void RigWorld::notify(const std::string& address, const Uuid& characteristic,
                      const std::vector<Bytes>& values) {
    notify_where(address, {{"char", characteristic.to_string()}}, values);
}

void RigWorld::notify_at(const std::string& address, std::uint16_t value_handle,
                         const std::vector<Bytes>& values) {
    notify_where(address, {{"at", value_handle}}, values);
}

// The locator is taken by value because it grows into the request: {"at": 258} becomes {"at": 258,
// "op": "notify", "values": [...]}. All values travel in one request, in the order given.
void RigWorld::notify_where(const std::string& address, nlohmann::json locator,
                            const std::vector<Bytes>& values) {
    nlohmann::json hex = nlohmann::json::array();
    for (const auto& value : values) hex.push_back(gattlink::bytes_to_hex(value));
    locator["op"] = "notify";
    locator["values"] = hex;
    placed(address).peripheral->ask(locator);
}

std::vector<ReceivedWrite> RigWorld::writes(const std::string& address, const Uuid& characteristic) {
    return writes_where(address, {{"char", characteristic.to_string()}});
}

std::vector<ReceivedWrite> RigWorld::writes_at(const std::string& address, std::uint16_t value_handle) {
    return writes_where(address, {{"at", value_handle}});
}

std::vector<ReceivedWrite> RigWorld::writes_where(const std::string& address, nlohmann::json locator) {
    auto& target = placed(address);
    // A write without response is on its way when the central's call returns; a read on the same link
    // goes over the air after it, so once the read is answered the peripheral's controller has them all.
    stack_.read_over_link(kCentralAdapter, target.peripheral->address(), realbluez::kDatabaseHash);
    locator["op"] = "writes";
    std::vector<ReceivedWrite> received;
    for (const auto& write : target.peripheral->ask(locator)) {
        // Any type other than "command" is taken as a write with response.
        received.push_back({gattlink::hex_to_bytes(write["value"].get<std::string>()).value(),
                            write["type"] == "command" ? central::WriteType::WithoutResponse
                                                       : central::WriteType::WithResponse});
    }
    return received;
}

}  // namespace central_contract
