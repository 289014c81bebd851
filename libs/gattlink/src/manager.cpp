/*
 * Carries out the Bluetooth operations of a central on devices named by identifier, and reports
 * what happens on its own as events. A listing fills the device table; the other device operations
 * resolve their identifier there, find the characteristic or descriptor in the cache or on the
 * peripheral, and call the peripheral. Values cross this interface as hex text. Connecting starts
 * the watch of a link, and watch() compares adapters, links and service databases with what was
 * last known. Central errors keep their kind and gain a prefix.
 */
#include "gattlink/manager.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "adapter_choice.hpp"
#include "characteristic_cache.hpp"
#include "database_watch.hpp"
#include "device_details.hpp"
#include "device_listing.hpp"
#include "device_table.hpp"
#include "gattlink/handle.hpp"
#include "gattlink/hex.hpp"
#include "link_watch.hpp"
#include "notification_forwarder.hpp"
#include "pairing_questions.hpp"
#include "profile_capture.hpp"
#include "runtime/fifo_mutex.hpp"

namespace gattlink {

namespace {

// The manager's prefix before the central's text; the central's kind stays.
std::unexpected<Error> failed(std::string_view what, const Error& reason) {
    // `what` brings its own separator: "Failed to read: " and "no reply" give "Failed to read: no
    // reply". Keeping the kind lets a caller still tell a timeout from a missing device.
    std::string text(what);
    text.append(reason.text);
    return std::unexpected(Error{reason.kind, std::move(text)});
}

}  // namespace

// Each table sits behind its own lock. Lock order: `adapter` before `scanning` or `peripherals`;
// no other two are ever held together.
struct BleManager::Fields {
    // Source of the adapter list and of the change signal that watch() waits on; set in the
    // constructor and not replaced afterwards.
    std::shared_ptr<central::Central> central;
    // The adapter in use. It is null until init(), select_adapter() or the watch stores one, so
    // code that takes the lock checks the pointer before using it.
    std::shared_ptr<runtime::FifoMutex<std::shared_ptr<central::Adapter>>> adapter =
        std::make_shared<runtime::FifoMutex<std::shared_ptr<central::Adapter>>>();
    // Filled by get_devices() and get_device_listing(). An identifier that neither has seen cannot
    // be resolved, so a listing has to come before connect() and the other device operations.
    DeviceTable peripherals;
    // Characteristics by device, found by UUID or by handle. Entries of a device are dropped when
    // its link ends or its services are read anew, so that old handles are not used on a new
    // database.
    CharacteristicCache characteristic_cache;
    // Whether a scan of this manager is on, as far as its own requests and the watch can tell; the
    // adapter is not asked.
    std::shared_ptr<runtime::FifoMutex<bool>> scanning = std::make_shared<runtime::FifoMutex<bool>>(false);
    // Has to stay declared before `pairing_questions`, whose initializer reads it: members are
    // initialized in declaration order, and the order in a constructor's list does not change
    // that. It is also destroyed after the members below it.
    runtime::Sender<BleEvent> event_tx;
    PairingQuestions pairing_questions{event_tx};
    NotificationTasks notification_tasks;
    DeviceListing listing;
    AdapterChoice adapter_choice;
    // Opened after a successful connect or refresh, and closed before a deliberate disconnect.
    // What is still open when a link is found down counts as a loss.
    LinkWatch links;
    // The services version last taken for a device, against which report_changed_databases()
    // compares the current one.
    DatabaseWatch databases;
    // What the watch last sent, so that only changes are sent.
    std::optional<BleAdapterState> sent_state;

    Fields(runtime::Sender<BleEvent> tx, std::shared_ptr<central::Central> c)
        : central(std::move(c)), event_tx(std::move(tx)) {}

