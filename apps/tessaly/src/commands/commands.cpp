#include "commands.hpp"

#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "config.hpp"
#include "device_profiles.hpp"
#include "gattlink/advertising.hpp"
#include "gattlink/json.hpp"
#include "gattlink/names.hpp"
#include "gattlink/types.hpp"
#include "host/gtk/run.hpp"
#include "logging.hpp"
#include "recording_commands.hpp"
#include "serving_commands.hpp"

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

// "Refresh services": the device's services read from the device itself, past bluetoothd's cache.
Answer refresh_services(AppState& state, Invocation& call) {
    return answer_for_device(call,
                             [&](const std::string& id) { return state.manager->refresh_services(id); });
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
    std::string out;
    gattlink::json::Object names(out);
    names.key("standard").value(gattlink::json::Raw{gattlink::uuid_names_json()});
    names.key("user").value(gattlink::json::Raw{state.uuid_names->names_json()});
    names.end();
    return out;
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

// The argument "handle": a whole number from 1 to 65535.
gattlink::Result<std::uint16_t> handle_argument(const Invocation& call) {
    const auto number = call.unsigned_integer("handle");
    if (!number) return std::unexpected(argument_error(number.error()));
    if (*number == 0 || *number > 0xFFFF) {
        return std::unexpected(
            argument_error(call.invalid_args("handle", "invalid value: number `" + std::to_string(*number) +
                                                           "`, expected a handle from 1 to 65535")));
    }
    return static_cast<std::uint16_t>(*number);
}

// What `act` answers for the "deviceId" and "handle" the call names.
template <class Act>
Answer answer_for_attribute(Invocation& call, Act act) {
    const auto device_id = call.text("deviceId");
    if (!device_id) return std::unexpected(argument_error(device_id.error()));
    const auto handle = handle_argument(call);
    if (!handle) return std::unexpected(handle.error());
    return act(*device_id, *handle);
}

Answer discover_attributes(AppState& state, Invocation& call) {
    return answer_for_device(call,
                             [&](const std::string& id) { return state.manager->discover_attributes(id); });
}

Answer read_attribute(AppState& state, Invocation& call) {
    return answer_for_attribute(call, [&](const std::string& id, std::uint16_t handle) {
        return answer_text(state.manager->read_attribute(id, handle));
    });
}

// "type" may be left out (or null): the characteristic's properties choose, as for write_characteristic.
Answer write_attribute(AppState& state, Invocation& call) {
    return answer_for_attribute(call, [&](const std::string& id, std::uint16_t handle) -> Answer {
        const auto value = call.text("value");
        if (!value) return std::unexpected(argument_error(value.error()));
        std::optional<gattlink::central::WriteType> type;
        if (const auto given = call.args().find("type"); given != call.args().end() && !given->is_null()) {
            const auto text = call.text("type");
            if (!text) return std::unexpected(argument_error(text.error()));
            type = write_type(*text);
            if (!type) return std::unexpected(argument_error(R"(type must be "request" or "command")"));
        }
        return answer(state.manager->write_attribute(id, handle, *value, type));
    });
}

Answer subscribe_attribute(AppState& state, Invocation& call) {
    return answer_for_attribute(call, [&](const std::string& id, std::uint16_t handle) {
        return answer(state.manager->subscribe_attribute(id, handle));
    });
}

Answer unsubscribe_attribute(AppState& state, Invocation& call) {
    return answer_for_attribute(call, [&](const std::string& id, std::uint16_t handle) {
        return answer(state.manager->unsubscribe_attribute(id, handle));
    });
}

Answer read_descriptor_at(AppState& state, Invocation& call) {
    return answer_for_attribute(call, [&](const std::string& id, std::uint16_t handle) {
        return answer_text(state.manager->read_descriptor_at(id, handle));
    });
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

// The keys, types and bounds of the preferences the page may set.
Answer get_preference_table(AppState&, Invocation&) {
    return preference_table_json();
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

Answer set_trusted(AppState& state, Invocation& call) {
    const auto trusted = call.boolean("trusted");
    if (!trusted) return std::unexpected(argument_error(trusted.error()));
    return answer_for_device(call,
                             [&](const std::string& id) { return state.manager->set_trusted(id, *trusted); });
}

Answer get_paired_devices(AppState& state, Invocation&) {
    return gattlink::to_json(state.manager->paired_devices());
}

// The twins listed beside the devices: those given at start and those opened since.
Answer get_twins(AppState& state, Invocation&) {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& twin : state.twins->peripherals()) ids.push_back(twin->id());
    return ids.dump();
}

Answer get_app_version(AppState&, Invocation&) {
    return nlohmann::json(kVersion).dump();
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

// A command that can take long (it waits on a device, on bluetoothd or on a person, or writes a whole
// recording out) runs in the waiting lane; the others answer from what the process holds (the
// manager's tables, the mirror of bluetoothd's objects, the stores).
constexpr auto kQuick = host::Lane::quick;
constexpr auto kWaits = host::Lane::waiting;

struct Command {
    std::string_view name;
    CommandBody body;
    host::Lane lane;
};

constexpr std::array kCommands{
    Command{"init_ble", init_ble, kWaits},
    Command{"start_scan", start_scan, kWaits},
    Command{"stop_scan", stop_scan, kWaits},
    Command{"is_scanning", is_scanning, kQuick},
    Command{"get_devices", get_devices, kQuick},
    Command{"connect_device", connect_device, kWaits},
    Command{"disconnect_device", disconnect_device, kWaits},
    Command{"discover_services", discover_services, kWaits},
    Command{"read_characteristic", read_characteristic, kWaits},
    Command{"write_characteristic", write_characteristic, kWaits},
    Command{"subscribe_characteristic", subscribe_characteristic, kWaits},
    Command{"unsubscribe_characteristic", unsubscribe_characteristic, kWaits},
    Command{"write_characteristic_with", write_characteristic_with, kWaits},
    Command{"get_descriptors", get_descriptors, kQuick},
    Command{"read_descriptor", read_descriptor, kWaits},
    Command{"get_link_info", get_link_info, kQuick},
    Command{"refresh_services", refresh_services, kWaits},
    Command{"discover_attributes", discover_attributes, kWaits},
    Command{"read_attribute", read_attribute, kWaits},
    Command{"write_attribute", write_attribute, kWaits},
    Command{"subscribe_attribute", subscribe_attribute, kWaits},
    Command{"unsubscribe_attribute", unsubscribe_attribute, kWaits},
    Command{"read_descriptor_at", read_descriptor_at, kWaits},
    Command{"get_uuid_names", get_uuid_names, kQuick},
    Command{"set_uuid_name", set_uuid_name, kQuick},
    Command{"get_device_details", get_device_details, kQuick},
    Command{"get_device_listing", get_device_listing, kQuick},
    Command{"start_recording", start_recording, kQuick},
    Command{"stop_recording", stop_recording, kQuick},
    Command{"get_recording_status", get_recording_status, kQuick},
    Command{"record_entries", record_entries, kQuick},
    Command{"export_recording_csv", export_recording_csv, kWaits},
    Command{"get_adapter_state", get_adapter_state, kWaits},
    Command{"set_adapter_powered", set_adapter_powered, kWaits},
    Command{"select_adapter", select_adapter, kWaits},
    Command{"get_preferences", get_preferences, kQuick},
    Command{"get_preference_table", get_preference_table, kQuick},
    Command{"set_preference", set_preference, kQuick},
    Command{"pair_device", pair_device, kWaits},
    Command{"answer_pairing", answer_pairing, kQuick},
    Command{"get_pairing_state", get_pairing_state, kQuick},
    Command{"forget_device", forget_device, kWaits},
    Command{"set_trusted", set_trusted, kWaits},
    Command{"get_paired_devices", get_paired_devices, kQuick},
    Command{"get_twins", get_twins, kQuick},
    Command{"get_app_version", get_app_version, kQuick},
    Command{"save_device_profile", save_device_profile, kWaits},
    Command{"open_device_profile", open_device_profile, kQuick},
    Command{"serve_device", serve_device, kWaits},
    Command{"stop_serving", stop_serving, kWaits},
    Command{"get_servings", get_servings, kQuick},
};

const Command* find(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::string command_error_json(std::string_view command, const gattlink::Error& error) {
    std::string out;
    gattlink::json::Object event(out);
    event.key("command").value(command).key("kind").value(gattlink::kind_name(error.kind));
    event.key("text").value(error.text);
    event.end();
    return out;
}

// The promise rejects with the text alone; the kind travels beside it as an event.
void reject(host::App& app, Invocation& call, const gattlink::Error& error) {
    call.reply().reject(error.text);
    app.emit(kCommandErrorEvent, command_error_json(call.command(), error));
}

// An exception out of a body (a thread the system refuses it, say) still answers the call.
void run_body(host::App& app, CommandBody body, Invocation& call) {
    Answer answered;
    try {
        answered = body(app.state<AppState>(), call);
    } catch (const std::exception& error) {
        answered = std::unexpected(gattlink::Error{gattlink::ErrorKind::other,
                                                   "Command " + call.command() + " failed: " + error.what()});
    }
    if (answered) return call.reply().resolve_json(std::move(*answered));
    reject(app, call, answered.error());
}

}  // namespace

CommandBody find_command(std::string_view name) {
    const Command* command = find(name);
    return command ? command->body : nullptr;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) names.push_back(command.name);
    return names;
}

bool dispatch_command(const host::AppHandle& app, host::Invocation& invocation) {
    const Command* command = find(invocation.command());
    if (!command) return false;
    auto call = std::make_shared<Invocation>(std::move(invocation));
    auto started =
        app->run(command->lane, [app, body = command->body, call] { run_body(*app, body, *call); });
    if (!started) {
        reject(*app, *call,
               {gattlink::ErrorKind::other, host::not_started_text(call->command(), started.error())});
    }
    return true;
}

}  // namespace tessaly
