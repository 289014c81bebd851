// Where a file the page downloads is saved: never over an existing file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// The file name a download is saved under: the last component of the page's suggestion, or
// "download" when that is empty, "." or "..".
std::string download_file_name(std::string_view suggested);

// "name.csv" for attempt 0, "name (n).csv" for attempt n: " (n)" goes before the extension.
std::string numbered_file_name(std::string_view name, unsigned attempt);

// Creates an empty file in `folder` (created when missing) under the first free numbered name and
// returns its path. Creating it exclusively claims the name, so a concurrent writer cannot be
// overwritten and the download may then write to it.
std::expected<std::filesystem::path, std::string> reserve_download_path(const std::filesystem::path& folder,
                                                                        std::string_view suggested);

}  // namespace host
