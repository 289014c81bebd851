/*
 * Checks how updater settings are read and validated, and how they become request URLs and
 * platform keys. Configuration JSON goes through settings_from_config, which applies the same
 * https rule as validate_settings. The resulting settings then feed fill_endpoint, where the
 * version appears in the form escape_version gives it, and platform_keys, whose order decides
 * which download is preferred. Nothing here contacts a server.
 */
#include "updater/endpoint.hpp"

#include <gtest/gtest.h>

namespace updater {
namespace {

// Settings that pass validation when `version` is semantic, so a test changes just the field it is
// about. The public key keeps its default, and validate_settings accepts that.
Settings settings_with(std::string version, bool packaged = false) {
    Settings s;
    s.endpoints = {"https://updates.example/x"};
    s.current_version = std::move(version);
    s.arch = "x86_64";
    s.packaged_bundle = packaged;
    return s;
}

TEST(EscapeVersion, EscapesControlBytesPlusAndNonAscii) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Escaping works byte by byte: the two UTF-8 bytes of one accented letter become %C3%A9.
    // Space, slash and percent stay as they are, so this is not a general URL encoder. The case
    // with a zero byte gives its length, 3, because a string made from the bare literal would end
    // at that byte.
    const Case cases[] = {
        {"1.0.0", "1.0.0"},
        {"1.2.0+7", "1.2.0%2B7"},
        {"1.0.0-beta.1", "1.0.0-beta.1"},
        {std::string("1\x00x", 3), "1%00x"},
        {"a\x1f\x7f", "a%1F%7F"},
        {"\xc3\xa9", "%C3%A9"},
        {"a b/%", "a b/%"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_version(c.input), c.expected) << c.input;
}

TEST(FillEndpoint, ReplacesEveryPlaceholderPlainOrPercentEncoded) {
    struct Case {
        std::string url_template;
        std::string expected;
    };
    // A placeholder counts with plain braces or with %7B and %7D in either letter case, and is
    // replaced each time it occurs. Unknown names and single braces are left untouched. The
    // version's plus becomes %2B, since many servers read a plain plus in a query as a space.
    const Case cases[] = {
        {"https://u.example/update/{{target}}/{{arch}}/{{current_version}}",
         "https://u.example/update/linux/x86_64/1.2.0%2B7"},
        {"https://u.example/update/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
         "https://u.example/update/linux/x86_64/1.2.0%2B7"},
        {"https://u.example/%7b%7btarget%7d%7d", "https://u.example/linux"},
        {"https://u.example/{{target}}-{{target}}?v={{current_version}}",
         "https://u.example/linux-linux?v=1.2.0%2B7"},
        {"https://u.example/{{bundle_type}}", "https://u.example/unknown"},
        {"https://u.example/{{unknown}}/{target}", "https://u.example/{{unknown}}/{target}"},
        {"https://u.example/static", "https://u.example/static"},
    };
    const auto s = settings_with("1.2.0+7");
    for (const auto& c : cases) EXPECT_EQ(fill_endpoint(c.url_template, s), c.expected) << c.url_template;
}

TEST(FillEndpoint, BundleTypeIsAppWhenPackaged) {
    // The packaged flag alone turns "unknown", expected in the table above, into "app".
    EXPECT_EQ(fill_endpoint("https://u.example/{{bundle_type}}", settings_with("1.0.0", true)),
              "https://u.example/app");
}

// The order is part of the contract: the key ending in "-app" comes first when packaged, and the
// plain key stays as the fallback for releases without a separate packaged download.
TEST(PlatformKeys, TriedMostSpecificFirst) {
    EXPECT_EQ(platform_keys(settings_with("1.0.0")), (std::vector<std::string>{"linux-x86_64"}));
    EXPECT_EQ(platform_keys(settings_with("1.0.0", true)),
              (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
}

TEST(ValidateSettings, AcceptsOnlyHttpsEndpoints) {
    struct Case {
        std::vector<std::string> endpoints;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{"https://u.example/{{target}}"}, ""},
        {{"HTTPS://u.example/x"}, ""},
        {{"https://a.example/x", "https://b.example/y"}, ""},
        {{"http://u.example/x"}, "Update endpoint must use the https scheme: http://u.example/x"},
        {{"https://a.example/x", "ftp://b.example/y"},
         "Update endpoint must use the https scheme: ftp://b.example/y"},
        {{"file:///etc/passwd"}, "Update endpoint must use the https scheme: file:///etc/passwd"},
        {{"https://"}, "Update endpoint must use the https scheme: https://"},
        {{}, "No update endpoint is configured"},
    };
    for (const auto& c : cases) {
        auto s = settings_with("1.0.0");
        s.endpoints = c.endpoints;
        auto validated = validate_settings(s);
        if (c.error.empty()) {
            EXPECT_TRUE(validated.has_value()) << validated.error();
        } else {
            // Has to stop the test here: reading error() from an expected that holds a value is
            // undefined.
            ASSERT_FALSE(validated.has_value());
            EXPECT_EQ(validated.error(), c.error);
        }
    }
}

TEST(ValidateSettings, FillsTheArchFromTheBuild) {
    auto s = settings_with("1.0.0");
    // An empty arch asks validation to fill it in; the answer carries the result.
    s.arch.clear();
    auto validated = validate_settings(s);
    ASSERT_TRUE(validated.has_value());
    EXPECT_EQ(validated->arch, build_arch());
    // Needed besides the comparison, which would also hold if both were empty.
    EXPECT_FALSE(validated->arch.empty());
}

TEST(ValidateSettings, RefusesACurrentVersionThatIsNotSemantic) {
    // "1.0" has two numbers where a semantic version needs three.
    auto validated = validate_settings(settings_with("1.0"));
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error(), "Invalid current version: 1.0");
}

TEST(SettingsFromConfig, ReadsTheConfiguredKeys) {
    struct Case {
        std::string config;
        std::string error;  // empty: accepted
    };
    // Covers wrong types as well as missing keys: `endpoints` as a single string or as a list
    // holding a number gives the same message. `caFile` may be left out, but when present it has
    // to be text.
    const Case cases[] = {
        {R"({"endpoints":["https://u.example/{{target}}"],"pubkey":"a2V5"})", ""},
        {R"({"endpoints":["https://u.example/x"],"pubkey":"a2V5","caFile":"/tmp/ca.pem"})", ""},
        {R"({"endpoints":["http://u.example/x"],"pubkey":"a2V5"})",
         "Update endpoint must use the https scheme: http://u.example/x"},
        {R"({"endpoints":"https://u.example/x","pubkey":"a2V5"})",
         "Invalid updater settings: `endpoints` must be a list of URLs"},
        {R"({"endpoints":[1],"pubkey":"a2V5"})",
         "Invalid updater settings: `endpoints` must be a list of URLs"},
        {R"({"endpoints":["https://u.example/x"]})", "Invalid updater settings: `pubkey` must be text"},
        {R"({"endpoints":["https://u.example/x"],"pubkey":"a2V5","caFile":7})",
         "Invalid updater settings: `caFile` must be a path"},
        {"null", "Invalid updater settings: not an object"},
    };
    for (const auto& c : cases) {
        // parse throws on malformed JSON, so the table holds only well-formed text and tests its
        // shape.
        auto settings = settings_from_config(nlohmann::json::parse(c.config), "1.0.0");
        if (c.error.empty()) {
            ASSERT_TRUE(settings.has_value()) << c.config << ": " << settings.error();
            EXPECT_EQ(settings->pubkey, "a2V5");
            EXPECT_EQ(settings->current_version, "1.0.0");
            EXPECT_EQ(settings->arch, build_arch());
            // Whether a CA file is expected is read from the case's own text, so ca_file has to
            // stay empty when the key is absent.
            EXPECT_EQ(settings->ca_file.has_value(), c.config.find("caFile") != std::string::npos)
                << c.config;
        } else {
            ASSERT_FALSE(settings.has_value()) << c.config;
            EXPECT_EQ(settings.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace updater