    Result<void> request_scan(bool start);
    Result<central::Characteristic> find_characteristic(std::string_view id, std::string_view uuid);
    Result<central::Characteristic> find_attribute(std::string_view id, std::uint16_t handle);
    // A write of the caller's type, or of the type the characteristic's properties prefer.
    Result<void> write(central::Peripheral& peripheral, const central::Characteristic& characteristic,
                       std::string_view value, std::optional<central::WriteType> chosen);
    // Subscribes, and tells the forwarder which event the characteristic's notifications become.
    Result<void> subscribe(std::string_view id, const std::shared_ptr<central::Peripheral>& peripheral,
                           const central::Characteristic& characteristic, bool by_handle);
    Result<void> unsubscribe(central::Peripheral& peripheral, const central::Characteristic& characteristic);
    // One look at the central: the adapter in use follows it, and a changed state is sent.
    void follow_adapters(std::stop_token stop);
    // Sends connection_lost for each watched link that is down.
    void report_lost_links(std::stop_token stop);
    // Sends services_discovered with the new tree for each watched link whose database changed.
    void report_changed_databases(std::stop_token stop);
    // The peripheral's services as records, cached afresh, with the database version they stand for.
    std::vector<BleService> take_services(std::string_view id, central::Peripheral& peripheral);
};

// Asks the central nothing: the adapter slot stays empty until init() or the first round of
// watch() fills it.
BleManager::BleManager(runtime::Sender<BleEvent> event_tx, std::shared_ptr<central::Central> central)
    : fields_(std::make_unique<Fields>(std::move(event_tx), std::move(central))) {}

// Defaulted here rather than in the header because the unique_ptr needs the complete Fields type
// to destroy it, and Fields is defined in this file.
BleManager::~BleManager() = default;

Result<void> BleManager::init() {
    auto adapters = fields_->central->adapters();
    if (!adapters) return failed("Failed to get adapters: ", adapters.error());
    if (adapters->empty())
        return central::fail(ErrorKind::not_ready, "No BLE adapter found. Is Bluetooth enabled?");
    auto chosen = fields_->adapter_choice.choose(*adapters);
    // Drops the list's references before the lock is taken, so that letting go of the adapters not
    // chosen does not happen under it.
    adapters->clear();
    // The adapter replaced may hold the last reference to a bus connection: it goes after the lock.
    const auto replaced = std::exchange(*fields_->adapter->lock(), std::move(chosen));
    // The lock above was a temporary and ended with its statement, so `replaced` is let go here
    // without it.
    return {};
}

// All or nothing: one adapter that cannot describe itself fails the whole call. select_adapter()
// is more lenient and passes over such an adapter.
Result<std::vector<central::AdapterInfo>> BleManager::get_adapters() {
    auto adapters = fields_->central->adapters();
    if (!adapters) return failed("Failed to get adapters: ", adapters.error());
    std::vector<central::AdapterInfo> described;
    described.reserve(adapters->size());
    for (const auto& adapter : *adapters) {
        auto info = adapter->info();
        if (!info) return failed("Failed to get adapters: ", info.error());
        described.push_back(std::move(*info));
    }
    return described;
}

// The adapter's lock is held across the central's call and the change of the flag, so no other
// adapter can be put in the slot between the two and leave the flag describing the wrong one.
Result<void> BleManager::Fields::request_scan(bool start) {
    auto slot = adapter->lock();
    if (!*slot) return central::fail(ErrorKind::not_ready, "BLE adapter not initialized");
    auto result = start ? (*slot)->start_scan({}) : (*slot)->stop_scan();
    // Returning here leaves the flag as it was: a failed stop still counts as scanning, a failed
    // start does not begin to.
    if (!result) return failed(start ? "Failed to start scan: " : "Failed to stop scan: ", result.error());
    *scanning->lock() = start;
    return {};
}

Result<void> BleManager::start_scan() {
    return fields_->request_scan(true);
}

Result<void> BleManager::stop_scan() {
    return fields_->request_scan(false);
}

bool BleManager::is_scanning() {
    return *fields_->scanning->lock();
}

// The adapter's lock stays held while refresh() takes the table's, in the order given above. A
// missing adapter and a failed listing both give an empty list, so a caller cannot tell them from
// a place without devices.
std::vector<BleDevice> BleManager::get_devices() {
    auto slot = fields_->adapter->lock();
    if (!*slot) return {};
    auto listed = (*slot)->peripherals();
    if (!listed) return {};
    return fields_->peripherals.refresh(*listed);
}

Result<void> BleManager::connect(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    if (auto done = (*peripheral)->connect(); !done) return failed("Failed to connect: ", done.error());
    // Done after success alone, so a connect that failed is not reported by the watch as a lost
    // link.
    fields_->links.opened(id);
    return {};
}

Result<void> BleManager::disconnect(std::string_view id) {
    // The forwarder goes first, whether or not the device turns out to be known: once a disconnect
    // has begun no notification of the device is forwarded, even if the central's disconnect fails.
    // Neither is the link's drop a loss from now on.
    fields_->links.close(id);
    fields_->notification_tasks.stop(id);
    fields_->databases.forget(id);
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    // On failure the cached characteristics stay, because the link may still be up; the watch and
    // the forwarder have ended all the same.
    if (auto done = (*peripheral)->disconnect(); !done) return failed("Failed to disconnect: ", done.error());
    fields_->characteristic_cache.remove_device(id);
    return {};
}

Result<void> BleManager::pair(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    // pair() gets the agent by reference, so the local keeps it alive until the call has returned.
    // It is made for this identifier, so its questions can name the device.
    auto agent = fields_->pairing_questions.agent_for(std::string(id));
    if (auto done = (*peripheral)->pair(*agent); !done) return failed("Failed to pair: ", done.error());
    return {};
}

bool BleManager::answer_pairing(int request, std::optional<std::string> answer) {
    return fields_->pairing_questions.answer(request, std::move(answer));
}

Result<BlePairingState> BleManager::get_pairing_state(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto state = (*peripheral)->pairing_state();
    if (!state) return failed("Failed to read the pairing: ", state.error());
    // Filled by position: the order has to match the members of BlePairingState, and since these
    // are all flags a swap would compile without a word.
    return BlePairingState{state->paired, state->bonded, state->trusted};
}

// The watch, the forwarder and the database version go first, as in disconnect(): should the link
// drop with the pairing, that is not reported as a loss. The device table keeps its entry, so the
// identifier can still be resolved afterwards.
Result<void> BleManager::forget(std::string_view id) {
    fields_->links.close(id);
    fields_->notification_tasks.stop(id);
    fields_->databases.forget(id);
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    if (auto done = (*peripheral)->forget(); !done) return failed("Failed to forget: ", done.error());
    fields_->characteristic_cache.remove_device(id);
    return {};
}

Result<void> BleManager::set_trusted(std::string_view id, bool trusted) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    if (auto done = (*peripheral)->set_trusted(trusted); !done)
        return failed("Failed to set trust: ", done.error());
    return {};
}

