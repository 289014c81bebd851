/*
 * Checks the rules that tie a trusted comment to the release on offer, and the way a file name is
 * taken from a download URL. The first test passes check_signed_release a comment, the offered
 * version, the file name and a running version of 1.0.0; the second feeds URLs to
 * download_file_name. An empty expected error means acceptance.
 */
#include "updater/signed_release.hpp"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(CheckSignedRelease, TheCommentMustNameTheOfferedNewerReleaseAndItsFile) {
    struct Case {
        std::string comment;
        std::string offered;
        std::string file;
        std::string error;  // empty: accepted
    };
    const std::string file = "tessaly-1.2.0-linux-x86_64.tar.gz";
    // Fields may be split by spaces or tabs and come in any order, but each name must match in
    // full, so "myversion:" does not count. A repeated field is refused even with equal values.
    // Versions must agree to the build part: 1.2.0+1 does not vouch for 1.2.0+2. The match with
    // the offer is reported before age, as 0.9.0 offered as 9.9.9 shows. Unlike in a manifest, a
    // leading v is invalid here.
    const Case cases[] = {
        {"file:" + file + " version:1.2.0", "1.2.0", file, ""},
        {"version:1.2.0\tfile:" + file + " timestamp:1700000000", "1.2.0", file, ""},
        {"version:1.2.0-rc.1+7 file:" + file, "1.2.0-rc.1+7", file, ""},
        {"file:" + file + " version:0.9.0", "9.9.9", file,
         "The update signature is for version 0.9.0, but the release offered is 9.9.9"},
        {"file:" + file + " version:1.2.0+1", "1.2.0+2", file,
         "The update signature is for version 1.2.0+1, but the release offered is 1.2.0+2"},
        // The offered release itself is not newer than the running 1.0.0.
        {"file:" + file + " version:1.0.0", "1.0.0", file,
         "The update signature is for version 1.0.0, which is not newer than the running 1.0.0"},
        {"file:" + file + " version:0.9.0", "0.9.0", file,
         "The update signature is for version 0.9.0, which is not newer than the running 1.0.0"},
        {"timestamp:1700000000\tfile:" + file, "1.2.0", file,
         "The update signature does not name the release's version"},
        {"file:" + file + " version:", "1.2.0", file,
         "The update signature does not name the release's version"},
        {"file:" + file + " myversion:1.2.0", "1.2.0", file,
         "The update signature does not name the release's version"},
        {"file:" + file + " version:1.2.0 version:1.2.0", "1.2.0", file,
         "The update signature names the release's version twice"},
        {"file:" + file + " version:v1.2.0", "1.2.0", file,
         "The update signature names an invalid version: v1.2.0"},
        {"version:1.2.0", "1.2.0", file, "The update signature does not name the release's file"},
        {"file:a file:b version:1.2.0", "1.2.0", file, "The update signature names the release's file twice"},
        {"file:tessaly-1.2.0-linux-aarch64.tar.gz version:1.2.0", "1.2.0", file,
         "The update signature is for the file tessaly-1.2.0-linux-aarch64.tar.gz, but the download is " +
             file},
    };
    // Dereferenced without a check, as are the offered versions below, so each of these strings
    // must be a valid version.
    const auto running = *parse_version("1.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        auto checked = check_signed_release(c.comment, *parse_version(c.offered), c.file, running);
        if (c.error.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

TEST(DownloadFileName, IsTheLastSegmentOfThePath) {
    struct Case {
        std::string url;
        std::string name;
    };
    // The query and the fragment must be cut off before the last slash is looked for; otherwise
    // "t.tar.gz?token=a/b#part/2" would give "2". A URL without a path gives an empty name, not
    // its host, and so does a path that ends in a slash.
    const Case cases[] = {
        {"https://d.example/tessaly/releases/tessaly-1.2.0-linux-x86_64.tar.gz",
         "tessaly-1.2.0-linux-x86_64.tar.gz"},
        {"https://d.example/r/t.tar.gz?token=a/b#part/2", "t.tar.gz"},
        {"https://d.example/r/", ""},
        {"https://d.example", ""},
        {"https://d.example?x=/y.tar.gz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(download_file_name(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace updater
