// The peripheral role: a device profile served over the air (its GATT database registered, its
// advertisement on the radio), and what the remote central does with it.
//
//   auto server = gattlink::bluez::make_bluez_server();
//   auto serving = server->serve(profile, {.adapter = "00:AA:01:01:00:01"});
//   while (auto activity = (*serving)->next_activity(stop)) print(activity_text(*activity));
//   (*serving)->stop();
//
// Contract for implementations (the BlueZ server, the simulated server):
// - Every call may come from any thread. serve() and stop() block until the stack has answered;
//   next_activity() blocks until the remote central does something, the serving stops, or `stop` is
//   requested. None is made from the GUI thread.
// - serve() fails only when nothing of the profile can be served (no such adapter, the stack not
//   reachable, every service and the advertisement refused). What the stack refuses in part is in
//   the report's refusals, each with the stack's own reason, and the rest serves.
// - A serving answers as the profile says: reads the captured values (a characteristic that was
//   written answers its last write), descriptors as captured, and once a characteristic the
//   notifications name is subscribed, replays them with their recorded spacing, in a loop (the
//   rounds of sim/twin.hpp), each only while its characteristic is subscribed.
// - Attributes are named by their handles in the profile, whatever handles the stack gave them.
// - stop() unregisters everything the serving registered, whatever the remote central left
//   (a link, subscriptions); it is idempotent, and destroying a serving stops it. Activities already
//   reported are still handed out after it.
// - Implementations never call back into their caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/device_profile.hpp"

namespace gattlink::server {

using central::Result;

struct ServeOptions {
    // The adapter to serve from, by its address or its identifier ("hci1"); none: the server's default
    // (BlueZ: the first adapter).
    std::optional<std::string> adapter;
};

// A part of the profile the stack would not take; the rest serves without it.
struct Refusal {
    std::string part;       // "advertisement", "service 0x1800 Generic Access", ...
    Error error;            // the stack's reason, as it words it
    std::string next_step;  // what the user can do about it, in plain words
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

struct ServingReport {
    std::string adapter;  // the serving adapter's address: what a central finds it by
    // The profile's services that serve, in handle order.
    std::vector<Uuid> services;
    // An advertisement is on the air (the profile's, or a shorter one after a refusal).
    bool advertising = false;
    // Every served attribute sits at its handle in the profile.
    bool handles_kept = true;
    std::vector<Refusal> refusals;
    friend bool operator==(const ServingReport&, const ServingReport&) = default;
};

enum class ActivityKind { connected, disconnected, read, write, subscribed, unsubscribed };

// One thing the remote central did.
struct Activity {
    ActivityKind kind = ActivityKind::connected;
    central::WallClock::time_point time;
    // The remote central's address; empty where the stack does not say (BlueZ: subscriptions).
    std::string central;
    // read, write, subscribed, unsubscribed: the attribute, by its handle in the profile (a
    // characteristic by its value handle), and its UUID.
    std::uint16_t handle = 0;
    std::optional<Uuid> uuid;
    bool descriptor = false;  // the attribute is a descriptor
    // The characteristic a descriptor belongs to.
    std::optional<Uuid> characteristic;
    std::vector<std::uint8_t> value;  // read: what was answered; write: what was written
    // write: with or without response, where the stack tells it (bluetoothd 5.66 does only for a
    // characteristic that takes one kind of write).
    std::optional<central::WriteType> write_type;
    friend bool operator==(const Activity&, const Activity&) = default;
};

class Serving {
  public:
    virtual ~Serving() = default;
    virtual const ServingReport& report() const = 0;
    // The next activity, in the order they happened; nothing once the serving has stopped and every
    // activity has been taken, or when `stop` is requested.
    virtual std::optional<Activity> next_activity(std::stop_token stop) = 0;
    // Unregisters the database and the advertisement. The stack's refusal to let one go is the
    // error; everything is let go all the same.
    virtual Result<void> stop() = 0;
};

class PeripheralServer {
  public:
    virtual ~PeripheralServer() = default;
    virtual Result<std::unique_ptr<Serving>> serve(const DeviceProfile& profile,
                                                   const ServeOptions& options) = 0;
};

// The log's words for an activity: "Central 00:AA:01:00:00:00 connected", "Central read
// 00002a37-0000-1000-8000-00805f9b34fb (0x0003): 0648", "Central wrote ... : 01 (without response)",
// "Central subscribed to ...", ... (see peripheral_server.cpp for every form).
std::string activity_text(const Activity& activity);
// {"type","time","central","handle","uuid","descriptor","characteristic","value","write_type","message"}:
// "type" the kind's name, "time" microseconds since the epoch, "write_type" "request" or "command";
// null where the activity has none; "message" is activity_text.
std::string activity_json(const Activity& activity);
// {"type":"serving","adapter","services","advertising","handles_kept","refusals":[{"part","kind","text",
// "next_step"}]}.
std::string report_json(const ServingReport& report);
// "Serving on 00:AA:01:01:00:01: 3 services, advertising" and a line per refusal:
// "Not served: advertisement: Failed to register advertisement. {next step}".
std::vector<std::string> report_lines(const ServingReport& report);

}  // namespace gattlink::server
