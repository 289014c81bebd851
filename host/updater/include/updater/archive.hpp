#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace updater {

// One entry as extraction wrote it, so the tree on disk can be checked against the archive afterwards.
struct UnpackedEntry {
    enum class Kind { folder, file, hard_link };
    Kind kind = Kind::file;
    std::filesystem::path path;              // below the destination
    std::filesystem::path link_target;       // hard links: the entry it shares its file with
    uint64_t size = 0;                       // files: bytes the archive holds
    std::array<unsigned char, 32> digest{};  // files: BLAKE2b-256 of those bytes
};

struct UnpackedRelease {
    std::vector<UnpackedEntry> entries;
};

// Unpacks a gzip-compressed tar release into `destination`, an existing empty folder without symbolic links
// on its path, dropping the first component of every entry (the release's top-level folder). Releases hold
// folders, regular files and hard links only: absolute paths, "..", an entry given twice, symbolic links,
// sparse files, devices and FIFOs are refused. Any warning of the extraction (a short write on a full disk is
// one) fails it. On failure the folder may hold part of the release: the caller removes it.
std::expected<UnpackedRelease, std::string> extract_release(std::span<const unsigned char> archive,
                                                            const std::filesystem::path& destination);

// Reads the unpacked tree back: every folder is there, every file holds exactly the archive's bytes and every
// hard link shares its target's file. The error names the first entry that differs.
std::expected<void, std::string> check_unpacked(const UnpackedRelease& release,
                                                const std::filesystem::path& destination);

}  // namespace updater