// Builds on get_devices(), so a device the central lists without properties is missing here even
// if it is paired.
std::vector<BlePairedDevice> BleManager::paired_devices() {
    std::vector<BlePairedDevice> paired;
    for (auto& device : get_devices()) {
        auto peripheral = fields_->peripherals.resolve(device.id);
        if (!peripheral) continue;
        const auto state = (*peripheral)->pairing_state();
        // Either flag is enough. A device whose pairing cannot be read is passed over, so one
        // failure does not cost the caller the rest of the list.
        if (!state || !(state->paired || state->bonded)) continue;
        // The strings are moved out of `device` only now, since resolve() above still needed its
        // id.
        paired.push_back({.id = std::move(device.id),
                          .name = std::move(device.name),
                          .address = std::move(device.address),
                          .pairing = {state->paired, state->bonded, state->trusted}});
    }
    return paired;
}

Result<std::vector<BleService>> BleManager::discover_services(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    if (auto done = (*peripheral)->discover_services(); !done) {
        return failed("Failed to discover services: ", done.error());
    }
    return fields_->take_services(id, **peripheral);
}

std::vector<BleService> BleManager::Fields::take_services(std::string_view id,
                                                          central::Peripheral& peripheral) {
    // Read before the tree: a change in between is reported later rather than missed.
    const auto version = peripheral.services_version();
    // The old entries go before the new ones come in; otherwise a characteristic that has left the
    // database could still be found by its UUID or handle.
    characteristic_cache.remove_device(id);
    auto services = characteristic_cache.fill(id, peripheral.services());
    // Sets the version that later ones are compared with, so a change already taken into this tree
    // is not announced again by the watch.
    databases.discovered(id, version);
    return services;
}

