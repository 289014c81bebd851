// The small JSON files the application keeps for the user (preferences, UUID names, the adapter choice),
// read as one JSON object.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace tessaly {

// Reads `file` as one JSON object when it is a regular file (or a symlink to one) of at most `largest` bytes:
// no file is an empty object. Otherwise why it cannot be used, worded to follow "…: ": "it cannot be read
// ({reason})", "it is not a regular file", "it is larger than {largest} KiB" (or MiB), "it is not valid JSON"
// or "it is not a JSON object". A FIFO or a device in its place is refused without waiting or reading.
std::expected<nlohmann::json, std::string> read_json_object(const std::filesystem::path& file,
                                                            std::uintmax_t largest);

}  // namespace tessaly
