// The small JSON files the application keeps for the user (preferences, UUID names, the adapter choice),
// read as one JSON object.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tessaly {

// Reads `file` as one JSON object: no file is an empty object. Otherwise why it cannot be used, worded to
// follow "…: ": "it cannot be read ({reason})", "it is larger than {largest / 1024} KiB" (only with a
// `largest` size in bytes), "it is not valid JSON" or "it is not a JSON object".
std::expected<nlohmann::json, std::string> read_json_object(
    const std::filesystem::path& file, std::optional<std::size_t> largest = std::nullopt);

}  // namespace tessaly
