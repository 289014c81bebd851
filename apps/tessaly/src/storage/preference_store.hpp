// The page's preferences that outlive the process (the web view keeps no storage between starts), kept in
// $XDG_CONFIG_HOME/tessaly/preferences.json as one JSON object. Only known keys with values in their bounds
// are kept, as the table of preferences says (preference_table_json): "sidebar_width", a whole number of
// pixels from 220 to 1200. The file is read on first use and
// written atomically whenever a preference is set (through a symlink to its target, keeping its mode); a file
// that cannot be used is first kept aside as "preferences.json.bak" (".bak.2", … when that name is taken).
// Safe to use from any thread; never use it on a GUI thread (reading may wait on the disk).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "gattlink/manager.hpp"
#include "kept_file.hpp"

namespace tessaly {

class PreferenceStore {
  public:
    // Receives the one report of a preferences file that cannot be used, of where it is kept, and of a failed
    // save.
    using Report = std::function<void(const std::string& problem)>;

    PreferenceStore(std::filesystem::path file, Report report);

    // The preferences as a compact JSON object. A file that cannot be read or is not a JSON object counts as
    // empty; an unknown key or a value out of its bounds in it is left out. Either is reported once.
    std::string preferences_json();

    // Sets `key` to `value`. Errors: "Unknown preference: {key}" and "Invalid value for preference {key}:
    // {why}" (invalid_argument), "Failed to save preferences: {why}" (other), which leaves the preferences as
    // they were.
    gattlink::Result<void> set(std::string_view key, const nlohmann::json& value);

  private:
    const nlohmann::json& loaded();  // with the mutex held

    std::mutex mutex_;
    KeptFile file_;
    const Report report_;
    std::optional<nlohmann::json> preferences_;
};

// The known preferences as the page is sent them: [{"key", "type", "least", "most"}], "type" "integer"
// for a whole number from "least" to "most".
std::string preference_table_json();

// $XDG_CONFIG_HOME/tessaly/preferences.json, by GLib's rules (~/.config when the variable is unset).
std::filesystem::path user_preferences_path();

// The store of user_preferences_path() that reports to the back end's log as warnings.
std::shared_ptr<PreferenceStore> make_user_preference_store();

}  // namespace tessaly
