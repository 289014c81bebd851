#include "commands.hpp"

#include <array>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "device_profiles.hpp"
#include "gattlink/advertising.hpp"
#include "gattlink/names.hpp"
#include "gattlink/types.hpp"
#include "host/gtk/run.hpp"
#include "logging.hpp"
#include "recording_commands.hpp"

namespace tessaly {

namespace {

using host::Invocation;

// What a command answers: the JSON text of its value, or the error its promise rejects with.
using Answer = gattlink::Result<std::string>;

// The page's argument errors are the host's texts; as errors they are the caller's input.
gattlink::Error argument_error(std::string text) {
    return {gattlink::ErrorKind::invalid_argument, std::move(text)};
}

Answer answer(const gattlink::Result<void>& result) {
    if (!result) return std::unexpected(result.error());
    return std::string("null");
}

template <class T>
Answer answer(const gattlink::Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return gattlink::to_json(*result);
}

// A JSON string answer (hex value texts), or the failure.
Answer answer_text(const gattlink::Result<std::string>& result) {
    if (!result) return std::unexpected(result.error());
    return nlohmann::json(*result).dump();
}

// The call's text arguments in the order named; the first one missing or not text is the error.
template <std::size_t N>
gattlink::Result<std::array<std::string, N>> text_arguments(const Invocation& call,
                                                            const std::array<std::string_view, N>& keys) {
    std::array<std::string, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = call.text(keys[i]);
        if (!value) return std::unexpected(argument_error(value.error()));
        values[i] = std::move(*value);
    }
    return values;
}

// What `act` answers for the device the call names in "id", or the error of a call that names none.
template <class Act>
Answer answer_for_device(Invocation& call, Act act) {
    const auto id = call.text("id");
    if (!id) return std::unexpected(argument_error(id.error()));
    return answer(act(*id));
}

Answer init_ble(AppState& state, Invocation&) {
    return answer(state.manager->init());
}
Answer start_scan(AppState& state, Invocation&) {
    return answer(state.manager->start_scan());
}
Answer stop_scan(AppState& state, Invocation&) {
    return answer(state.manager->stop_scan());
}

Answer is_scanning(AppState& state, Invocation&) {
    return std::string(state.manager->is_scanning() ? "true" : "false");
}

Answer get_devices(AppState& state, Invocation&) {
    return gattlink::to_json(state.manager->get_devices());
}

Answer connect_device(AppState& state, Invocation& call) {
    return answer_for_device(call, [&](const std::string& id) { return state.manager->connect(id); });
}

Answer disconnect_device(AppState& state, Invocation& call) {
    return answer_for_device(call, [&](const std::string& id) { return state.manager->disconnect(id); });
}

Answer discover_services(AppState& state, Invocation& call) {
    return answer_for_device(call,
                             [&](const std::string& id) { return state.manager->discover_services(id); });
}

Answer read_characteristic(AppState& state, Invocation& call) {
    const auto args = text_arguments<2>(call, {"deviceId", "charUuid"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid] = *args;
    return answer_text(state.manager->read_characteristic(device_id, char_uuid));
}

Answer write_characteristic(AppState& state, Invocation& call) {
    const auto args = text_arguments<3>(call, {"deviceId", "charUuid", "value"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid, value] = *args;
    return answer(state.manager->write_characteristic(device_id, char_uuid, value));
}

Answer subscribe_characteristic(AppState& state, Invocation& call) {
    const auto args = text_arguments<2>(call, {"deviceId", "charUuid"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid] = *args;
    return answer(state.manager->subscribe_characteristic(device_id, char_uuid));
}

// The Bluetooth SIG and vendor names the library knows beside the user's own.
Answer get_uuid_names(AppState& state, Invocation&) {
    return R"({"standard":)" + gattlink::uuid_names_json() + R"(,"user":)" + state.uuid_names->names_json() +
           "}";
}

Answer set_uuid_name(AppState& state, Invocation& call) {
    const auto args = text_arguments<2>(call, {"uuid", "name"});
    if (!args) return std::unexpected(args.error());
    const auto& [uuid, name] = *args;
    return answer(state.uuid_names->set(uuid, name));
}

Answer unsubscribe_characteristic(AppState& state, Invocation& call) {
    const auto args = text_arguments<2>(call, {"deviceId", "charUuid"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid] = *args;
    return answer(state.manager->unsubscribe_characteristic(device_id, char_uuid));
}

// The page names the write types as BlueZ does.
std::optional<gattlink::central::WriteType> write_type(std::string_view text) {
    if (text == "request") return gattlink::central::WriteType::WithResponse;
    if (text == "command") return gattlink::central::WriteType::WithoutResponse;
    return std::nullopt;
}

Answer write_characteristic_with(AppState& state, Invocation& call) {
    const auto args = text_arguments<4>(call, {"deviceId", "charUuid", "value", "type"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid, value, type_text] = *args;
    const auto type = write_type(type_text);
    if (!type) return std::unexpected(argument_error(R"(type must be "request" or "command")"));
    return answer(state.manager->write_characteristic_with(device_id, char_uuid, value, *type));
}

Answer get_descriptors(AppState& state, Invocation& call) {
    const auto args = text_arguments<2>(call, {"deviceId", "charUuid"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid] = *args;
    return answer(state.manager->get_descriptors(device_id, char_uuid));
}

Answer read_descriptor(AppState& state, Invocation& call) {
    const auto args = text_arguments<3>(call, {"deviceId", "charUuid", "descriptorUuid"});
    if (!args) return std::unexpected(args.error());
    const auto& [device_id, char_uuid, descriptor_uuid] = *args;
    return answer_text(state.manager->read_descriptor(device_id, char_uuid, descriptor_uuid));
}

Answer get_link_info(AppState& state, Invocation& call) {
    return answer_for_device(call, [&](const std::string& id) { return state.manager->get_link_info(id); });
}

Answer get_device_details(AppState& state, Invocation& call) {
    return answer_for_device(call,
                             [&](const std::string& id) { return state.manager->get_device_details(id); });
}

// Only what changed after the caller's version; everything for 0 or a version no longer known.
Answer get_device_listing(AppState& state, Invocation& call) {
    const auto since = call.unsigned_integer("since");
    if (!since) return std::unexpected(argument_error(since.error()));
    return gattlink::to_json(state.manager->get_device_listing(*since));
}

Answer get_adapter_state(AppState& state, Invocation&) {
    return gattlink::to_json(state.manager->adapter_state());
}

Answer set_adapter_powered(AppState& state, Invocation& call) {
    const auto powered = call.boolean("powered");
    if (!powered) return std::unexpected(argument_error(powered.error()));
    return answer(state.manager->set_adapter_powered(*powered));
}

// The choice is kept for the next start; a choice that cannot be kept still holds for this run.
Answer select_adapter(AppState& state, Invocation& call) {
    return answer_for_device(call, [&](const std::string& id) {
        auto selected = state.manager->select_adapter(id);
        if (selected) {
            if (auto problem = state.adapter_preference->save(id))
                SPDLOG_LOGGER_WARN(logger(), "The adapter choice is not kept: {}", *problem);
        }
        return selected;
    });
}

Answer get_preferences(AppState& state, Invocation&) {
    return state.preferences->preferences_json();
}

Answer set_preference(AppState& state, Invocation& call) {
    const auto key = call.text("key");
    if (!key) return std::unexpected(argument_error(key.error()));
    // Any JSON value; the store checks it against the preference.
    const auto value = call.args().find("value");
    if (value == call.args().end()) {
        return std::unexpected(argument_error(
            call.invalid_args("value", "command " + call.command() + " missing required key value")));
    }
    return answer(state.preferences->set(*key, *value));
}

Answer pair_device(AppState& state, Invocation& call) {
    return answer_for_device(call, [&](const std::string& id) { return state.manager->pair(id); });
}

Answer forget_device(AppState& state, Invocation& call) {
    return answer_for_device(call, [&](const std::string& id) { return state.manager->forget(id); });
}

Answer get_pairing_state(AppState& state, Invocation& call) {
    return answer_for_device(call,
                             [&](const std::string& id) { return state.manager->get_pairing_state(id); });
}

// {request, answer}: the answer's text, or null to refuse. True when the question was still waiting.
Answer answer_pairing(AppState& state, Invocation& call) {
    const auto request = call.unsigned_integer("request");
    if (!request) return std::unexpected(argument_error(request.error()));
    std::optional<std::string> reply;
    const auto& args = call.args();
    if (!args.contains("answer") || !args["answer"].is_null()) {
        auto text = call.text("answer");
        if (!text) return std::unexpected(argument_error(text.error()));
        reply = std::move(*text);
    }
    if (*request > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::string("false");
    const bool waiting = state.manager->answer_pairing(static_cast<int>(*request), std::move(reply));
    return std::string(waiting ? "true" : "false");
}

// Writes the connected device's profile into the download folder; answers the file's path.
Answer save_device_profile(AppState& state, Invocation& call) {
    const auto id = call.text("id");
    if (!id) return std::unexpected(argument_error(id.error()));
    return answer_text(tessaly::save_device_profile(*state.manager, *state.notifications, *id,
                                                    host::gtk::download_folder()));
}

// Lists the profile's twin beside the devices; answers its identifier. The page reads the file.
Answer open_device_profile(AppState& state, Invocation& call) {
    const auto text = call.text("profile");
    if (!text) return std::unexpected(argument_error(text.error()));
    const auto profile = gattlink::parse_device_profile(*text);
    if (!profile) return std::unexpected(argument_error(profile.error()));
    return answer_text(tessaly::open_device_profile(*state.manager, *state.twins, *profile));
}

struct Command {
    std::string_view name;
    CommandBody body;
};

constexpr std::array kCommands{
    Command{"init_ble", init_ble},
    Command{"start_scan", start_scan},
    Command{"stop_scan", stop_scan},
    Command{"is_scanning", is_scanning},
    Command{"get_devices", get_devices},
    Command{"connect_device", connect_device},
    Command{"disconnect_device", disconnect_device},
    Command{"discover_services", discover_services},
    Command{"read_characteristic", read_characteristic},
    Command{"write_characteristic", write_characteristic},
    Command{"subscribe_characteristic", subscribe_characteristic},
    Command{"unsubscribe_characteristic", unsubscribe_characteristic},
    Command{"write_characteristic_with", write_characteristic_with},
    Command{"get_descriptors", get_descriptors},
    Command{"read_descriptor", read_descriptor},
    Command{"get_link_info", get_link_info},
    Command{"get_uuid_names", get_uuid_names},
    Command{"set_uuid_name", set_uuid_name},
    Command{"get_device_details", get_device_details},
    Command{"get_device_listing", get_device_listing},
    Command{"start_recording", start_recording},
    Command{"stop_recording", stop_recording},
    Command{"get_recording_status", get_recording_status},
    Command{"record_entries", record_entries},
    Command{"export_recording_csv", export_recording_csv},
    Command{"get_adapter_state", get_adapter_state},
    Command{"set_adapter_powered", set_adapter_powered},
    Command{"select_adapter", select_adapter},
    Command{"get_preferences", get_preferences},
    Command{"set_preference", set_preference},
    Command{"pair_device", pair_device},
    Command{"answer_pairing", answer_pairing},
    Command{"get_pairing_state", get_pairing_state},
    Command{"forget_device", forget_device},
    Command{"save_device_profile", save_device_profile},
    Command{"open_device_profile", open_device_profile},
};

}  // namespace

CommandBody find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return command.body;
    }
    return nullptr;
}

std::string command_error_json(std::string_view command, const gattlink::Error& error) {
    return nlohmann::json{
        {"command", command}, {"kind", gattlink::kind_name(error.kind)}, {"text", error.text}}
        .dump();
}

bool dispatch_command(const host::AppHandle& app, host::Invocation& invocation) {
    const CommandBody body = find_command(invocation.command());
    if (!body) return false;
    auto call = std::make_shared<Invocation>(std::move(invocation));
    app->spawn([app, body, call](std::stop_token) {
        auto answered = body(app->state<AppState>(), *call);
        if (answered) return call->reply().resolve_json(std::move(*answered));
        // The promise still rejects with the text alone; the kind travels beside it as an event.
        call->reply().reject(answered.error().text);
        app->emit(kCommandErrorEvent, command_error_json(call->command(), answered.error()));
    });
    return true;
}

}  // namespace tessaly