Result<std::vector<BleService>> BleManager::refresh_services(std::string_view id) {
    // Resolved before anything is torn down, unlike in disconnect(): an unknown identifier returns
    // with the watch, subscriptions and cache untouched.
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    // The link may go down and up again on purpose: that is no loss, and no subscription survives it.
    fields_->links.close(id);
    fields_->notification_tasks.stop(id);
    fields_->databases.forget(id);
    fields_->characteristic_cache.remove_device(id);
    if (auto done = (*peripheral)->refresh_services(); !done) {
        return failed("Failed to refresh services: ", done.error());
    }
    // Reached only when the refresh succeeded; after a failure the link stays unwatched.
    // Subscriptions are not restored either way, so the caller has to subscribe again.
    fields_->links.opened(id);
    return fields_->take_services(id, **peripheral);
}

Result<std::vector<BleAttributeService>> BleManager::discover_attributes(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    if (auto done = (*peripheral)->discover_services(); !done) {
        return failed("Failed to discover services: ", done.error());
    }
    // One snapshot feeds both the cache and the returned tree, so a handle the caller reads in the
    // tree is one the cache was given.
    const auto services = (*peripheral)->services();
    fields_->characteristic_cache.fill(id, services);
    return attribute_tree(services);
}

Result<central::Characteristic> BleManager::find_characteristic(std::string_view id, std::string_view uuid) {
    return fields_->find_characteristic(id, uuid);
}

Result<central::Characteristic> BleManager::Fields::find_characteristic(std::string_view id,
                                                                        std::string_view uuid) {
    // The cache is asked first, so a hit needs neither UUID parsing nor the device table. The
    // characteristic is returned by value and stays usable when another thread clears the cache.
    if (auto hit = characteristic_cache.lookup(CharacteristicCache::key(id, uuid))) return std::move(*hit);
    auto parsed = Uuid::parse(uuid);
    if (!parsed) return central::fail(ErrorKind::invalid_argument, "Invalid UUID: " + parsed.error());
    auto peripheral = peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    const auto characteristics = (*peripheral)->characteristics();
    // When several characteristics share the UUID, one of them answers; the others are reached by
    // handle through find_attribute(). What is found here is not added to the cache.
    if (const auto* first = first_instance(characteristics, *parsed)) return *first;
    return central::fail(ErrorKind::not_found, "Characteristic not found: " + std::string(uuid));
}

Result<central::Characteristic> BleManager::find_attribute(std::string_view id, std::uint16_t handle) {
    return fields_->find_attribute(id, handle);
}

// The counterpart of find_characteristic() by handle: the cache first, then the peripheral's own
// list. The error gives the handle in hex, so 42 appears as "0x" and four digits.
Result<central::Characteristic> BleManager::Fields::find_attribute(std::string_view id,
                                                                   std::uint16_t handle) {
    if (auto hit = characteristic_cache.at(id, handle)) return std::move(*hit);
    auto peripheral = peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    const auto characteristics = (*peripheral)->characteristics();
    if (const auto* found = characteristic_at(characteristics, handle)) return *found;
    return central::fail(ErrorKind::not_found, "Characteristic not found: " + handle_text(handle));
}

namespace {

Result<std::string> read_value(central::Peripheral& peripheral,
                               const central::Characteristic& characteristic) {
    auto value = peripheral.read(characteristic);
    if (!value) return failed("Failed to read: ", value.error());
    // Two digits per byte and no prefix: the bytes 1 and 32 give "0120", and an empty value gives
    // an empty text.
    return bytes_to_hex(*value);
}

Result<std::string> read_descriptor_value(central::Peripheral& peripheral,
                                          const central::Descriptor& descriptor) {
    auto value = peripheral.read_descriptor(descriptor);
    if (!value) return failed("Failed to read descriptor: ", value.error());
    return bytes_to_hex(*value);
}

}  // namespace

// Resolves the device before the characteristic, so an unknown device is reported as such even
// when the UUID is malformed too. The other operations on a characteristic keep the same order.
Result<std::string> BleManager::read_characteristic(std::string_view id, std::string_view uuid) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_characteristic(id, uuid);
    if (!characteristic) return std::unexpected(characteristic.error());
    return read_value(**peripheral, *characteristic);
}

