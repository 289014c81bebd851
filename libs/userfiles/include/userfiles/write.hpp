// Replacing a file a user owns (settings, names). The user's file is never lost: it is replaced whole or not
// at all, a symlink in its place is followed to the file it names (which is replaced in its own folder, so
// the link and any dotfiles folder it points into stay as they are), the replaced file keeps its permission
// bits, and a file the caller cannot use is kept aside under a name that no earlier copy has.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace userfiles {

// `text` names what failed and why: "cannot create {folder}: {reason}", "cannot create a file in {folder}:
// {reason}", "cannot write {file}: {reason}" ("…: not a regular file" for a FIFO, a device or a folder),
// "cannot keep {file} as {copy}: {reason}" or "cannot keep {file}: 1000 copies are kept beside it already".
struct WriteError {
    std::string text;
    friend bool operator==(const WriteError&, const WriteError&) = default;
};

// The target of `path` is where its symlinks lead (a relative one from the link's folder), or `path` itself.

// Writes `text` into a new file beside the target of `path` (creating its folder) and renames it over the
// target, so that a reader sees the old contents or the new ones, never part of either. A new file is the
// user's alone (0600); a replaced one keeps its mode. Only a regular file is replaced.
std::expected<void, WriteError> write_atomically(const std::filesystem::path& path, const std::string& text);

// Renames the target of `path` to the first of "{name}.bak", "{name}.bak.2", "{name}.bak.3", … that is free
// beside it, never over an existing file. A target that is not a regular file (a device, a FIFO, a folder) is
// left alone: the link, or whatever is at `path`, is renamed instead. Answers the copy's path, or nothing
// when there is nothing at `path`.
std::expected<std::optional<std::filesystem::path>, WriteError> keep_aside(const std::filesystem::path& path);

}  // namespace userfiles
