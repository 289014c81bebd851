/*
 * Packs small release archives in memory, unpacks them into temporary folders and checks the files
 * that land there or the exact error. A successful extract_release returns a record of what it
 * unpacked, and check_unpacked compares that record with the folder afterwards, so extraction has
 * to come first. The refusal cases also look around the destination, since an error alone does not
 * show that nothing was written outside it.
 */
#include "updater/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support.hpp"

namespace updater {
namespace {

using namespace testing_support;
using Kind = TarEntry::Kind;

// A view, not a copy: the string has to outlive every use of the span. A temporary passed in lasts
// until the end of the full expression, which covers the call it is made for.
std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The top folder is dropped from every path, also behind a leading "./". The icons folder has no
// entry of its own, so it has to be made for the first file in it. The hard link names its target
// by the path in the archive, so the top folder must be dropped there as well.
TEST(ExtractRelease, UnpacksBelowTheTopFolder) {
    TempDir dir;
    const auto good = make_tar_gz({
        {"tessaly-1.1.0/", Kind::folder, "", 0755},
        {"tessaly-1.1.0/tessaly", Kind::file, "#!/bin/sh\n", 0755},
        {"tessaly-1.1.0/.tessaly-app", Kind::file, "marker"},
        {"./tessaly-1.1.0/icons/32.png", Kind::file, "png"},
        {"tessaly-1.1.0/icons/hard.png", Kind::hardlink, "tessaly-1.1.0/icons/32.png"},
    });
    auto extracted = extract_release(bytes_of(good), dir.path());
    ASSERT_TRUE(extracted.has_value()) << extracted.error();
    auto checked = check_unpacked(*extracted, dir.path());
    EXPECT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(read_file(dir.path() / "tessaly"), "#!/bin/sh\n");
    // The archive's 0755 has to reach the file on disk, or the unpacked program could not be
    // started.
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "tessaly").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(read_file(dir.path() / ".tessaly-app"), "marker");
    EXPECT_EQ(read_file(dir.path() / "icons/32.png"), "png");
    EXPECT_EQ(read_file(dir.path() / "icons/hard.png"), "png");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tessaly-1.1.0"));
}

TEST(ExtractRelease, RefusesUnsafeEntries) {
    struct Case {
        std::vector<TarEntry> entries;
        std::string error;
    };
    // A path with ".." is refused even where it would stay inside, as app/sub/../x does. For a
    // hard link the error names the link and not its target. Paths are compared without a leading
    // "./", so app/a and ./app/a are the same entry, but the error quotes the path as the archive
    // spells it. With several bad entries the first one is named: app/d/l, not app/e.
    const Case cases[] = {
        {{{"../evil", Kind::file, "x"}}, "The release archive has an unsafe path: ../evil"},
        {{{"app/../../evil", Kind::file, "x"}}, "The release archive has an unsafe path: app/../../evil"},
        {{{"app/sub/../x", Kind::file, "x"}}, "The release archive has an unsafe path: app/sub/../x"},
        {{{"{DIR}/evil", Kind::file, "x"}}, "The release archive has an unsafe path: {DIR}/evil"},
        {{{"app/a", Kind::file, "x"}, {"app/h", Kind::hardlink, "{DIR}/evil"}},
         "The release archive has an unsafe path: app/h"},
        // Releases hold no symbolic links at all: whether a chain of them stays inside is not worth
        // deciding.
        {{{"app/out", Kind::symlink, "/etc/passwd"}}, "The release archive holds a symbolic link: app/out"},
        {{{"app/out", Kind::symlink, "../../x"}}, "The release archive holds a symbolic link: app/out"},
        {{{"app/a/out", Kind::symlink, "../b/../../x"}},
         "The release archive holds a symbolic link: app/a/out"},
        {{{"app/icon", Kind::symlink, "32.png"}}, "The release archive holds a symbolic link: app/icon"},
        {{{"app/d/", Kind::folder, "", 0755},
          {"app/d/l", Kind::symlink, ".."},
          {"app/e", Kind::symlink, "d/l/.."}},
         "The release archive holds a symbolic link: app/d/l"},
        {{{"app/a", Kind::file, "x"}, {"./app/a", Kind::file, "y"}},
         "The release archive holds ./app/a twice"},
        {{{"app/a", Kind::file, "x"}, {"app/h", Kind::hardlink, "../etc/passwd"}},
         "The release archive has an unsafe path: app/h"},
        {{{"app/fifo", Kind::fifo, ""}}, "The release archive holds a special file: app/fifo"},
        {{{"app/null", Kind::char_device, ""}}, "The release archive holds a special file: app/null"},
        {{}, "The release archive is empty"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // "{DIR}" stands for the test's folder, so an absolute path that got through would land where it is
        // seen.
        auto in_dir = [&dir](std::string text) {
            // Replaces the first marker only, five characters long; text without one comes back
            // unchanged.
            if (auto at = text.find("{DIR}"); at != std::string::npos)
                text.replace(at, 5, dir.path().string());
            return text;
        };
        // The cases are const and each run has a folder of its own, so the marker is filled in on
        // a copy.
        auto entries = c.entries;
        for (auto& e : entries) {
            e.path = in_dir(e.path);
            e.content_or_target = in_dir(e.content_or_target);
        }
        // One level below the test's folder, so that "../evil" or "{DIR}/evil" would land in the
        // folder listed at the end.
        const auto destination = dir.path() / "fresh";
        std::filesystem::create_directory(destination);
        auto extracted = extract_release(bytes_of(make_tar_gz(entries)), destination);
        ASSERT_FALSE(extracted.has_value()) << c.error;
        // The expected error goes through the same replacement, since an absolute path is quoted
        // with the real folder in it.
        EXPECT_EQ(extracted.error(), in_dir(c.error));
        // Nothing lands beside the destination folder.
        std::vector<std::filesystem::path> beside;
        for (const auto& item : std::filesystem::directory_iterator(dir.path()))
            beside.push_back(item.path());
        EXPECT_EQ(beside, std::vector<std::filesystem::path>{destination}) << c.error;
    }
}

TEST(ExtractRelease, NeverWritesThroughASymbolicLink) {
    TempDir dir;
    const auto destination = dir.path() / "fresh";
    std::filesystem::create_directory(destination);
    std::filesystem::create_directory(dir.path() / "elsewhere");
    // The link itself points inside; writing through it is what must be refused.
    auto extracted = extract_release(bytes_of(make_tar_gz({
                                         {"app/sub", Kind::folder, "", 0755},
                                         {"app/link", Kind::symlink, "sub"},
                                         {"app/link/file", Kind::file, "x"},
                                     })),
                                     destination);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), "The release archive holds a symbolic link: app/link");
    // app/link points to sub, so a file written through it would turn up here.
    EXPECT_FALSE(std::filesystem::exists(destination / "sub/file"));
}

