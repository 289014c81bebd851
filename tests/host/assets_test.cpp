/*
 * Checks how embedded files become the assets a page can request. `Assets::decompress` unpacks the
 * whole set at once and yields either a usable set or an error naming the file that failed; `find`
 * then looks up a path and returns null for an unknown one. The type sent with a file depends on
 * its extension alone.
 */
#include "host/assets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace host_test {
std::span<const host::EmbeddedFile> page_files();
}

namespace host {
namespace {

// Extensions match in lower case only, and a dot in a directory name, as in "/assets.d/blob", does
// not give a type. Whatever is not recognised becomes `application/octet-stream`.
TEST(MimeTypeFor, NamesTheTypeByExtension) {
    const struct {
        std::string path;
        std::string type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-qmMgIWfx.js", "text/javascript"},
        {"/assets/index-B2DUWo0p.css", "text/css"},
        {"/assets/worker.mjs", "text/javascript"},
        {"/manifest.json", "application/json"},
        {"/icon.svg", "image/svg+xml"},
        {"/icons/32x32.png", "image/png"},
        {"/favicon.ico", "image/x-icon"},
        {"/fonts/ui.woff2", "font/woff2"},
        {"/notes.txt", "text/plain"},
        {"/INDEX.HTML", "application/octet-stream"},
        {"/assets.d/blob", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(Assets, ServesTheEmbeddedPageDecompressed) {
    const auto assets = Assets::decompress(host_test::page_files());
    // Stops the test on failure, since the lookups below need the decompressed set.
    ASSERT_TRUE(assets.has_value()) << assets.error();
    const struct {
        std::string path;
        std::string type;
        std::string starts_with;
    } cases[] = {
        {"/index.html", "text/html", "<!doctype html>"},
        {"/", "text/html", "<!doctype html>"},
        {"", "text/html", "<!doctype html>"},
        {"/assets/index-test.js", "text/javascript", "document.getElementById"},
        {"/assets/index-test.css", "text/css", "#root"},
    };
    // The empty path and "/" both lead to the index page.
    for (const auto& c : cases) {
        const Asset* asset = assets->find(c.path);
        ASSERT_NE(asset, nullptr) << c.path;
        EXPECT_EQ(asset->mime_type, c.type) << c.path;
        EXPECT_TRUE(asset->bytes.starts_with(c.starts_with)) << c.path;
    }
    // Lookup is literal: a name without its leading slash finds nothing, and ".." is not resolved.
    for (const char* missing : {"/missing.js", "/assets/", "index.html", "/../index.html"}) {
        EXPECT_EQ(assets->find(missing), nullptr) << missing;
    }
}

TEST(Assets, RefusesAFileThatDoesNotDecompress) {
    const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
    const auto page = host_test::page_files();
    const auto index = page.front();
    const struct {
        const char* name;
        EmbeddedFile file;
    } cases[] = {
        {"garbage", {"/index.html", garbage, sizeof garbage, 64}},
        {"wrong size", {"/index.html", index.data, index.size, index.original_size + 1}},
        {"truncated", {"/index.html", index.data, index.size / 2, index.original_size}},
    };
    for (const auto& c : cases) {
        // An intact file comes first, so the test shows that one bad file fails the whole set.
        const EmbeddedFile files[] = {page.back(), c.file};
        const auto assets = Assets::decompress(files);
        ASSERT_FALSE(assets.has_value()) << c.name;
        EXPECT_EQ(assets.error(), "embedded file /index.html does not decompress") << c.name;
    }
}

}  // namespace
}  // namespace host
