#include "host/pages.hpp"

namespace host {

namespace {

constexpr std::string_view kAppAuthority = "://localhost";

// `uri` without `prefix`, when it starts with it.
bool strip(std::string_view& uri, std::string_view prefix) {
    if (!uri.starts_with(prefix)) return false;
    uri.remove_prefix(prefix.size());
    return true;
}

}  // namespace

std::string app_page_uri(std::string_view path) {
    std::string uri(kAppScheme);
    uri += kAppAuthority;
    if (!path.starts_with('/')) uri += '/';
    uri += path;
    return uri;
}

// The web engine hands URIs over normalised (scheme and host in lower case), so the text is compared as
// it is; the authority must end where the host does ("localhost.example" or "localhost@x" are others).
bool is_app_page(std::string_view uri) {
    if (!strip(uri, kAppScheme) || !strip(uri, kAppAuthority)) return false;
    return uri.empty() || uri.front() == '/' || uri.front() == '?' || uri.front() == '#';
}

Navigation navigation_for(std::string_view uri, bool user_gesture) {
    if (is_app_page(uri)) return Navigation::load;
    if (std::string_view inner = uri; strip(inner, "blob:") && is_app_page(inner)) return Navigation::load;
    const bool web = uri.starts_with("https://") || uri.starts_with("http://");
    return web && user_gesture ? Navigation::open_outside : Navigation::refuse;
}

std::string foreign_page_text() {
    return "Only the application's own pages may call it";
}

}  // namespace host