Result<std::string> BleManager::read_attribute(std::string_view id, std::uint16_t handle) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_attribute(id, handle);
    if (!characteristic) return std::unexpected(characteristic.error());
    return read_value(**peripheral, *characteristic);
}

Result<void> BleManager::write_characteristic(std::string_view id, std::string_view uuid,
                                              std::string_view value) {
    // Without a chosen type, Fields::write() decides by the characteristic's properties.
    return write_characteristic_with(id, uuid, value, std::nullopt);
}

Result<void> BleManager::write_characteristic_with(std::string_view id, std::string_view uuid,
                                                   std::string_view value,
                                                   std::optional<central::WriteType> type) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_characteristic(id, uuid);
    if (!characteristic) return std::unexpected(characteristic.error());
    return fields_->write(**peripheral, *characteristic, value, type);
}

Result<void> BleManager::write_attribute(std::string_view id, std::uint16_t handle, std::string_view value,
                                         std::optional<central::WriteType> type) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_attribute(id, handle);
    if (!characteristic) return std::unexpected(characteristic.error());
    return fields_->write(**peripheral, *characteristic, value, type);
}

Result<void> BleManager::Fields::write(central::Peripheral& peripheral,
                                       const central::Characteristic& characteristic, std::string_view value,
                                       std::optional<central::WriteType> chosen) {
    // Parsed before the peripheral is called, so malformed text sends nothing. "0x01 02" loses its
    // prefix and space and becomes the bytes 1 and 2; "123" fails for its odd length; an empty
    // text is a valid write of no bytes.
    auto bytes = hex_to_bytes(value);
    if (!bytes) return central::fail(ErrorKind::invalid_argument, bytes.error());
    // Unless the caller chose, write without response wins when both kinds are allowed.
    const auto type = chosen.value_or((characteristic.properties & central::property::kWriteWithoutResponse)
                                          ? central::WriteType::WithoutResponse
                                          : central::WriteType::WithResponse);
    // A type the caller chose is passed on without a look at the properties. With no choice, a
    // characteristic that allows neither kind is written with response.
    if (auto done = peripheral.write(characteristic, *bytes, type); !done) {
        return failed("Failed to write: ", done.error());
    }
    return {};
}

Result<void> BleManager::Fields::subscribe(std::string_view id,
                                           const std::shared_ptr<central::Peripheral>& peripheral,
                                           const central::Characteristic& characteristic, bool by_handle) {
    // The device's stream listens before the peripheral is asked to send, so the first values
    // cannot slip past it; and the forwarder knows how they are to be told.
    notification_tasks.ensure_forwarder(id, peripheral, event_tx);
    // Stores the new way of telling and hands back the one before. If a characteristic subscribed
    // by UUID is subscribed by handle and that fails, `before` is false and is put back below. On
    // success the latest subscription decides for the characteristic.
    const bool before = notification_tasks.subscribed_by_handle(id, characteristic.value_handle, by_handle);
    if (auto done = peripheral->subscribe(characteristic); !done) {
        // A subscription made before keeps its events.
        notification_tasks.subscribed_by_handle(id, characteristic.value_handle, before);
        return failed("Failed to subscribe: ", done.error());
    }
    return {};
}

Result<void> BleManager::subscribe_characteristic(std::string_view id, std::string_view uuid) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_characteristic(id, uuid);
    if (!characteristic) return std::unexpected(characteristic.error());
    // The shared pointer itself is passed, not a reference to the peripheral, because the
    // forwarder is started with it and may outlast this call.
    return fields_->subscribe(id, *peripheral, *characteristic, false);
}

Result<void> BleManager::subscribe_attribute(std::string_view id, std::uint16_t handle) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_attribute(id, handle);
    if (!characteristic) return std::unexpected(characteristic.error());
    return fields_->subscribe(id, *peripheral, *characteristic, true);
}

