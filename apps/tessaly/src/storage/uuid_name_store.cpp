/*
 * Maps UUIDs to the user's names, with the canonical text of each UUID as the key in memory and in
 * the JSON file. The first call that needs the names reads and checks the whole file under the
 * mutex, then works from the cache. Setting a name edits a copy, saves it and makes it the cache
 * only once the save has succeeded.
 */
#include "uuid_name_store.hpp"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "gattlink/central.hpp"
#include "gattlink/uuid.hpp"
#include "logging.hpp"

namespace tessaly {

namespace {

// Room for tens of thousands of names; anything larger is not a file this store wrote.
constexpr std::uintmax_t kLargestFile = 16 * 1024 * 1024;

bool is_blank(std::string_view text) {
    // The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
    // return. Empty text is blank as well, since all_of holds for an empty range.
    return std::ranges::all_of(text, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Reads the names file: no file is no names, anything else not usable is the reason why.
std::expected<std::map<std::string, std::string>, std::string> read_names(KeptFile& file) {
    const auto json = file.read_object();
    if (!json) return std::unexpected(json.error());
    std::map<std::string, std::string> names;
    for (const auto& [key, value] : json->items()) {
        const auto uuid = gattlink::Uuid::parse(key);
        // One bad key or value rejects the whole file, so names are never loaded in part.
        if (!uuid) return std::unexpected("\"" + key + "\" is not a UUID");
        if (!value.is_string()) return std::unexpected("the name of " + key + " is not a text");
        const auto& name = value.get_ref<const std::string&>();
        // Keys are rewritten in canonical form, so two spellings of one UUID become one entry and
        // the one visited later wins. Blank names are dropped, as in set().
        if (!is_blank(name)) names[uuid->to_string()] = name;
    }
    return names;
}

std::string names_text(const std::map<std::string, std::string>& names, int indent) {
    return nlohmann::json(names).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

UuidNameStore::UuidNameStore(std::filesystem::path file, Report report)
    : file_(std::move(file), kLargestFile, "UUID names", report), report_(std::move(report)) {}

const UuidNameStore::Names& UuidNameStore::loaded() {
    if (names_) return *names_;
    auto names = read_names(file_);
    if (!names) {
        // Needed for faults that only read_names() finds, such as a key that is not a UUID:
        // read_object() succeeded there, and without this mark the next save would replace the
        // file without keeping it aside.
        file_.set_unusable();
        report_("The UUID names in " + file_.path().string() + " are not used: " + names.error() +
                ". The file stays as it is until a name is set.");
        names = Names{};
    }
    names_ = std::move(*names);
    return *names_;
}

std::string UuidNameStore::names_json() {
    const std::scoped_lock lock(mutex_);
    return names_text(loaded(), -1);
}

gattlink::Result<void> UuidNameStore::set(std::string_view uuid_text, std::string_view name) {
    const auto uuid = gattlink::Uuid::parse(uuid_text);
    if (!uuid) {
        return std::unexpected(gattlink::Error{gattlink::ErrorKind::invalid_argument,
                                               gattlink::central::errors::uuid_parse_error(uuid.error())});
    }
    const std::scoped_lock lock(mutex_);
    Names names = loaded();
    if (is_blank(name)) {
        // Erasing a UUID that has no name changes nothing, but the file is still saved.
        names.erase(uuid->to_string());
    } else {
        names[uuid->to_string()] = name;
    }
    if (const auto saved = file_.save(names_text(names, 2) + "\n"); !saved) {
        report_("Failed to save UUID names: " + saved.error());
        return std::unexpected(
            gattlink::Error{gattlink::ErrorKind::other, "Failed to save UUID names: " + saved.error()});
    }
    names_ = std::move(names);
    return {};
}

std::filesystem::path user_uuid_names_path() {
    return std::filesystem::path(g_get_user_config_dir()) / "tessaly" / "uuid-names.json";
}

std::shared_ptr<UuidNameStore> make_user_uuid_name_store() {
    return std::make_shared<UuidNameStore>(user_uuid_names_path(),
                                           [](const std::string& problem) { logger()->warn("{}", problem); });
}

}  // namespace tessaly
