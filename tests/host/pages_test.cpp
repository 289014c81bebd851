// What the windows load: the application's pages and its own downloads; web links the user follows open
// in the desktop's browser; nothing else.
#include "host/pages.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(NavigationFor, LoadsOnlyTheApplicationsPagesAndOpensFollowedWebLinksOutside) {
    // The rows differ in scheme, host and gesture. Three of them begin like an accepted address
    // and must still be refused: localhost.example.org, localhost:8080 and httpsx would pass a
    // bare prefix comparison. "blob:" and the empty string try input that ends before there is an
    // origin to look at.
    const struct {
        const char* uri;
        // The gesture matters for web links: an https address is opened outside with one and
        // refused without. The application's own page loads either way.
        bool user_gesture;
        Navigation navigation;
    } cases[] = {
        {"tessaly://localhost/index.html", false, Navigation::load},
        {"tessaly://localhost/index.html#log", true, Navigation::load},
        {"blob:tessaly://localhost/1b4e28ba-2fa1-11d2-883f-0016d3cca427", true, Navigation::load},
        {"https://example.org/release-notes", true, Navigation::open_outside},
        {"http://example.org/", true, Navigation::open_outside},
        {"https://example.org/", false, Navigation::refuse},
        {"data:text/html,<script>alert(1)</script>", true, Navigation::refuse},
        {"data:text/html,<p>", false, Navigation::refuse},
        {"about:blank", false, Navigation::refuse},
        {"about:srcdoc", false, Navigation::refuse},
        {"file:///etc/passwd", true, Navigation::refuse},
        {"javascript:alert(1)", true, Navigation::refuse},
        {"mailto:someone@example.org", true, Navigation::refuse},
        {"blob:https://example.org/1b4e28ba", true, Navigation::refuse},
        {"blob:", true, Navigation::refuse},
        {"tessaly://localhost.example.org/index.html", true, Navigation::refuse},
        {"tessaly://localhost:8080/index.html", true, Navigation::refuse},
        {"tessaly://elsewhere/index.html", true, Navigation::refuse},
        {"httpsx://example.org/", true, Navigation::refuse},
        {"", true, Navigation::refuse},
    };
    for (const auto& c : cases) {
        // One expectation serves the whole table, so a failure needs the URI to tell which row it
        // was.
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(navigation_for(c.uri, c.user_gesture), c.navigation);
    }
}

TEST(AppPageUri, NamesTheEmbeddedFileUnderTheApplicationsSchemeAndHost) {
    EXPECT_EQ(app_page_uri("index.html"), "tessaly://localhost/index.html");
    // A leading slash adds no second one: both spellings give the same URI.
    EXPECT_EQ(app_page_uri("/index.html"), "tessaly://localhost/index.html");
    // What the builder makes must pass the check for application pages, so the two have to change
    // together.
    EXPECT_TRUE(is_app_page(app_page_uri("index.html")));
}

}  // namespace
}  // namespace host
