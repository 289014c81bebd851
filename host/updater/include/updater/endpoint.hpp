#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "updater/settings.hpp"

namespace updater {

// Percent-escapes control bytes, DEL, "+" and every non-ASCII byte, so a version such as 1.2.0+7 travels as
// 1.2.0%2B7 inside a URL path.
std::string escape_version(std::string_view version);

// Fills {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} wherever they occur, written plainly or
// with percent-encoded braces (%7B%7B...%7D%7D).
std::string fill_endpoint(std::string_view url_template, const Settings& settings);

// The manifest keys to look for, most specific first.
std::vector<std::string> platform_keys(const Settings& settings);

}  // namespace updater