Result<void> BleManager::Fields::unsubscribe(central::Peripheral& peripheral,
                                             const central::Characteristic& characteristic) {
    // The device's forwarder stays: it carries the device's other subscriptions too. How the
    // characteristic was subscribed stays as well, so a notification still on its way is told as the
    // ones before it.
    if (auto done = peripheral.unsubscribe(characteristic); !done) {
        return failed("Failed to unsubscribe: ", done.error());
    }
    return {};
}

Result<void> BleManager::unsubscribe_characteristic(std::string_view id, std::string_view uuid) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_characteristic(id, uuid);
    if (!characteristic) return std::unexpected(characteristic.error());
    return fields_->unsubscribe(**peripheral, *characteristic);
}

Result<void> BleManager::unsubscribe_attribute(std::string_view id, std::uint16_t handle) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_attribute(id, handle);
    if (!characteristic) return std::unexpected(characteristic.error());
    return fields_->unsubscribe(**peripheral, *characteristic);
}

// Answers from the characteristic's own record, without reading any descriptor's value from the
// device. The order is the one in which the characteristic holds them.
Result<std::vector<BleDescriptor>> BleManager::get_descriptors(std::string_view id, std::string_view uuid) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto characteristic = find_characteristic(id, uuid);
    if (!characteristic) return std::unexpected(characteristic.error());
    std::vector<BleDescriptor> descriptors;
    descriptors.reserve(characteristic->descriptors.size());
    for (const auto& descriptor : characteristic->descriptors) {
        descriptors.push_back({descriptor.uuid.to_string(), descriptor.flags});
    }
    return descriptors;
}

Result<std::string> BleManager::read_descriptor(std::string_view id, std::string_view char_uuid,
                                                std::string_view descriptor_uuid) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    // Has to live until the read at the end: `found` points into this characteristic's descriptor
    // list.
    auto characteristic = find_characteristic(id, char_uuid);
    if (!characteristic) return std::unexpected(characteristic.error());
    auto parsed = Uuid::parse(descriptor_uuid);
    if (!parsed) return central::fail(ErrorKind::invalid_argument, "Invalid UUID: " + parsed.error());
    // Of two descriptors with one UUID, the first in handle order answers.
    const auto found = std::ranges::find(characteristic->descriptors, *parsed, &central::Descriptor::uuid);
    if (found == characteristic->descriptors.end()) {
        return central::fail(ErrorKind::not_found, "Descriptor not found: " + std::string(descriptor_uuid));
    }
    return read_descriptor_value(**peripheral, *found);
}

Result<std::string> BleManager::read_descriptor_at(std::string_view id, std::uint16_t handle) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    // Found by handle alone, with no characteristic named, since an attribute handle is unique
    // within a device's database.
    if (auto hit = fields_->characteristic_cache.descriptor_at(id, handle)) {
        return read_descriptor_value(**peripheral, hit->second);
    }
    // Zero is no valid attribute handle in Bluetooth, and parse_handle() refuses it too. Skipping
    // the search keeps it from matching a descriptor whose handle is zero, so the answer is "not
    // found".
    if (handle != 0) {
        for (const auto& characteristic : (*peripheral)->characteristics()) {
            const auto found =
                std::ranges::find(characteristic.descriptors, handle, &central::Descriptor::handle);
            // The read happens inside the loop because `found` points into the characteristic of
            // this round.
            if (found != characteristic.descriptors.end()) return read_descriptor_value(**peripheral, *found);
        }
    }
    return central::fail(ErrorKind::not_found, "Descriptor not found: " + handle_text(handle));
}

Result<BleLinkInfo> BleManager::get_link_info(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    return BleLinkInfo{(*peripheral)->mtu()};
}

Result<BleDeviceDetails> BleManager::get_device_details(std::string_view id) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto data = (*peripheral)->advertising();
    // The sightings are asked for only when the advertising data came; otherwise its error takes
    // their place. One check below then covers both calls, and `*data` is valid wherever
    // `*sightings` is.
    auto sightings = data ? (*peripheral)->sightings() : std::unexpected(data.error());
    if (!sightings) {
        // The table keeps a device the central may have dropped since. That case gets the same
        // text as an identifier the table never held, so callers see one message for both.
        if (sightings.error().kind == ErrorKind::not_found)
            return central::fail(ErrorKind::not_found, "Device not found: " + std::string(id));
        return failed("Failed to get device details: ", sightings.error());
    }
    return device_details(std::string(id), (*peripheral)->address(), *data, *sightings);
}

