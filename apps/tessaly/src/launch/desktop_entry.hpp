// The application-menu entry of a release folder, in the user's own data folder (XDG base directories): a
// desktop entry whose Exec names the folder's executable by its full path, and the folder's icons in the
// hicolor theme. An update replaces the folder in place, so the entry keeps naming the running version.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaly {

// The desktop file id and icon name, the same as the Debian package's.
inline constexpr const char* kDesktopId = "com.ondrevy.tessaly";

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; either may be null (unset).
std::expected<std::filesystem::path, std::string> user_data_dir(const char* xdg_data_home, const char* home);

// The desktop entry that starts `executable`, its path quoted and escaped as desktop entries require.
std::expected<std::string, std::string> desktop_entry_text(const std::filesystem::path& executable);

// Writes the entry for `executable` and the icons of release folder `folder` (icons/) under `data_dir`,
// replacing earlier ones. Answers the files written.
std::expected<std::vector<std::filesystem::path>, std::string> install_desktop_entry(
    const std::filesystem::path& folder, const std::filesystem::path& executable,
    const std::filesystem::path& data_dir);

// Removes the entry and the icons under `data_dir`. Answers the files removed; none is not an error.
std::expected<std::vector<std::filesystem::path>, std::string> remove_desktop_entry(
    const std::filesystem::path& data_dir);

}  // namespace tessaly
