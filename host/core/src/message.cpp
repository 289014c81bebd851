/*
 * Splits one JSON text into a command name and an arguments object. The checks run from the
 * outside in, and the first that fails ends the parse with a text saying which part was wrong.
 */
#include "host/message.hpp"

#include <utility>

namespace host {

namespace {

std::string malformed(std::string_view what) {
    return "Malformed message: " + std::string(what);
}

}  // namespace

std::expected<Message, std::string> parse_message(std::string_view text) {
    // The false turns exceptions off: bad text comes back as a discarded value instead.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::unexpected(malformed("not JSON"));
    if (!json.is_object()) return std::unexpected(malformed("expected an object"));
    const auto command = json.find("cmd");
    if (command == json.end()) return std::unexpected(malformed("missing `cmd`"));
    if (!command->is_string()) return std::unexpected(malformed("`cmd` must be a string"));
    const auto args = json.find("args");
    // Leaving `args` out means no arguments, but an explicit null is refused below, as it is not
    // an object.
    if (args == json.end()) return Message{command->get<std::string>(), nlohmann::json::object()};
    if (!args->is_object()) return std::unexpected(malformed("`args` must be an object"));
    return Message{command->get<std::string>(), std::move(*args)};
}

std::string not_text_error() {
    return malformed("expected JSON text");
}

}  // namespace host
