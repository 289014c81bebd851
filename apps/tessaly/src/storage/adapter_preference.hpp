// The adapter the user picked, kept across starts in $XDG_CONFIG_HOME/tessaly/adapter.json as
// {"adapter": "<id>"}. A missing file means no choice (the first adapter is used); an unusable one is
// reported once, means no choice, and is kept aside when the next choice is saved. Safe to use from any
// thread; never use it on a GUI thread (reading may wait on the disk).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kept_file.hpp"

namespace tessaly {

class AdapterPreference {
  public:
    // Receives the one report of a file that cannot be used, and of where it is kept.
    using Report = std::function<void(const std::string& problem)>;

    AdapterPreference(std::filesystem::path file, Report report);

    std::optional<std::string> load();
    // Replaces the file atomically; the reason when it cannot be written.
    std::optional<std::string> save(std::string_view adapter_id);

  private:
    std::mutex mutex_;
    KeptFile file_;
    const Report report_;
};

// $XDG_CONFIG_HOME/tessaly/adapter.json, by GLib's rules (~/.config when the variable is unset).
std::filesystem::path user_adapter_preference_path();

// The preference of user_adapter_preference_path() that reports to the back end's log as warnings.
std::shared_ptr<AdapterPreference> make_user_adapter_preference();

}  // namespace tessaly
