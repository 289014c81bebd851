/*
 * Pins down how a release manifest is read, how a download is picked from it by platform key, and
 * how date-times are normalised. Most tests are tables of JSON bodies: each goes through
 * parse_manifest, and accepted ones go on to pick_download with kKeys. Refusals are compared as
 * whole messages, so a change of wording in the parser shows up here.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include "updater/rfc3339.hpp"

namespace updater {
namespace {

// The keys a Linux x86_64 build looks for; the tests on key order pass their own list.
const std::vector<std::string> kKeys{"linux-x86_64"};
// 64 characters; a banner has room for it.
const std::string kLongestVersion = "1.0.0-" + std::string(58, 'a');

// A manifest gives its download either at the top level or per platform under `platforms`. Both
// forms must lead to a usable download, so each case is followed through to the URL that is
// picked.
TEST(ParseManifest, ReadsBothForms) {
    struct Case {
        std::string body;
        std::string version;
        std::optional<std::string> notes;
        std::optional<std::string> pub_date;
        std::string url;  // of the download picked for linux-x86_64
    };
    // The cases also fix the lenient parts of the reader. Leading v's are dropped
    // ("vvv2.0.0-rc.1+7" gives "2.0.0-rc.1+7"), `name` serves when `version` is absent, and null
    // counts as absent for `notes` and `pub_date`. Unknown members are ignored, a UTF-8 byte order
    // mark is skipped, and a platform entry wins over a top-level URL.
    const Case cases[] = {
        {R"({"version":"1.2.0","url":"https://d.example/a.tar.gz","signature":"c2ln"})",
         "1.2.0",
         {},
         {},
         "https://d.example/a.tar.gz"},
        {R"({"version":"v1.2.0","notes":"Fixes","pub_date":"2024-05-01T10:00:00Z","url":"https://d.example/a","signature":"s"})",
         "1.2.0", "Fixes", "2024-05-01T10:00:00Z", "https://d.example/a"},
        {R"({"version":"vvv2.0.0-rc.1+7","url":"https://d.example/a","signature":"s"})",
         "2.0.0-rc.1+7",
         {},
         {},
         "https://d.example/a"},
        {R"({"name":"1.3.0","url":"https://d.example/a","signature":"s"})",
         "1.3.0",
         {},
         {},
         "https://d.example/a"},
        {R"({"version":"1.3.0","notes":null,"pub_date":null,"url":"https://d.example/a","signature":"s"})",
         "1.3.0",
         {},
         {},
         "https://d.example/a"},
        {R"({"version":"1.3.0","url":"https://top.example","signature":"s",
           "platforms":{"darwin-x86_64":{"url":"https://d.example/mac","signature":"m"},
                        "linux-x86_64":{"url":"https://d.example/linux","signature":"l"}}})",
         "1.3.0",
         {},
         {},
         "https://d.example/linux"},
        {R"({"version":"1.3.0","extra":[1,2],"platforms":{"linux-x86_64":{"url":"https://d.example/l","signature":"l","x":1}}})",
         "1.3.0",
         {},
         {},
         "https://d.example/l"},
        {"\xEF\xBB\xBF{\"version\":\"1.3.0\",\"url\":\"https://d.example/a\",\"signature\":\"s\"}",
         "1.3.0",
         {},
         {},
         "https://d.example/a"},
        // The longest version a manifest may give.
        {R"({"version":")" + kLongestVersion + R"(","url":"https://d.example/a","signature":"s"})",
         kLongestVersion,
         {},
         {},
         "https://d.example/a"},
    };
    for (const auto& c : cases) {
        auto manifest = parse_manifest(c.body);
        // Fatal, because the checks below dereference the manifest.
        ASSERT_TRUE(manifest.has_value()) << c.body << ": " << manifest.error();
        EXPECT_EQ(manifest->version.to_string(), c.version) << c.body;
        EXPECT_EQ(manifest->notes, c.notes) << c.body;
        EXPECT_EQ(manifest->pub_date, c.pub_date) << c.body;
        auto download = pick_download(*manifest, kKeys);
        ASSERT_TRUE(download.has_value()) << c.body;
        EXPECT_EQ(download->url, c.url) << c.body;
    }
}

// Every message must name the member at fault, and for a platform entry the platform too, so that
// a publisher can find the mistake from the text alone.
TEST(ParseManifest, RejectsWithTheReason) {
    struct Case {
        std::string body;
        std::string error;
    };
    // The length is measured before leading v's are dropped: "v" plus the 64-character version is
    // 65 and is refused, although the version alone would pass. The 1 MiB version must give the
    // same short message, not one that repeats the value. Entries of other platforms are checked
    // as well: a darwin entry without a signature spoils a manifest whose linux entry is complete.
    const Case cases[] = {
        {"not json", "Invalid release JSON: the response is not JSON"},
        {"", "Invalid release JSON: the response is not JSON"},
        {"[1]", "Invalid release JSON: the response is not a JSON object"},
        {R"({"url":"https://d.example/a","signature":"s"})", "Invalid release JSON: missing `version`"},
        {R"({"version":1,"url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `version` must be a string"},
        {R"({"version":"1.0","url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `1.0` is not a semantic version"},
        {R"({"version":")" + kLongestVersion + R"(b","url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `version` is longer than 64 characters"},
        {R"({"version":"v)" + kLongestVersion + R"(","url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `version` is longer than 64 characters"},
        {R"({"version":"1.0.0-)" + std::string(1 << 20, 'x') +
             R"(","url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `version` is longer than 64 characters"},
        {R"({"version":"1.0.0","notes":5,"url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `notes` must be a string"},
        {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://d.example/a","signature":"s"})",
         "Invalid release JSON: `pub_date` is not an RFC 3339 date-time"},
        {R"({"version":"1.0.0","url":"https://d.example/a"})", "Invalid release JSON: missing `signature`"},
        {R"({"version":"1.0.0","signature":"s"})", "Invalid release JSON: missing `url`"},
        {R"({"version":"1.0.0","url":"d.example/a","signature":"s"})",
         "Invalid release JSON: `url` is not an absolute URL"},
        {R"({"version":"1.0.0","platforms":[]})", "Invalid release JSON: `platforms` must be an object"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"s"},
           "darwin-x86_64":{"url":"https://d.example/b"}}})",
         "Invalid release JSON: missing `signature` of platform darwin-x86_64"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "Invalid release JSON: missing `url` of platform linux-x86_64"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://d.example/a"}})",
         "Invalid release JSON: platform entry of platform linux-x86_64 must be an object"},
    };
    for (const auto& c : cases) {
        auto manifest = parse_manifest(c.body);
        ASSERT_FALSE(manifest.has_value()) << c.body;
        EXPECT_EQ(manifest.error(), c.error) << c.body;
    }
}

// The manifest itself is valid, so the refusal comes from the pick. Once `platforms` is present, a
// platform missing from it gets no download; falling back to the top-level URL could hand over a
// build for another system.
TEST(PickDownload, PlatformFormIgnoresTheTopLevelDownload) {
    auto manifest = parse_manifest(R"({"version":"1.3.0","url":"https://top.example/a","signature":"s",
      "platforms":{"darwin-x86_64":{"url":"https://d.example/mac","signature":"m"}}})");
    ASSERT_TRUE(manifest.has_value());
    auto download = pick_download(*manifest, kKeys);
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error(), "The release has no download for this platform (linux-x86_64)");
}

// The order of the keys decides, not the order in the manifest: the plain entry is written first,
// yet the app entry is picked when its key comes first. The results are dereferenced unchecked
// because every call includes a key that is present.
TEST(PickDownload, TriesKeysInOrder) {
    auto manifest = parse_manifest(R"({"version":"1.3.0","platforms":{
      "linux-x86_64":{"url":"https://d.example/plain","signature":"p"},
      "linux-x86_64-app":{"url":"https://d.example/app","signature":"a"}}})");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(pick_download(*manifest, {"linux-x86_64-app", "linux-x86_64"})->url, "https://d.example/app");
    EXPECT_EQ(pick_download(*manifest, {"linux-x86_64"})->url, "https://d.example/plain");
}

TEST(ParseManifest, KeepsTheBodyAsReceived) {
    // The odd spacing, the number 1.50 and `zeta` ahead of `alpha` are details that parsing and
    // writing the JSON again could change, so equality shows that the received text itself is
    // kept.
    const std::string body =
        "{ \"version\" : \"1.3.0\", \"zeta\": 1.50, \"alpha\": [], "
        "\"url\":\"https://d.example/a\",\"signature\":\"s\" }";
    EXPECT_EQ(parse_manifest(body)->raw_json, body);
}

// Accepted input is rewritten to one form, and nullopt means refused. The table covers spelling,
// calendar and syntax separately.
TEST(NormaliseRfc3339, ReadsAndRewritesDateTimes) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // Lower-case t and z become capitals, and a zero offset of either sign becomes Z. Other
    // offsets are kept and the time is not converted to UTC. Trailing zeros of a fraction go, so
    // .120 becomes .12 and .000 disappears with its point. Days are checked against month and leap
    // year: 29 February passes in 2024 and fails in 2023. A leap second, 23:59:60Z, is accepted.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
        {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00+02:30", "2024-05-01T10:00:00+02:30"},
        {"2024-05-01T10:00:00.120Z", "2024-05-01T10:00:00.12Z"},
        {"2024-05-01T10:00:00.000-05:00", "2024-05-01T10:00:00-05:00"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-04-31T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00+0200", std::nullopt},
        {"2024-05-01T10:00:00Zjunk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_rfc3339(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace updater
