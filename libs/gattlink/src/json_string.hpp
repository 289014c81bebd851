// The JSON writer's string form, for gattlink's own texts that are not records (the names table).
#pragma once

#include <string>
#include <string_view>

namespace gattlink {

// Appends `text` as a JSON string: quoted, with quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace gattlink
