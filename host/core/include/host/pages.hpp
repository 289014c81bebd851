// Which pages are the application's: its embedded files, served under its own scheme and host. Only
// they may load in its windows and call it; a web link the user follows opens in the desktop's browser.
#pragma once

#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view kAppScheme = "tessaly";

// The URI under which the embedded file at `path` ("index.html" or "/index.html") is served.
std::string app_page_uri(std::string_view path);

// Whether `uri` is one of the application's pages: its scheme and host, any path.
bool is_app_page(std::string_view uri);

enum class Navigation {
    load,          // the application's page, or a file one of them made for download (a blob: of its own)
    open_outside,  // an http or https link the user followed: the desktop's browser shows it
    refuse,        // anything else: the window stays on the page it shows
};

// What a window does with a navigation of its page (or of a frame in it) to `uri`.
Navigation navigation_for(std::string_view uri, bool user_gesture);

// What a page that is not the application's gets for any call.
std::string foreign_page_text();

}  // namespace host
