// The application's compiled-in configuration and the context the host is built from.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/assets.hpp"

namespace host {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// A window the host creates at start. Unset size limits mean none; the platform places it.
struct WindowConfig {
    std::string label;
    std::string url;  // a path among the embedded files
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
};

struct Config {
    Identity identity;
    std::vector<WindowConfig> windows;
    // Host commands ("plugin:<component>|<command>") each window's page may call; the
    // application's own commands are always allowed.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> permissions;
    // Settings handed to components, by component name (for example "updater").
    nlohmann::json plugins = nlohmann::json::object();
};

// Default window icon as raw 8-bit RGBA pixels, rows top to bottom.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Context {
    Config config;
    Assets assets;
    Icon icon;
};

}  // namespace host
