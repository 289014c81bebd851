// JSON text for the CLI's JSON Lines.
#pragma once

#include <string>
#include <string_view>

namespace tessaly_cli {

// A JSON string of valid UTF-8 text (ill-formed sequences come out as U+FFFD).
std::string json_string(std::string_view text);

}  // namespace tessaly_cli
