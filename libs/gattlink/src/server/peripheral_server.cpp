/*
 * Turns what a serving reports into text: an activity as an English line or a JSON object, and the
 * serving report as JSON or as lines to print. The JSON of an activity embeds the English line as
 * its message, so a change of wording shows in both forms. The functions keep no state and read
 * only their argument. The ordered JSON type writes keys in the order they are assigned here, so
 * moving an assignment changes the output.
 */
#include "gattlink/peripheral_server.hpp"

#include <nlohmann/json.hpp>

#include "gattlink/error.hpp"
#include "gattlink/handle.hpp"
#include "gattlink/hex.hpp"

namespace gattlink::server {

namespace {

using Json = nlohmann::ordered_json;

// The names go out as "type" in the activity's JSON, so changing one changes what its readers see.
// Without a default case, a compiler can warn when an enumerator is missing here.
std::string_view kind_name(ActivityKind kind) {
    switch (kind) {
        case ActivityKind::connected:
            return "connected";
        case ActivityKind::disconnected:
            return "disconnected";
        case ActivityKind::read:
            return "read";
        case ActivityKind::write:
            return "write";
        case ActivityKind::subscribed:
            return "subscribed";
        case ActivityKind::unsubscribed:
            return "unsubscribed";
    }
    return "";
}

// "00002a37-… (0x0003)", or for a descriptor "descriptor 00002901-… (0x0005) of 00002a37-…".
std::string attribute_text(const Activity& activity) {
    std::string text = activity.descriptor ? "descriptor " : "";
    // An activity without a UUID, such as one at a handle the profile lacks, still shows its
    // handle: "attribute (0x0003)".
    text += activity.uuid ? activity.uuid->to_string() : "attribute";
    text += " (" + handle_text(activity.handle) + ")";
    if (activity.descriptor && activity.characteristic) text += " of " + activity.characteristic->to_string();
    return text;
}

std::string central_text(const Activity& activity) {
    return activity.central.empty() ? "A central" : "Central " + activity.central;
}

// An absent text becomes an explicit null, so the key is present in the object either way.
Json or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// The central's address appears only in the connected and disconnected lines; the others say plain
// "Central", and the address is then to be had from the JSON.
std::string activity_text(const Activity& activity) {
    switch (activity.kind) {
        case ActivityKind::connected:
            return central_text(activity) + " connected";
        case ActivityKind::disconnected:
            return central_text(activity) + " disconnected";
        case ActivityKind::read:
            return "Central read " + attribute_text(activity) + ": " + bytes_to_hex(activity.value);
        case ActivityKind::write: {
            std::string text =
                "Central wrote " + attribute_text(activity) + ": " + bytes_to_hex(activity.value);
            // An unset write type equals neither value, so the line then ends at the bytes.
            if (activity.write_type == central::WriteType::WithResponse) text += " (with response)";
            if (activity.write_type == central::WriteType::WithoutResponse) text += " (without response)";
            return text;
        }
        case ActivityKind::subscribed:
            return "Central subscribed to " + attribute_text(activity);
        case ActivityKind::unsubscribed:
            return "Central unsubscribed from " + attribute_text(activity);
    }
    return {};
}

std::string activity_json(const Activity& activity) {
    const bool attribute =
        activity.kind != ActivityKind::connected && activity.kind != ActivityKind::disconnected;
    // A read or write of zero bytes still gives a string for "value"; null is for the kinds that
    // carry none.
    const bool valued = activity.kind == ActivityKind::read || activity.kind == ActivityKind::write;
    std::optional<std::string> write_type;
    if (activity.write_type)
        write_type = *activity.write_type == central::WriteType::WithResponse ? "request" : "command";
    // Whole microseconds since the clock's epoch, written as a number; duration_cast drops any
    // finer part.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(activity.time.time_since_epoch()).count();
    Json json;
    json["type"] = kind_name(activity.kind);
    json["time"] = micros;
    json["central"] = activity.central.empty() ? Json(nullptr) : Json(activity.central);
    json["handle"] = attribute ? Json(activity.handle) : Json(nullptr);
    json["uuid"] = or_null(activity.uuid ? std::optional(activity.uuid->to_string()) : std::nullopt);
    json["descriptor"] = activity.descriptor;
    json["characteristic"] =
        or_null(activity.characteristic ? std::optional(activity.characteristic->to_string()) : std::nullopt);
    json["value"] = valued ? Json(bytes_to_hex(activity.value)) : Json(nullptr);
    json["write_type"] = or_null(write_type);
    json["message"] = activity_text(activity);
    return json.dump();
}

std::string report_json(const ServingReport& report) {
    Json services = Json::array();
    for (const auto& uuid : report.services) services.push_back(uuid.to_string());
    Json refusals = Json::array();
    for (const auto& refusal : report.refusals) {
        // A braced list of pairs that each begin with a string becomes a JSON object, so this adds
        // one object with four keys. The qualified kind_name is the one for error kinds, not the
        // one above.
        refusals.push_back(Json{{"part", refusal.part},
                                {"kind", gattlink::kind_name(refusal.error.kind)},
                                {"text", refusal.error.text},
                                {"next_step", refusal.next_step}});
    }
    Json json;
    json["type"] = "serving";
    json["adapter"] = report.adapter;
    json["services"] = std::move(services);
    json["advertising"] = report.advertising;
    json["handles_kept"] = report.handles_kept;
    json["refusals"] = std::move(refusals);
    return json.dump();
}

std::vector<std::string> report_lines(const ServingReport& report) {
    // Two services without advertising, at other handles, read "Serving on 00:AA:01:01:00:01: 2
    // services, not advertising, at handles the stack chose". Only a count of exactly one takes
    // the singular, so none gives "0 services".
    std::string head = "Serving on " + report.adapter + ": " + std::to_string(report.services.size()) +
                       (report.services.size() == 1 ? " service" : " services") + ", " +
                       (report.advertising ? "advertising" : "not advertising");
    if (!report.handles_kept) head += ", at handles the stack chose";
    std::vector<std::string> lines{std::move(head)};
    // The full stop after the error's text is added here, so that text should come without one;
    // the next step brings its own.
    for (const auto& refusal : report.refusals)
        lines.push_back("Not served: " + refusal.part + ": " + refusal.error.text + ". " + refusal.next_step);
    return lines;
}

}  // namespace gattlink::server
