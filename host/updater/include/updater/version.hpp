#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// A Semantic Versioning 2.0.0 version.
struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty when absent
    std::vector<std::string> build;        // dot-separated identifiers; empty when absent

    std::string to_string() const;
};

// Strict parse: three numeric parts without leading zeros, optional "-pre" and "+build".
std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers, then pre-release (a release ranks above its pre-releases), then build metadata as a
// last tie-break (absent ranks lowest), so 1.4.0+2 is newer than 1.4.0.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace updater
