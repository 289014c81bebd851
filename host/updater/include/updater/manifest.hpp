#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/version.hpp"

namespace updater {

// Where one platform's release archive lives and its signature (base64 of a minisign signature file).
struct PlatformEntry {
    std::string url;
    std::string signature;
};

// A release manifest in either form: per platform (`platforms`), or one top-level `url` and `signature`.
struct Manifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // canonical RFC 3339
    std::map<std::string, PlatformEntry> platforms;
    std::optional<PlatformEntry> download;  // the single-platform form
    std::string raw_json;                   // the body exactly as received
};

// The longest `version` text a manifest may give.
inline constexpr size_t kMaxVersionLength = 64;

// Reads a release manifest; every failure is one line naming what is wrong.
std::expected<Manifest, std::string> parse_manifest(std::string_view body);

// The download for the first key present; in the single-platform form, the top-level one.
std::expected<PlatformEntry, std::string> pick_download(const Manifest& manifest,
                                                        const std::vector<std::string>& keys);

}  // namespace updater
