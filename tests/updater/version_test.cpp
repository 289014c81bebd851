/*
 * Pins down version parsing, printing and ordering through string examples. The parsing tests fix
 * which strings yield a value and that the parsed parts print back to the same text. The
 * comparison tests feed parsed pairs to compare, so they depend on the parser accepting their
 * rows.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(ParseVersion, AcceptsSemanticVersionsOnly) {
    struct Case {
        std::string input;
        bool valid;
    };
    // Leading zeros fail in the three core numbers and in numeric pre-release parts ("1.0.0-01")
    // but pass in build metadata ("1.0.0+001"). The last row has a major number too large for 64
    // bits, which must be rejected rather than wrapped.
    const Case cases[] = {
        {"1.0.0", true},
        {"0.0.0", true},
        {"10.20.30", true},
        {"1.0.0-alpha", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0-x-y-z.--", true},
        {"1.0.0+20130313144700", true},
        {"1.0.0-beta+exp.sha.5114f85", true},
        {"1.0.0+001", true},
        {"1.0", false},
        {"1.0.0.0", false},
        {"01.0.0", false},
        {"1.00.0", false},
        {"1.0.0-01", false},
        {"1.0.0-", false},
        {"1.0.0+", false},
        {"1.0.0-a..b", false},
        {"1.0.0+a_b", false},
        {"v1.0.0", false},
        {"", false},
        {"1.0.-1", false},
        {"1.0.0 ", false},
        {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.input).has_value(), c.valid) << c.input;
}

TEST(ParseVersion, KeepsEveryPartForWritingBack) {
    auto v = parse_version("1.2.3-rc.1+build.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    // Identifiers stay strings even when numeric, split at the dots.
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7"}));
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+build.7");
}

// Semantic Versioning ignores build metadata for precedence; here it breaks ties, so "1.4.0" <
// "1.4.0+2" < "1.4.0+10", with numeric parts compared as numbers. Pre-release still decides first:
// "1.4.0-rc.1+9" stays below "1.4.0".
TEST(CompareVersions, FollowsPrecedenceWithBuildMetadataAsLastTieBreak) {
    struct Case {
        std::string lower;
        std::string higher;
    };
    // Each row: lower < higher.
    const Case cases[] = {
        {"1.0.0", "2.0.0"},
        {"2.0.0", "2.1.0"},
        {"2.1.0", "2.1.1"},
        {"1.9.0", "1.10.0"},
        {"1.0.0-alpha", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta", "1.0.0-beta.2"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-Z", "1.0.0-a"},
        {"1.4.0", "1.4.0+2"},
        {"1.4.0+2", "1.4.0+10"},
        {"1.4.0+2", "1.4.0+a"},
        {"1.4.0+a", "1.4.0+a.1"},
        {"1.4.0-rc.1+9", "1.4.0"},
    };
    for (const auto& c : cases) {
        auto lower = parse_version(c.lower);
        auto higher = parse_version(c.higher);
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(lower && higher) << c.lower << " " << c.higher;
        EXPECT_EQ(compare(*lower, *higher), std::strong_ordering::less) << c.lower << " < " << c.higher;
        // The swapped call catches an ordering that is right in one direction only.
        EXPECT_EQ(compare(*higher, *lower), std::strong_ordering::greater) << c.higher << " > " << c.lower;
    }
}

TEST(CompareVersions, EqualVersionsAreEqual) {
    for (const char* text : {"1.0.0", "1.0.0-rc.1", "1.0.0+7", "1.0.0-a.1+b.2"}) {
        EXPECT_EQ(compare(*parse_version(text), *parse_version(text)), std::strong_ordering::equal) << text;
    }
}

}  // namespace
}  // namespace updater
