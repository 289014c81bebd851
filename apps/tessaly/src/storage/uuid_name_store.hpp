// The user's own names for UUIDs, kept in $XDG_CONFIG_HOME/tessaly/uuid-names.json as one JSON object
// {"<36-character lower-case UUID>": "name", ...}. The file is read on first use and written only when a name
// is set, atomically (a temporary file renamed over it, through a symlink to its target, keeping its mode).
// Safe to use from any thread; never use it on a GUI thread (reading may wait on the disk).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gattlink/manager.hpp"
#include "kept_file.hpp"

namespace tessaly {

class UuidNameStore {
  public:
    // Receives the one report of a names file that cannot be used, of where it is kept, and of a failed save.
    using Report = std::function<void(const std::string& problem)>;

    UuidNameStore(std::filesystem::path file, Report report);

    // The names as a compact JSON object. A file that cannot be read, or is not an object of UUID texts and
    // names, is reported once and counts as empty; it is left as it is until a name is set, and then kept
    // beside the new file with ".bak" appended to its name (".bak.2", ".bak.3", … when that name is taken).
    std::string names_json();

    // Names `uuid_text` (any form Uuid::parse accepts) `name`; an empty or all-blank name removes the name.
    // Errors: "Error parsing UUID: {why}" (invalid_argument), "Failed to save UUID names: {why}" (other),
    // which leaves the names as they were.
    gattlink::Result<void> set(std::string_view uuid_text, std::string_view name);

  private:
    using Names = std::map<std::string, std::string>;

    const Names& loaded();  // with the mutex held

    std::mutex mutex_;
    KeptFile file_;
    const Report report_;
    std::optional<Names> names_;
};

// $XDG_CONFIG_HOME/tessaly/uuid-names.json, by GLib's rules (~/.config when the variable is unset).
std::filesystem::path user_uuid_names_path();

// The store of user_uuid_names_path() that reports to the back end's log as warnings.
std::shared_ptr<UuidNameStore> make_user_uuid_name_store();

}  // namespace tessaly
