// Files the application keeps for the user, written whole or not at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly {

// Writes `text` to a new file beside `file` (creating its folder) and renames it over `file`, so a reader
// sees the old contents or the new ones, never part of either. Answers why it failed, or nothing.
std::optional<std::string> write_atomically(const std::filesystem::path& file, const std::string& text);

}  // namespace tessaly
