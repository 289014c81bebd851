/*
 * Builds the updater's settings from a JSON object and checks them. settings_from_config tests
 * only the types of the fields, then passes the result to validate_settings, which checks the
 * values. Both return the first problem as text.
 */
#include "updater/settings.hpp"

#include <algorithm>
#include <cctype>

#include "updater/version.hpp"

namespace updater {

std::string build_arch() {
    return TESSALY_BUILD_ARCH;
}

namespace {

bool starts_with_https(const std::string& url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::expected<Settings, std::string> settings_from_config(const nlohmann::json& config,
                                                          std::string current_version) {
    const std::string invalid = "Invalid updater settings: ";
    if (!config.is_object()) return std::unexpected(invalid + "not an object");
    Settings settings;
    const auto endpoints = config.find("endpoints");
    if (endpoints == config.end() || !endpoints->is_array()) {
        return std::unexpected(invalid + "`endpoints` must be a list of URLs");
    }
    // An empty list gets through this loop and is refused by validate_settings.
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) return std::unexpected(invalid + "`endpoints` must be a list of URLs");
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    const auto pubkey = config.find("pubkey");
    if (pubkey == config.end() || !pubkey->is_string())
        return std::unexpected(invalid + "`pubkey` must be text");
    settings.pubkey = pubkey->get<std::string>();
    // A null `caFile` is treated like an absent one, leaving ca_file at its default.
    if (const auto ca = config.find("caFile"); ca != config.end() && !ca->is_null()) {
        if (!ca->is_string()) return std::unexpected(invalid + "`caFile` must be a path");
        settings.ca_file = ca->get<std::string>();
    }
    settings.current_version = std::move(current_version);
    return validate_settings(std::move(settings));
}

// Takes the settings by value and returns the completed copy, so callers must go on with the
// result and not with what they passed in. One endpoint without https fails them all.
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
    // An architecture set by the caller is kept; only an empty one gets the build's own.
    if (settings.arch.empty()) settings.arch = build_arch();
    return settings;
}

}  // namespace updater
