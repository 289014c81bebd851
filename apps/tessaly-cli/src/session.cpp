#include "session.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tessaly_cli {

namespace {

// Room for bursts: the notification forwarder waits while the channel is full, and a larger
// channel lets the printing side take notifications in longer runs.
constexpr std::size_t kEventCapacity = 4096;
// How often the device listing is looked at while scanning.
constexpr std::chrono::milliseconds kListingInterval{100};

bool same_id(std::string_view a, std::string_view b) {
    // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
    // values other than EOF, which a plain char can hold.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

Session::EventChannel event_channel() {
    return runtime::channel<gattlink::BleEvent>(kEventCapacity);
}

}  // namespace

// The channel is created here and passed on so that its two ends can be split: the sender goes to
// the manager and the receiver stays in events_.
Session::Session(std::shared_ptr<gattlink::central::Central> central, std::stop_token interrupted)
    : Session(std::move(central), std::move(interrupted), event_channel()) {}

Session::Session(std::shared_ptr<gattlink::central::Central> central, std::stop_token interrupted,
                 EventChannel channel)
    : interrupted_(std::move(interrupted)),
      events_(std::move(channel.second)),
      manager_(std::make_unique<gattlink::BleManager>(std::move(channel.first), std::move(central))) {}

Session::~Session() {
    if (!device_id_.empty()) {
        for (const auto handle : subscribed_) (void)manager_->unsubscribe_attribute(device_id_, handle);
        if (connected_here_) (void)manager_->disconnect(device_id_);
    }
    stop_scan();
    manager_.reset();
}

Result<std::vector<gattlink::central::AdapterInfo>> Session::adapters() {
    return manager_->get_adapters();
}

Result<void> Session::start_scan() {
    if (!initialised_) {
        if (auto ready = manager_->init(); !ready) return ready;
        initialised_ = true;
    }
    if (auto started = manager_->start_scan(); !started) return started;
    scanning_ = true;
    return {};
}

void Session::stop_scan() {
    if (scanning_) (void)manager_->stop_scan();
    scanning_ = false;
}

bool Session::pause(std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // With a constantly false predicate wait_for returns false on timeout and on interruption
    // alike, so the stop_requested() check is what tells them apart.
    return !wake.wait_for(lock, interrupted_, duration, [] { return false; }) &&
           !interrupted_.stop_requested();
}

Result<void> Session::scan(std::chrono::milliseconds duration,
                           const std::function<bool(const gattlink::BleDevice&)>& found) {
    if (auto started = start_scan(); !started) return started;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::set<std::string> seen;
    for (;;) {
        for (const auto& device : manager_->get_devices()) {
            // Every pass gets the whole listing again; the set lets each id through once.
            if (!seen.insert(device.id).second) continue;
            if (!found(device)) return {};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The last wait is trimmed to the time left: 250 ms gives waits of about 100, 100 and 50
        // ms, followed by a final look at the listing. A remainder under one millisecond truncates
        // to zero and ends the scan.
        if (left <= std::chrono::milliseconds::zero() || !pause(std::min(left, kListingInterval))) break;
    }
    stop_scan();
    return {};
}

std::optional<gattlink::BleDevice> Session::listed(std::string_view id) {
    for (auto& device : manager_->get_devices()) {
        if (same_id(device.id, id)) return std::move(device);
    }
    return std::nullopt;
}

Result<gattlink::BleDevice> Session::find(std::string_view id, std::chrono::milliseconds timeout) {
    if (auto ready = manager_->init(); !ready) return std::unexpected(ready.error());
    initialised_ = true;
    // A device the stack already knows (paired, or seen moments ago) is listed without a scan.
    auto device = listed(id);
    if (!device) {
        if (auto started = start_scan(); !started) return std::unexpected(started.error());
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each pass waits before it looks, and the wait is not trimmed, so the last look can fall
        // up to one interval after the deadline. An interruption ends the loop as a timeout does,
        // with no device.
        while (!device && std::chrono::steady_clock::now() < deadline && pause(kListingInterval))
            device = listed(id);
        // Discovery and a connection attempt compete for the radio.
        stop_scan();
    }
    if (!device) {
        return gattlink::central::fail(gattlink::ErrorKind::not_found,
                                       "Device not found: " + std::string(id));
    }
    // The id is kept as the listing spells it, not as the caller typed it, because later manager
    // calls use it.
    device_id_ = device->id;
    return std::move(*device);
}

Result<void> Session::listen_for(const std::string& id, std::chrono::milliseconds timeout) {
    if (auto started = start_scan(); !started) return started;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto heard = [&] {
        auto details = manager_->get_device_details(id);
        return details && details->first_seen;
    };
    while (!heard() && std::chrono::steady_clock::now() < deadline && pause(kListingInterval)) {
    }
    stop_scan();
    return {};
}

Result<std::vector<gattlink::BleAttributeService>> Session::open(std::string_view id,
                                                                 std::chrono::milliseconds timeout) {
    auto device = find(id, timeout);
    if (!device) return std::unexpected(device.error());
    if (!device->connected) {
        if (auto connected = manager_->connect(device_id_); !connected)
            return std::unexpected(connected.error());
        connected_here_ = true;
    }
    auto tree = manager_->discover_attributes(device_id_);
    if (tree) tree_ = *tree;
    return tree;
}

Result<void> Session::subscribe(std::uint16_t value_handle) {
    if (auto done = manager_->subscribe_attribute(device_id_, value_handle); !done) return done;
    subscribed_.push_back(value_handle);
    return {};
}

}  // namespace tessaly_cli
