// The compiled-in configuration and the application context built from it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/config.hpp"

namespace tessaly {

inline constexpr const char* kProductName = "Tessaly";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kBundleIdentifier = "com.ondrevy.tessaly";

// Update settings as shipped; tessaly-dev may point them elsewhere. The update component reads
// them from the configuration as {"endpoints": [...], "pubkey": text, "caFile": path}.
struct UpdateSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    // An extra trust anchor for a test update server (tessaly-dev only).
    std::optional<std::string> ca_file;
};
UpdateSettings shipped_update_settings();

host::Config make_config(const UpdateSettings& updates);

// The configuration with the embedded page files and window icon, decompressed and checked.
std::expected<host::Context, std::string> make_context(const UpdateSettings& updates);

}  // namespace tessaly
