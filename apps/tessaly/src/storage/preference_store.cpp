/*
 * Checks preferences against one fixed table and keeps the accepted ones in memory and in a JSON
 * file. The same table filters what the file holds, judges what a caller sets and is sent to the
 * page, so the three agree. Reading and setting both go through loaded(), which fills the cache
 * under the mutex on first use. A set changes a copy, saves it and only then makes it the cache,
 * so a failed save leaves the cache untouched.
 */
#include "preference_store.hpp"

#include <glib.h>

#include <array>
#include <cstdint>
#include <utility>

#include "gattlink/json.hpp"
#include "logging.hpp"

namespace tessaly {

namespace {

// A preferences file larger than this is not one the page wrote.
constexpr std::size_t kLargestFile = 64 * 1024;

// A preference the page may keep: its key, the type of its value and the value's bounds. The page is
// sent this table (get_preference_table), so a new preference is one row here.
struct Known {
    std::string_view key;
    std::string_view type;  // "integer": a whole number from `least` to `most`
    std::int64_t least;
    std::int64_t most;
};

// The sidebar's width in pixels.
constexpr std::array kKnown{
    Known{.key = "sidebar_width", .type = "integer", .least = 220, .most = 1200},
};

void append_json(std::string& out, const Known& preference) {
    gattlink::json::Object object(out);
    object.key("key").value(preference.key).key("type").value(preference.type);
    object.key("least").value(preference.least).key("most").value(preference.most);
    object.end();
}

// The pointer is into the constant table, so it stays valid for the whole run; null means the key
// has no row.
const Known* known(std::string_view key) {
    for (const auto& preference : kKnown) {
        if (preference.key == key) return &preference;
    }
    return nullptr;
}

// Why `value` is not a value of `preference`, or nothing.
std::optional<std::string> refusal(const Known& preference, const nlohmann::json& value) {
    // Unsigned numbers come first because is_number_integer() is true for them too. The upper
    // bound is compared as unsigned before the cast: 18446744073709551615 would turn into -1 if
    // cast first. With bounds 220 and 1200, 500 passes both tests, while 500.0 is a float, enters
    // neither branch and is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(preference.most) &&
            static_cast<std::int64_t>(number) >= preference.least) {
            return std::nullopt;
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= preference.least && number <= preference.most) return std::nullopt;
    }
    return "expected a whole number from " + std::to_string(preference.least) + " to " +
           std::to_string(preference.most);
}

}  // namespace

// file_ is declared before report_, so it copies the callback before report_ takes it by move; in
// the other order file_ would get a moved-from function.
PreferenceStore::PreferenceStore(std::filesystem::path file, Report report)
    : file_(std::move(file), kLargestFile, "preferences", report), report_(std::move(report)) {}

const nlohmann::json& PreferenceStore::loaded() {
    if (preferences_) return *preferences_;
    auto read = file_.read_object();
    if (!read) {
        report_("The preferences in " + file_.path().string() + " are not used: " + read.error() + ".");
        read = nlohmann::json::object();
    }
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [key, value] : read->items()) {
        const Known* preference = known(key);
        const auto why =
            preference ? refusal(*preference, value) : std::optional<std::string>("it is not known");
        if (why) {
            report_("The preference \"" + key + "\" in " + file_.path().string() + " is not used: " + *why +
                    ".");
            continue;
        }
        kept[key] = value;
    }
    // Cached even when the file was unusable or entries were dropped, so later calls neither read
    // the file nor report again.
    preferences_ = std::move(kept);
    return *preferences_;
}

std::string PreferenceStore::preferences_json() {
    const std::scoped_lock lock(mutex_);
    return loaded().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

gattlink::Result<void> PreferenceStore::set(std::string_view key, const nlohmann::json& value) {
    // The checks use only the constant table, so they run before the lock, and a refused value
    // never causes a file access.
    const Known* preference = known(key);
    if (!preference) {
        return std::unexpected(gattlink::Error{gattlink::ErrorKind::invalid_argument,
                                               "Unknown preference: " + std::string(key)});
    }
    if (const auto why = refusal(*preference, value)) {
        return std::unexpected(
            gattlink::Error{gattlink::ErrorKind::invalid_argument,
                            "Invalid value for preference " + std::string(key) + ": " + *why});
    }
    const std::scoped_lock lock(mutex_);
    // A copy, because loaded() returns a reference to the cache, which has to keep its old value
    // if the save fails.
    nlohmann::json preferences = loaded();
    preferences[std::string(key)] = value;
    const auto saved = file_.save(preferences.dump(2) + "\n");
    if (!saved) {
        report_("Failed to save preferences: " + saved.error());
        return std::unexpected(
            gattlink::Error{gattlink::ErrorKind::other, "Failed to save preferences: " + saved.error()});
    }
    preferences_ = std::move(preferences);
    return {};
}

std::string preference_table_json() {
    std::string out;
    gattlink::json::Array table(out);
    for (const auto& preference : kKnown) table.value(preference);
    table.end();
    return out;
}

std::filesystem::path user_preferences_path() {
    // GLib owns the returned string; the path copies it, and it must not be freed here.
    return std::filesystem::path(g_get_user_config_dir()) / "tessaly" / "preferences.json";
}

std::shared_ptr<PreferenceStore> make_user_preference_store() {
    return std::make_shared<PreferenceStore>(
        user_preferences_path(), [](const std::string& problem) { logger()->warn("{}", problem); });
}

}  // namespace tessaly