BleDeviceListing BleManager::get_device_listing(std::uint64_t since) {
    return fields_->listing.list(since, [&] {
        std::vector<DeviceListing::Heard> heard;
        // The adapter is held while the thousands of a crowd are asked, not its lock: a scan or init()
        // need not wait for them. It goes after the listing.
        const auto adapter = *fields_->adapter->lock();
        // An empty result stands for a missing adapter and, below, for a failed listing; neither
        // reaches the caller as an error.
        if (!adapter) return heard;
        auto listed = adapter->peripherals();
        if (!listed) return heard;
        auto devices = fields_->peripherals.describe(*listed);
        heard.reserve(devices.size());
        // Devices without properties are left out by describe(), so positions shift: of three
        // peripherals with the second bare, the second device here has `listed_at` 2, not 1. Using
        // the loop's own position would pair a device with another's data.
        for (auto& [device, listed_at] : devices) {
            auto& peripheral = *(*listed)[listed_at];
            auto data = peripheral.advertising();
            auto last_seen = peripheral.last_seen();
            // A failed question does not drop the device: it is listed with empty advertising
            // data, or with no time of last being seen.
            heard.push_back({std::move(device), data ? std::move(*data) : central::AdvertisingData{},
                             last_seen.value_or(std::nullopt)});
        }
        return heard;
    });
}

// Stores the wish and leaves the adapter in use alone; select_adapter() is the call that also
// changes it at once.
void BleManager::prefer_adapter(std::string id) {
    fields_->adapter_choice.prefer(std::move(id));
}

// Takes a fresh look but uses the state alone: the adapter in use is not replaced and no event is
// sent, which is left to follow_adapters().
BleAdapterState BleManager::adapter_state() {
    return fields_->adapter_choice.look(*fields_->central).state;
}

// Leaves the scanning flag alone; after a power-off, follow_adapters() clears it once the state is
// no longer "on".
Result<void> BleManager::set_adapter_powered(bool powered) {
    auto slot = fields_->adapter->lock();
    if (!*slot) return central::fail(ErrorKind::not_ready, "BLE adapter not initialized");
    if (auto done = (*slot)->set_powered(powered); !done)
        return failed("Failed to set power: ", done.error());
    return {};
}

Result<void> BleManager::select_adapter(std::string_view id) {
    auto adapters = fields_->central->adapters();
    if (!adapters) return failed("Failed to get adapters: ", adapters.error());
    for (auto& adapter : *adapters) {
        auto info = adapter->info();
        // An adapter that cannot tell its id cannot be matched, so it is passed over and the
        // search goes on.
        if (!info || info->id != id) continue;
        // Recorded before the slot changes: follow_adapters() puts its own choice into the slot,
        // and one made between the two steps should already know the new preference.
        fields_->adapter_choice.prefer(std::string(id));
        std::shared_ptr<central::Adapter> replaced;  // goes after the locks, as in init()
        {
            auto slot = fields_->adapter->lock();
            auto scanning = fields_->scanning->lock();
            // Centrals may hand out a new object for the same adapter, so it is known by its id.
            const auto in_use = *slot ? (*slot)->info() : std::unexpected(Error{});
            // An adapter in use that fails to give its id is treated as a different one, so the
            // scan ends. If the id is the same, the scan and its flag are kept although the object
            // is exchanged.
            if (!in_use || in_use->id != id) {
                // A scan of ours on the adapter left behind ends with the change; whether it could
                // be stopped or not, this manager no longer scans.
                if (*scanning && *slot) (void)(*slot)->stop_scan();
                *scanning = false;
            }
            replaced = std::exchange(*slot, std::move(adapter));
        }
        return {};
    }
    return central::fail(ErrorKind::not_found, "Adapter not found: " + std::string(id));
}

