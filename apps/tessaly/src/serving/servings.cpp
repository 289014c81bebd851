#include "servings.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "gattlink/hex.hpp"

namespace tessaly {

namespace {

using Json = nlohmann::ordered_json;
using gattlink::server::ActivityKind;

std::string_view direction_of(ActivityKind kind) {
    if (kind == ActivityKind::read) return "tx";
    if (kind == ActivityKind::write) return "rx";
    return "info";
}

Json info_json(const ServingInfo& info) {
    Json json;
    json["serving"] = info.serving;
    json["device"] = info.device;
    json["name"] = info.name ? Json(*info.name) : Json(nullptr);
    json["report"] = Json::parse(gattlink::server::report_json(info.report));
    return json;
}

}  // namespace

std::string serving_json(const ServingInfo& info) {
    return info_json(info).dump();
}

std::string servings_json(const std::vector<ServingInfo>& servings) {
    Json list = Json::array();
    for (const auto& info : servings) list.push_back(info_json(info));
    return list.dump();
}

std::string serving_activity_json(const ServingInfo& info, const gattlink::server::Activity& activity) {
    Json json;
    json["serving"] = info.serving;
    json["device"] = info.device;
    json["direction"] = direction_of(activity.kind);
    json["activity"] = Json::parse(gattlink::server::activity_json(activity));
    return json.dump();
}

std::string serving_stopped_json(const ServingInfo& info) {
    Json json;
    json["serving"] = info.serving;
    json["device"] = info.device;
    json["stopped"] = true;
    return json.dump();
}

RecordingEntry serving_recording_entry(const ServingInfo& info, const gattlink::server::Activity& activity) {
    const bool attribute =
        activity.kind != ActivityKind::connected && activity.kind != ActivityKind::disconnected;
    const bool valued = activity.kind == ActivityKind::read || activity.kind == ActivityKind::write;
    RecordingEntry entry;
    entry.timestamp_us =
        std::chrono::duration_cast<std::chrono::microseconds>(activity.time.time_since_epoch()).count();
    entry.direction = direction_of(activity.kind);
    entry.device = info.device;
    if (attribute && activity.uuid) entry.uuid = activity.uuid->to_string();
    if (attribute && activity.handle != 0) entry.handle = activity.handle;
    if (valued) entry.value = gattlink::bytes_to_hex(activity.value);
    entry.message = gattlink::server::activity_text(activity);
    return entry;
}

struct Servings::Running {
    ServingInfo info;
    std::unique_ptr<gattlink::server::Serving> serving;
    std::jthread forwarder;
};

Servings::Servings(std::shared_ptr<gattlink::server::PeripheralServer> server,
                   std::shared_ptr<Recorder> recorder)
    : server_(std::move(server)), recorder_(std::move(recorder)) {}

Servings::~Servings() {
    std::map<int, std::shared_ptr<Running>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(running_);
    }
    for (auto& [number, each] : running) {
        (void)each->serving->stop();
        each->forwarder.join();
    }
}

void Servings::emit_to(Emitter emitter) {
    std::lock_guard lock(mutex_);
    emitter_ = std::move(emitter);
}

void Servings::emit(std::string_view event, const std::string& payload) const {
    Emitter emitter;
    {
        std::lock_guard lock(mutex_);
        emitter = emitter_;
    }
    if (emitter) emitter(event, payload);
}

gattlink::Result<ServingInfo> Servings::serve(const gattlink::DeviceProfile& profile, std::string device,
                                              std::optional<std::string> adapter) {
    if (!server_)
        return std::unexpected(
            gattlink::Error{gattlink::ErrorKind::not_supported, "Serving on the air is not available"});
    gattlink::server::ServeOptions options;
    options.adapter = std::move(adapter);
    auto serving = server_->serve(profile, options);
    if (!serving) return std::unexpected(serving.error());
    auto running = std::make_shared<Running>();
    running->serving = std::move(*serving);
    {
        std::lock_guard lock(mutex_);
        running->info = {.serving = ++last_,
                         .device = std::move(device),
                         .name = profile.name,
                         .report = running->serving->report()};
    }
    // Listed once its forwarder runs, so that whoever stops it finds a thread to join.
    running->forwarder = std::jthread([this, raw = running.get()] { forward(*raw); });
    std::lock_guard lock(mutex_);
    running_[running->info.serving] = running;
    return running->info;
}

// Runs until the serving has stopped and its activities have all gone out.
void Servings::forward(Running& running) {
    while (auto activity = running.serving->next_activity({})) {
        if (recorder_->recording()) recorder_->record(serving_recording_entry(running.info, *activity));
        emit(kServingEventName, serving_activity_json(running.info, *activity));
    }
    emit(kServingEventName, serving_stopped_json(running.info));
}

gattlink::Result<void> Servings::stop(int serving) {
    std::shared_ptr<Running> running;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(serving);
        if (found == running_.end())
            return std::unexpected(
                gattlink::Error{gattlink::ErrorKind::not_found, "Not serving: " + std::to_string(serving)});
        running = found->second;
        running_.erase(found);
    }
    auto stopped = running->serving->stop();
    running->forwarder.join();
    return stopped;
}

std::vector<ServingInfo> Servings::list() const {
    std::lock_guard lock(mutex_);
    std::vector<ServingInfo> servings;
    for (const auto& [number, running] : running_) servings.push_back(running->info);
    return servings;
}

}  // namespace tessaly
