#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace updater {

// Unpacks a gzip-compressed tar release into `destination`, an existing empty folder without symbolic links
// on its path, dropping the first component of every entry (the release's top-level folder). Refuses absolute
// paths,
// "..", device and FIFO entries, and links that lead outside the folder; never writes through a symbolic
// link. On failure the folder may hold part of the release: the caller removes it.
std::expected<void, std::string> extract_release(std::span<const unsigned char> archive,
                                                 const std::filesystem::path& destination);

}  // namespace updater
