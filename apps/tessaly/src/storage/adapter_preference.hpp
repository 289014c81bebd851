// The adapter the user picked, kept across starts in $XDG_CONFIG_HOME/tessaly/adapter.json as
// {"adapter": "<id>"}. A missing or unusable file means no choice (the first adapter is used).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

class AdapterPreference {
  public:
    explicit AdapterPreference(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<std::string> load() const;
    // Replaces the file atomically; the reason when it cannot be written.
    std::optional<std::string> save(std::string_view adapter_id) const;

  private:
    const std::filesystem::path file_;
};

// $XDG_CONFIG_HOME/tessaly/adapter.json, by GLib's rules (~/.config when the variable is unset).
std::filesystem::path user_adapter_preference_path();

}  // namespace tessaly
