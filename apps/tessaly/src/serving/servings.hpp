// The device profiles this session serves on the air (serve_device, stop_serving, get_servings), by
// number. Each serving has a forwarder thread that hands what the remote central does, in order, to the
// page as "serving-event" and to the session recording, and ends with the serving.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gattlink/device_profile.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/peripheral_server.hpp"
#include "recorder.hpp"

namespace tessaly {

inline constexpr const char* kServingEventName = "serving-event";

// One serving as the page knows it.
struct ServingInfo {
    int serving = 0;
    std::string device;               // the identifier of the device whose profile serves
    std::optional<std::string> name;  // the profile's name
    gattlink::server::ServingReport report;
};

// {"serving","device","name","report":{...report_json}}.
std::string serving_json(const ServingInfo& info);
// [serving_json, ...].
std::string servings_json(const std::vector<ServingInfo>& servings);
// {"serving","device","direction","activity":{...activity_json}}: "direction" is the log's, "tx" for what the
// served device answered (a read), "rx" for what it was sent (a write), "info" for the rest.
std::string serving_activity_json(const ServingInfo& info, const gattlink::server::Activity& activity);
// {"serving","device","stopped":true}: the serving has stopped and its activities have all been sent.
std::string serving_stopped_json(const ServingInfo& info);
// The activity as the session recording keeps it: about the served device.
RecordingEntry serving_recording_entry(const ServingInfo& info, const gattlink::server::Activity& activity);

class Servings {
  public:
    // Hands one event's name and JSON to the page.
    using Emitter = std::function<void(std::string_view event, const std::string& payload)>;

    // Without a server, serve() answers not_supported "Serving on the air is not available".
    Servings(std::shared_ptr<gattlink::server::PeripheralServer> server, std::shared_ptr<Recorder> recorder);
    // Stops every serving.
    ~Servings();
    Servings(const Servings&) = delete;
    Servings& operator=(const Servings&) = delete;

    // Where the forwarders send their events from now on (the window's page, once it exists).
    void emit_to(Emitter emitter);

    // Serves the profile of `device` from `adapter` (the server's default when absent).
    gattlink::Result<ServingInfo> serve(const gattlink::DeviceProfile& profile, std::string device,
                                        std::optional<std::string> adapter);
    // Stops the serving and waits until its last activity has been sent: "Not serving: {serving}".
    gattlink::Result<void> stop(int serving);
    std::vector<ServingInfo> list() const;

  private:
    struct Running;
    void forward(Running& running);
    void emit(std::string_view event, const std::string& payload) const;

    const std::shared_ptr<gattlink::server::PeripheralServer> server_;
    const std::shared_ptr<Recorder> recorder_;
    mutable std::mutex mutex_;
    Emitter emitter_;
    int last_ = 0;
    std::map<int, std::shared_ptr<Running>> running_;
};

}  // namespace tessaly
