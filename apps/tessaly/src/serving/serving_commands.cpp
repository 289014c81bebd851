#include "serving_commands.hpp"

#include <limits>

#include "app_state.hpp"
#include "servings.hpp"

namespace tessaly {

namespace {

gattlink::Error argument_error(std::string text) {
    return {gattlink::ErrorKind::invalid_argument, std::move(text)};
}

}  // namespace

gattlink::Result<std::string> serve_device(AppState& state, host::Invocation& call) {
    const auto id = call.text("id");
    if (!id) return std::unexpected(argument_error(id.error()));
    std::optional<std::string> adapter;
    if (const auto given = call.args().find("adapter"); given != call.args().end() && !given->is_null()) {
        auto text = call.text("adapter");
        if (!text) return std::unexpected(argument_error(text.error()));
        adapter = std::move(*text);
    }
    auto profile = state.manager->capture_device_profile(*id, state.notifications->for_device(*id),
                                                         "Failed to serve device");
    if (!profile) return std::unexpected(profile.error());
    auto serving = state.servings->serve(*profile, *id, std::move(adapter));
    if (!serving) return std::unexpected(serving.error());
    return serving_json(*serving);
}

gattlink::Result<std::string> stop_serving(AppState& state, host::Invocation& call) {
    const auto serving = call.unsigned_integer("serving");
    if (!serving) return std::unexpected(argument_error(serving.error()));
    if (*serving > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return std::unexpected(
            gattlink::Error{gattlink::ErrorKind::not_found, "Not serving: " + std::to_string(*serving)});
    auto stopped = state.servings->stop(static_cast<int>(*serving));
    if (!stopped) return std::unexpected(stopped.error());
    return std::string("null");
}

gattlink::Result<std::string> get_servings(AppState& state, host::Invocation&) {
    return servings_json(state.servings->list());
}

}  // namespace tessaly
