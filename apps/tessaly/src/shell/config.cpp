#include "config.hpp"

#include <span>

#include "embedded.hpp"
#include "updater/version.hpp"

namespace tessaly {

namespace {

// The update service answers on this template; the component fills in the placeholders.
constexpr const char* kUpdateEndpoint =
    "https://updates.ondrevy.com/tessaly/update/{{target}}/{{arch}}/{{current_version}}";
// Base64 of the minisign public key file whose secret half signs releases (kept off this repository).
constexpr const char* kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTE2QTgzNjMwN0I5OTQ3QwpSV1I4bExrSFk0TnE0VlAxenZ2TjlO"
    "VzA2NGNhVmNJQVFJV00wUi9YYXkxUkpxelBKd3d2b0xuVQo=";

constexpr int kIconSize = 32;

}  // namespace

UpdateSettings shipped_update_settings() {
    return {{kUpdateEndpoint}, kUpdatePubkey, std::nullopt};
}

host::Config make_config(const UpdateSettings& updates) {
    host::Config config;
    config.identity = {kProductName, kVersion, kBundleIdentifier};
    host::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = kProductName;
    main.width = 960;
    main.height = 640;
    config.windows.push_back(main);
    config.permissions["main"] = {
        "plugin:event|listen",         "plugin:event|unlisten",
        "plugin:updater|check",        "plugin:updater|download_and_install",
        "plugin:updater|install_kind", "plugin:process|restart",
    };
    nlohmann::json& updater = config.plugins["updater"];
    updater["endpoints"] = updates.endpoints;
    updater["pubkey"] = updates.pubkey;
    if (updates.ca_file) updater["caFile"] = *updates.ca_file;
    return config;
}

std::expected<host::Context, std::string> make_context(const UpdateSettings& updates) {
    host::Context context;
    context.config = make_config(updates);
    if (!updater::parse_version(context.config.identity.version)) {
        return std::unexpected("invalid version " + context.config.identity.version);
    }
    auto assets = host::Assets::decompress(embedded_page_files());
    if (!assets) return std::unexpected(assets.error());
    if (!assets->find("/index.html")) return std::unexpected("the embedded page has no index.html");
    context.assets = std::move(*assets);

    const auto icon = embedded_icon();
    if (icon.size() != 1 || icon[0].size != kIconSize * kIconSize * 4) {
        return std::unexpected("the embedded window icon is not 32x32 RGBA");
    }
    context.icon = {kIconSize, kIconSize,
                    std::vector<std::uint8_t>(icon[0].data, icon[0].data + icon[0].size)};
    return context;
}

}  // namespace tessaly
