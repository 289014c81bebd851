#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// Reads an RFC 3339 date-time and writes it back in canonical form: upper-case "T", "Z" for a zero offset,
// fractional seconds without trailing zeros. Nothing when the text is not a valid date-time.
std::optional<std::string> normalise_rfc3339(std::string_view text);

}  // namespace updater
