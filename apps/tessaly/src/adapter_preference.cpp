/*
 * Keeps the chosen adapter's id in a small JSON file in the user's configuration directory, and
 * replaces that file as a whole when the choice changes.
 */
#include "adapter_preference.hpp"

#include <glib.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace tessaly {

std::optional<std::string> AdapterPreference::load() const {
    std::ifstream in(file_);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // The false turns parse exceptions off. Broken text then gives a value that is not an object,
    // so it counts as no preference, like a missing file.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto adapter = json.find("adapter");
    if (adapter == json.end() || !adapter->is_string() || adapter->get<std::string>().empty())
        return std::nullopt;
    return adapter->get<std::string>();
}

// Returns the error message, so an empty result means success.
std::optional<std::string> AdapterPreference::save(std::string_view adapter_id) const {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error) return "cannot create " + file_.parent_path().string() + ": " + error.message();
    auto temporary = file_;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << nlohmann::json{{"adapter", adapter_id}}.dump() << "\n";
        // Closing flushes the last bytes, so a full disk shows up in the test below, before the
        // old file is replaced.
        out.close();
        if (!out) return "cannot write " + temporary.string();
    }
    // The temporary file lies in the same directory, so the rename stays within one file system.
    std::filesystem::rename(temporary, file_, error);
    if (error) return "cannot replace " + file_.string() + ": " + error.message();
    return std::nullopt;
}

std::filesystem::path user_adapter_preference_path() {
    return std::filesystem::path(g_get_user_config_dir()) / "tessaly" / "adapter.json";
}

}  // namespace tessaly
