// A small file the application keeps for the user (preferences, UUID names, the adapter choice). It is read
// only when it is a regular file no larger than its store allows, and replaced through the one atomic writer
// (userfiles/write.hpp): through a symlink to its target, keeping its mode. A file the store cannot use is
// never replaced: the first save keeps it aside, under a name no earlier copy has.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace tessaly {

class KeptFile {
  public:
    // Receives "The unused {what} file is kept as {copy}." when an unusable file is kept aside.
    using Report = std::function<void(const std::string& problem)>;

    KeptFile(std::filesystem::path path, std::uintmax_t largest, std::string what, Report report);

    const std::filesystem::path& path() const { return path_; }

    // The file as one JSON object: no file is an empty object. Otherwise why it cannot be used, worded to
    // follow "…: ": "it cannot be read ({reason})", "it is not a regular file", "it is larger than {size}",
    // "it is not valid JSON" or "it is not a JSON object"; the file then counts as unusable.
    std::expected<nlohmann::json, std::string> read_object();

    // The file holds what the store cannot use (read_object() answered, but not what the store keeps).
    void set_unusable() { unusable_ = true; }

    // Replaces the file with `text`, or answers why it could not. An unusable file is first kept aside, once,
    // and reported.
    std::expected<void, std::string> save(const std::string& text);

  private:
    const std::filesystem::path path_;
    const std::uintmax_t largest_;
    const std::string what_;
    const Report report_;
    bool unusable_ = false;
};

}  // namespace tessaly
