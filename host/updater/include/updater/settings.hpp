#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// Bounds of every update request, so that no server can hang an update or fill memory or the disk.
struct TransferLimits {
    std::chrono::seconds connect_timeout{30};  // to the end of the TLS handshake
    uint64_t low_speed_bytes = 1024;           // a transfer below this many bytes a second ...
    std::chrono::seconds low_speed_time{60};  // ... for this long is given up, waiting for an answer included
    uint64_t max_manifest_bytes = uint64_t{1} << 20;
    uint64_t max_archive_bytes = uint64_t{512} << 20;
};

// Settings of the update component, as the application configures it. Only `validate_settings` makes one,
// so every Settings in use has passed its checks.
struct Settings {
    std::vector<std::string> endpoints;  // URL templates with {{current_version}}, {{target}}, {{arch}}
    std::string pubkey;                  // base64 of a minisign public-key file
    std::optional<std::string> ca_file;  // extra trust anchor (tessaly-dev test servers only)
    std::string current_version;         // the running application's version
    std::string target = "linux";
    std::string arch;              // from the build, for example "x86_64"
    bool packaged_bundle = false;  // the executable records a packaging kind: adds "<target>-<arch>-app"
    TransferLimits limits;
};

// The architecture this binary was built for, as the release feed names it.
std::string build_arch();

// Reads the settings the configuration hands the component, {"endpoints": [URL template, ...], "pubkey":
// text, "caFile": path (tessaly-dev only)}, and validates them.
std::expected<Settings, std::string> settings_from_config(const nlohmann::json& config,
                                                          std::string current_version);

// Refuses endpoints that are not HTTPS: update checks and downloads never travel in clear.
std::expected<Settings, std::string> validate_settings(Settings settings);

}  // namespace updater