// Each case unpacks the same archive afresh, does one kind of damage and expects the check to name
// the entry by its path below the top folder.
TEST(CheckUnpacked, FindsWhatDiffersFromTheArchive) {
    namespace fs = std::filesystem;
    const auto archive = make_tar_gz({
        {"app/", Kind::folder, "", 0755},
        {"app/icons/", Kind::folder, "", 0755},
        {"app/tessaly", Kind::file, "#!/bin/sh\necho 1.1.0\n", 0755},
        {"app/icons/32.png", Kind::file, "png"},
        {"app/icons/hard.png", Kind::hardlink, "app/icons/32.png"},
    });
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
        std::string entry;  // the one named; empty: nothing differs
    };
    // When a whole folder is gone, the folder is named and not the files that were in it. The
    // untouched case shows that the check does not object to a good copy.
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, ""},
        // What a full disk left behind: the size is right, the bytes are zeros.
        {"zeros instead of the bytes",
         [](const fs::path& d) { write_file(d / "tessaly", std::string(20, '\0')); }, "tessaly"},
        {"cut short", [](const fs::path& d) { fs::resize_file(d / "tessaly", 4); }, "tessaly"},
        {"gone", [](const fs::path& d) { fs::remove(d / "tessaly"); }, "tessaly"},
        {"a link in its place",
         [](const fs::path& d) {
             // The link leads to the right bytes, so a check that followed it would find no
             // difference; the entry has to be a regular file itself.
             fs::rename(d / "tessaly", d / "elsewhere");
             fs::create_symlink("elsewhere", d / "tessaly");
         },
         "tessaly"},
        {"folder gone", [](const fs::path& d) { fs::remove_all(d / "icons"); }, "icons"},
        {"hard link copied",
         [](const fs::path& d) {
             // The copy has the same bytes but is a separate file. The archive says that both
             // names share one file, so equal content is not enough.
             fs::remove(d / "icons/hard.png");
             fs::copy_file(d / "icons/32.png", d / "icons/hard.png");
         },
         "icons/hard.png"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto extracted = extract_release(bytes_of(archive), dir.path());
        ASSERT_TRUE(extracted.has_value()) << extracted.error();
        // The record was made before the damage, so the check has to read the disk again to notice
        // it.
        c.damage(dir.path());
        auto checked = check_unpacked(*extracted, dir.path());
        if (c.entry.empty()) {
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.name;
            EXPECT_EQ(checked.error(), "The unpacked release differs from the archive at " + c.entry)
                << c.name;
        }
    }
}

TEST(ExtractRelease, RefusesWhatIsNotAGzipTar) {
    TempDir dir;
    auto extracted = extract_release(bytes_of("plain text, not an archive"), dir.path());
    ASSERT_FALSE(extracted.has_value());
    // Only the start of the message is fixed; what follows is the detail of why reading failed.
    EXPECT_TRUE(extracted.error().starts_with("The release archive cannot be read: ")) << extracted.error();
}

TEST(ExtractRelease, RefusesATruncatedArchive) {
    TempDir dir;
    // The cut is made in the compressed bytes, so the stream ends before the entry is complete.
    // Which error comes of it is left open; what counts is that a partly read archive is not taken
    // for a whole one.
    auto archive = make_tar_gz({{"app/big", Kind::file, std::string(100000, 'x')}});
    archive.resize(archive.size() / 2);
    auto extracted = extract_release(bytes_of(archive), dir.path());
    ASSERT_FALSE(extracted.has_value());
}

}  // namespace
}  // namespace updater
