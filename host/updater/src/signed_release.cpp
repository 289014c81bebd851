/*
 * Ties a verified signature to the release being installed. The trusted comment carries words such
 * as "version:1.5.0" and "file:app.tar.gz", and check_signed_release compares them with the
 * offered version, the running version and the name of the downloaded file. It must be given a
 * comment whose signature has already been verified, since it checks only the words.
 */
#include "updater/signed_release.hpp"

#include <optional>

namespace updater {

namespace {

// The value of the one word "key:..." in the comment; an error when the key is missing or given twice.
std::expected<std::string, std::string> comment_value(std::string_view comment, std::string_view key) {
    // The colon is part of the prefix, so a longer key that merely begins with the same letters
    // does not match.
    const std::string prefix = std::string(key) + ":";
    std::optional<std::string> value;
    size_t start = 0;
    // Splits at blanks and tabs; runs of them give empty words that match nothing. A value
    // therefore cannot contain a blank.
    while (start < comment.size()) {
        size_t end = comment.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = comment.size();
        const auto word = comment.substr(start, end - start);
        if (word.starts_with(prefix)) {
            // Two values are refused even when they are equal, so there is no question of which
            // one counts.
            if (value)
                return std::unexpected("The update signature names the release's " + std::string(key) +
                                       " twice");
            value = std::string(word.substr(prefix.size()));
        }
        start = end + 1;
    }
    if (!value || value->empty())
        return std::unexpected("The update signature does not name the release's " + std::string(key));
    return *value;
}

}  // namespace

std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      const Version& offered, std::string_view file_name,
                                                      const Version& running) {
    auto version_text = comment_value(trusted_comment, "version");
    if (!version_text) return std::unexpected(version_text.error());
    auto signed_version = parse_version(*version_text);
    if (!signed_version)
        return std::unexpected("The update signature names an invalid version: " + *version_text);
    // The version in the manifest is not signed, this one is. With 1.4.0 running, a validly signed
    // 1.3.0 archive offered as 1.5.0 stops here.
    if (compare(*signed_version, offered) != std::strong_ordering::equal) {
        return std::unexpected("The update signature is for version " + *version_text +
                               ", but the release offered is " + offered.to_string());
    }
    // An equal version is refused as well, so a signature can neither reinstall the running
    // version nor go back to an older one.
    if (compare(*signed_version, running) != std::strong_ordering::greater) {
        return std::unexpected("The update signature is for version " + *version_text +
                               ", which is not newer than the running " + running.to_string());
    }
    // Keeps a signature for one archive, say that of another platform, from being accepted for a
    // download with a different name.
    auto file = comment_value(trusted_comment, "file");
    if (!file) return std::unexpected(file.error());
    if (*file != file_name) {
        return std::unexpected("The update signature is for the file " + *file + ", but the download is " +
                               std::string(file_name));
    }
    return {};
}

// Returns the last path segment as written, without decoding escapes: "/a/app.tar.gz?x=1" gives
// "app.tar.gz". The result is empty for a path ending in a slash, which then matches no signed
// name.
std::string download_file_name(std::string_view url) {
    // Query and fragment go first, because a slash inside them would otherwise be taken for the
    // last one of the path.
    url = url.substr(0, url.find_first_of("?#"));
    if (auto authority = url.find("://"); authority != std::string_view::npos) {
        auto path = url.find('/', authority + 3);
        // Without a path the host name would be mistaken for a file name.
        if (path == std::string_view::npos) return {};
        url = url.substr(path);
    }
    // With no slash at all, rfind gives npos and adding 1 wraps to 0, so the whole text is the
    // name.
    return std::string(url.substr(url.rfind('/') + 1));
}

}  // namespace updater
