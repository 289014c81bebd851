/*
 * Carries out the commands sent to the host by calling the shared BleManager. A command is looked
 * up by name in a table, and its invocation is moved into a spawned task where the handler runs.
 * The handler reads its arguments, calls the manager, and resolves the reply with JSON or rejects
 * it with the error. Handlers must reply on each path, since the dispatcher does not answer for
 * them.
 */
#include "commands.hpp"

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "gattlink/types.hpp"

namespace tessaly {

namespace {

using host::Invocation;

// Chosen over the template below for results that carry no value, where there would be nothing to
// turn into JSON. Success is answered with null.
void answer(Invocation& call, const gattlink::Result<void>& result) {
    if (result) {
        call.reply().resolve_null();
    } else {
        call.reply().reject(result.error());
    }
}

// T needs a gattlink::to_json overload whose result is JSON text, because resolve_json gets it as
// it is.
template <class T>
void answer(Invocation& call, const gattlink::Result<T>& result) {
    if (result) {
        call.reply().resolve_json(gattlink::to_json(*result));
    } else {
        call.reply().reject(result.error());
    }
}

// Answers with what `act` returns for the device the call names in "id", or rejects a call that names none.
template <class Act>
void answer_for_device(Invocation& call, Act act) {
    const auto id = call.text("id");
    if (!id) return call.reply().reject(id.error());
    // The type that `act` returns picks the overload of answer, so one helper serves actions with
    // and without a value.
    answer(call, act(*id));
}

void init_ble(AppState& state, Invocation& call) {
    answer(call, state.manager->init());
}
void start_scan(AppState& state, Invocation& call) {
    answer(call, state.manager->start_scan());
}
void stop_scan(AppState& state, Invocation& call) {
    answer(call, state.manager->stop_scan());
}

void is_scanning(AppState& state, Invocation& call) {
    // The reply takes JSON text, so the two literals are written out. There is no error to reject
    // with here.
    call.reply().resolve_json(state.manager->is_scanning() ? "true" : "false");
}

void get_devices(AppState& state, Invocation& call) {
    call.reply().resolve_json(gattlink::to_json(state.manager->get_devices()));
}

void connect_device(AppState& state, Invocation& call) {
    // Capturing by reference is fine because answer_for_device calls the lambda before it returns
    // and does not keep it.
    answer_for_device(call, [&](const std::string& id) { return state.manager->connect(id); });
}

void disconnect_device(AppState& state, Invocation& call) {
    answer_for_device(call, [&](const std::string& id) { return state.manager->disconnect(id); });
}

void discover_services(AppState& state, Invocation& call) {
    answer_for_device(call, [&](const std::string& id) { return state.manager->discover_services(id); });
}

void read_characteristic(AppState& state, Invocation& call) {
    // Arguments are read in turn and the first one that fails is the one reported. The return
    // after a rejection keeps the manager from being called and a second reply from being sent.
    const auto device_id = call.text("deviceId");
    if (!device_id) return call.reply().reject(device_id.error());
    const auto char_uuid = call.text("charUuid");
    if (!char_uuid) return call.reply().reject(char_uuid.error());
    const auto value = state.manager->read_characteristic(*device_id, *char_uuid);
    if (!value) return call.reply().reject(value.error());
    // Does not go through answer: the value is turned into JSON text by nlohmann::json here, not
    // by gattlink::to_json.
    call.reply().resolve_json(nlohmann::json(*value).dump());
}

void write_characteristic(AppState& state, Invocation& call) {
    const auto device_id = call.text("deviceId");
    if (!device_id) return call.reply().reject(device_id.error());
    const auto char_uuid = call.text("charUuid");
    if (!char_uuid) return call.reply().reject(char_uuid.error());
    const auto value = call.text("value");
    if (!value) return call.reply().reject(value.error());
    // The value goes on as the text the call carried; nothing here parses or checks its content.
    answer(call, state.manager->write_characteristic(*device_id, *char_uuid, *value));
}

void subscribe_characteristic(AppState& state, Invocation& call) {
    const auto device_id = call.text("deviceId");
    if (!device_id) return call.reply().reject(device_id.error());
    const auto char_uuid = call.text("charUuid");
    if (!char_uuid) return call.reply().reject(char_uuid.error());
    answer(call, state.manager->subscribe_characteristic(*device_id, *char_uuid));
}

struct Command {
    std::string_view name;
    CommandBody body;
};

// A handler can be reached only through its row here, and the name must match the one the caller
// sends exactly.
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
};

}  // namespace

// Gives nullptr for an unknown name, which dispatch_command turns into false.
CommandBody find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return command.body;
    }
    return nullptr;
}

bool dispatch_command(const host::AppHandle& app, host::Invocation& invocation) {
    // The lookup comes before the move below, so when this returns false the caller still holds an
    // intact invocation.
    const CommandBody body = find_command(invocation.command());
    if (!body) return false;
    // The task can outlive this function and the caller's invocation, so the call moves to shared
    // ownership and the lambda holds its own reference.
    auto call = std::make_shared<Invocation>(std::move(invocation));
    // Everything is captured by value for the same reason. The stop token is ignored, so a stop
    // request does not cut a running command short.
    app->spawn([app, body, call](std::stop_token) { body(app->state<AppState>(), *call); });
    return true;
}

}  // namespace tessaly