// Runs until a stop is requested, so it needs a thread of its own. It must not run twice at once:
// `sent_state` is read and written by follow_adapters() without a lock. The first round comes
// before any wait, so the initial adapter state is sent straight away.
void BleManager::watch(std::stop_token stop) {
    std::uint64_t seen = 0;
    while (!stop.stop_requested()) {
        fields_->follow_adapters(stop);
        // Comes before the database check, so a link found down has left the watch and is not
        // asked for its services version.
        fields_->report_lost_links(stop);
        fields_->report_changed_databases(stop);
        // The returned value goes into the next wait, which lets the central tell changes already
        // looked at from later ones.
        seen = fields_->central->wait_for_change(seen, stop);
    }
}

void BleManager::Fields::follow_adapters(std::stop_token stop) {
    auto look = adapter_choice.look(*central);
    std::shared_ptr<central::Adapter> replaced;  // goes after the lock, as in init()
    {
        auto slot = adapter->lock();
        // Exchanged at every look, even when the state is unchanged, since the central may have
        // handed out a new object for the same adapter.
        replaced = std::exchange(*slot, std::move(look.chosen));
        // An adapter that is off or gone has ended any scan of ours.
        if (look.state.state != "on") *scanning->lock() = false;
    }
    // The first look finds `sent_state` empty and therefore always sends. The adapter's lock has
    // ended by now, so a slow receiver does not hold up scans or listings.
    if (sent_state == look.state) return;
    // Copied before the next line moves the state into the event; the other order would remember
    // an emptied state.
    sent_state = look.state;
    event_tx.send(events::AdapterStateChanged{std::move(look.state)}, stop);
}

void BleManager::Fields::report_lost_links(std::stop_token stop) {
    // open() returns a copy of the identifiers, so closing links inside the loop does not disturb
    // it.
    for (const auto& id : links.open()) {
        auto peripheral = peripherals.resolve(id);
        // A device the central no longer knows (or a central that left) took its link with it; a
        // central that is only slow to answer is asked again at the next change.
        auto connected = peripheral ? (*peripheral)->is_connected() : std::unexpected(peripheral.error());
        // A clear answer decides by itself. A timeout or a call in progress counts as up, so the
        // link stays watched; any other error, such as not_found, counts as down.
        const bool up = connected ? *connected
                                  : connected.error().kind == ErrorKind::timeout ||
                                        connected.error().kind == ErrorKind::in_progress;
        // close() settles a race with disconnect(): if that closed the link since open() was read,
        // false comes back and no loss is reported.
        if (up || !links.close(id)) continue;
        // Everything kept for the link is cleared before the event goes out, so a receiver that
        // reconnects on hearing it does not have its new forwarder or cache removed by this
        // cleanup.
        notification_tasks.stop(id);
        characteristic_cache.remove_device(id);
        databases.forget(id);
        // The stack still knows the name it last heard, link or no link.
        std::string name;
        // With no peripheral in the table, or no name to be had, the event is sent with an empty
        // name rather than held back.
        if (peripheral) {
            auto properties = (*peripheral)->properties();
            if (properties && *properties) name = (*properties)->local_name.value_or("");
        }
        event_tx.send(events::ConnectionLost{id, std::move(name)}, stop);
    }
}

void BleManager::Fields::report_changed_databases(std::stop_token stop) {
    for (const auto& id : links.open()) {
        auto peripheral = peripherals.resolve(id);
        // A device that cannot be resolved is skipped without ending its watch; losses are the
        // business of report_lost_links().
        if (!peripheral || !databases.changed(id, (*peripheral)->services_version())) continue;
        // take_services() also records the new version, so one change gives one event. The tree is
        // read as the central holds it, without a new discovery.
        event_tx.send(events::ServicesDiscovered{id, take_services(id, **peripheral)}, stop);
    }
}

Result<DeviceProfile> BleManager::capture_device_profile(std::string_view id,
                                                         std::vector<ProfileNotification> notifications,
                                                         std::string_view failing) {
    auto peripheral = fields_->peripherals.resolve(id);
    if (!peripheral) return std::unexpected(peripheral.error());
    auto profile = capture_profile(**peripheral, std::move(notifications));
    // `failing` is the caller's own wording without a separator: "Capture failed" becomes "Capture
    // failed: " and the reason. An unknown device is reported above without it.
    if (!profile) return failed(std::string(failing) + ": ", profile.error());
    return profile;
}

}  // namespace gattlink
