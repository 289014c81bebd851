#include "updater/settings.hpp"

#include <algorithm>
#include <cctype>

#include "updater/version.hpp"

namespace updater {

std::string build_arch() { return TESSALY_BUILD_ARCH; }

namespace {

bool starts_with_https(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::expected<Settings, std::string> validate_settings(Settings settings) {
  if (settings.endpoints.empty()) return std::unexpected("No update endpoint is configured");
  for (const auto& endpoint : settings.endpoints) {
    if (!starts_with_https(endpoint)) {
      return std::unexpected("Update endpoint must use the https scheme: " + endpoint);
    }
  }
  if (!parse_version(settings.current_version)) {
    return std::unexpected("Invalid current version: " + settings.current_version);
  }
  if (settings.arch.empty()) settings.arch = build_arch();
  return settings;
}

}  // namespace updater
