// Reading a file a user owns (settings, names, device profiles). Only a regular file, or a symlink to one, is
// read, and only up to a size the caller names: the file is opened without blocking and checked before
// anything is read from it, so a FIFO in its place cannot hang the caller and /dev/zero cannot fill its
// memory. Reading a regular file can still wait on a slow disk: never read on a GUI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace userfiles {

enum class ReadErrorKind { absent, not_regular, too_large, failed };

// `text` completes "{path}: …" or "it is …": "No such file or directory" (absent), "not a regular file",
// "larger than 64 KiB" (or "… MiB", "… bytes", from the largest size allowed), or the system's reason
// ("Input/output error", "Is a directory").
struct ReadError {
    ReadErrorKind kind = ReadErrorKind::failed;
    std::string text;
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The whole contents of the file at `path` when it is a regular file of at most `largest` bytes.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::uintmax_t largest);

}  // namespace userfiles
