/*
 * Turns the JSON a release server sends into a Manifest, then picks the download for the running
 * platform. parse_manifest parses without exceptions and hands the object to small readers, each
 * of which returns either a value or a one-line error that ends the parse. A release names its
 * download either at the top level or under `platforms`, and pick_download later looks at them in
 * that order. Nothing is fetched or verified here; url and signature are only checked for their
 * form.
 */
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

#include "updater/rfc3339.hpp"

namespace updater {

namespace {

using nlohmann::json;

// Gives the errors of this parser one common prefix, so the user can tell a bad answer from a
// failed request.
std::string invalid(std::string_view what) {
    return "Invalid release JSON: " + std::string(what);
}

// Optional fields may be absent or null; present ones must be strings.
std::expected<std::optional<std::string>, std::string> optional_string(const json& object, const char* key) {
    // The result has two layers: the outer one fails on a wrong type, the inner one is empty when
    // the field is absent or null. Callers must test the outer one first.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::unexpected(invalid(std::string("`") + key + "` must be a string"));
    return it->get<std::string>();
}

// `where` is appended to the message to name the place, such as " of platform x", and is empty for
// a top-level download. An empty string still counts as present.
std::expected<std::string, std::string> required_string(const json& object, const char* key,
                                                        std::string_view where) {
    auto value = optional_string(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(invalid(std::string("missing `") + key + "`" + std::string(where)));
    return **value;
}

// An absolute URL starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool is_absolute_url(std::string_view url) {
    auto colon = url.find(':');
    // Rejects a missing scheme and also a bare "https:" with nothing after the colon.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0])) return false;
    // Covers the scheme after its first letter: for "https:" the colon is at 5, so the slice is
    // the 4 characters "ttps". A one-letter scheme gives an empty slice and passes.
    for (char c : url.substr(1, colon - 1)) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Checks url before signature, so an entry lacking both reports the url. The object check must
// come first because the field lookups expect an object.
std::expected<PlatformEntry, std::string> read_entry(const json& object, std::string_view where) {
    if (!object.is_object())
        return std::unexpected(invalid("platform entry" + std::string(where) + " must be an object"));
    auto url = required_string(object, "url", where);
    if (!url) return std::unexpected(url.error());
    if (!is_absolute_url(*url))
        return std::unexpected(invalid("`url`" + std::string(where) + " is not an absolute URL"));
    auto signature = required_string(object, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    return PlatformEntry{*url, *signature};
}

std::expected<Version, std::string> read_version(const json& object) {
    // `name` is consulted only when the `version` key is absent. A `version` that is null does not
    // fall back to it and ends in the missing-version error.
    const char* key = object.contains("version") ? "version" : "name";
    auto text = optional_string(object, key);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::unexpected(invalid("missing `version`"));
    // The page shows the version in a one-line banner.
    if ((*text)->size() > kMaxVersionLength) {
        return std::unexpected(
            invalid("`version` is longer than " + std::to_string(kMaxVersionLength) + " characters"));
    }
    // The length limit above applies to the text as sent, prefix included. Every leading 'v' is
    // then dropped, so "v1.2.3" is parsed as "1.2.3", while the error below quotes the untrimmed
    // text.
    std::string_view trimmed = **text;
    while (!trimmed.empty() && trimmed.front() == 'v') trimmed.remove_prefix(1);
    auto version = parse_version(trimmed);
    if (!version) return std::unexpected(invalid("`" + **text + "` is not a semantic version"));
    return *version;
}

// The presence of the `platforms` key decides the layout. When it exists, even as null, top-level
// `url` and `signature` are ignored.
std::expected<void, std::string> read_downloads(const json& object, Manifest& manifest) {
    auto platforms = object.find("platforms");
    if (platforms == object.end()) {
        auto entry = read_entry(object, "");
        if (!entry) return std::unexpected(entry.error());
        manifest.download = *entry;
        return {};
    }
    if (!platforms->is_object()) return std::unexpected(invalid("`platforms` must be an object"));
    // One malformed entry fails the whole manifest, even if it belongs to a platform this machine
    // does not use. An empty object passes here and fails later in pick_download.
    for (const auto& [key, value] : platforms->items()) {
        auto entry = read_entry(value, " of platform " + key);
        if (!entry) return std::unexpected(entry.error());
        manifest.platforms.emplace(key, *entry);
    }
    return {};
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view body) {
    // The last argument turns exceptions off; a syntax error then yields a discarded value, which
    // has to be tested before any other use of the object.
    json object = json::parse(body, nullptr, false);
    if (object.is_discarded()) return std::unexpected(invalid("the response is not JSON"));
    if (!object.is_object()) return std::unexpected(invalid("the response is not a JSON object"));

    Manifest manifest;
    // The parser skips a byte order mark; the kept text must be a JSON value on its own.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    manifest.raw_json = std::string(body.starts_with(kBom) ? body.substr(kBom.size()) : body);
    auto version = read_version(object);
    if (!version) return std::unexpected(version.error());
    manifest.version = *version;

    auto notes = optional_string(object, "notes");
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = *notes;

    auto pub_date = optional_string(object, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    if (*pub_date) {
        // An absent date is fine, but one that is present and cannot be normalised rejects the
        // release.
        manifest.pub_date = normalise_rfc3339(**pub_date);
        if (!manifest.pub_date) return std::unexpected(invalid("`pub_date` is not an RFC 3339 date-time"));
    }

    if (auto downloads = read_downloads(object, manifest); !downloads)
        return std::unexpected(downloads.error());
    return manifest;
}

std::expected<PlatformEntry, std::string> pick_download(const Manifest& manifest,
                                                        const std::vector<std::string>& keys) {
    // A top-level download applies to any platform, so the keys are not consulted.
    if (manifest.download) return *manifest.download;
    // The order of `keys` is the order of preference: the first one the manifest lists wins, and
    // the rest serve only the error text.
    for (const auto& key : keys) {
        if (auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return it->second;
    }
    std::string names;
    for (const auto& key : keys) names += (names.empty() ? "" : ", ") + key;
    return std::unexpected("The release has no download for this platform (" + names + ")");
}

}  // namespace updater
