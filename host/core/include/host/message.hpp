// One call as the page's bridge script posts it: JSON text {"cmd": name, "args": object}.
// Parsing never throws and is callable without a window (tests, fuzzing).
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace host {

struct Message {
    std::string command;
    nlohmann::json args;  // always an object; absent "args" means no arguments
};

// The message, or the text the page's call is rejected with.
std::expected<Message, std::string> parse_message(std::string_view text);

// The rejection of a message that is not text at all.
std::string not_text_error();

}  // namespace host
