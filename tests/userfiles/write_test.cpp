// Replacing a file a user owns: atomically, through symlinks, keeping its mode, never losing an original.
#include "userfiles/write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temporary_folder.hpp"

namespace userfiles {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error of its own. The checks here
// compare with non-empty texts, so a missing file still fails them. Links are followed.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat does not follow links, so a link would report its own mode: pass the target. The mask
// 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file type.
unsigned mode_of(const fs::path& file) {
    // Zeroed first, so that after a failed lstat the function returns 0 and not whatever the stack
    // held.
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

class WriteFile : public ::testing::Test {
  protected:
    const tessaly_test::TemporaryFolder folder{"userfiles-write"};
    const fs::path dir = folder.path();

    // Sets up a file without the function under test. An existing file is truncated in place, so
    // it keeps its mode until a test changes it.
    void write(const fs::path& file, const std::string& text) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // The names in `folder`, sorted: a left-over temporary file shows here.
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> names;
        // Directory iteration has no defined order, hence the sort before lists are compared.
        // Links are listed under their own names, dangling ones too.
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(WriteFile, ANewFileIsTheUsersAloneInAFolderItCreates) {
    // Neither `config` nor `tessaly` exists yet, so two levels of folders have to be made.
    const fs::path file = dir / "config" / "tessaly" / "names.json";
    ASSERT_TRUE(write_atomically(file, "{}\n").has_value());
    EXPECT_EQ(read(file), "{}\n");
    // A plain stream under the common umask 022 would leave 0644, so 0600 shows that the mode was
    // chosen on purpose.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(names(file.parent_path()), std::vector<std::string>{"names.json"});
}

TEST_F(WriteFile, AReplacedFileKeepsItsMode) {
    // 0664 is the telling case: a replacement created with that mode under umask 022 would end up
    // as 0644, so the mode has to be set again on the new file.
    for (const unsigned mode : {0664u, 0644u, 0600u, 0640u}) {
        SCOPED_TRACE(mode);
        const fs::path file = dir / "names.json";
        write(file, "old");
        // Set explicitly on every round, since the file left by the round before still has that
        // round's mode.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(write_atomically(file, "new").has_value());
        EXPECT_EQ(read(file), "new");
        EXPECT_EQ(mode_of(file), mode);
    }
    // Checked after four replacements in the same folder, so one temporary file left by any of
    // them would show.
    EXPECT_EQ(names(dir), std::vector<std::string>{"names.json"});
}

TEST_F(WriteFile, ALinkIsFollowedToItsTargetWhichIsReplacedInItsOwnFolder) {
    const fs::path dotfiles = dir / "dotfiles";
    const fs::path config = dir / "config";
    // `target` is where the new text must arrive; `link_to` may be relative or name a second link,
    // and is resolved from `config`.
    const struct {
        const char* what;
        fs::path link_to;  // as the link names it
        fs::path target;
        bool target_exists;
    } cases[] = {
        {"an absolute link", dotfiles / "names.json", dotfiles / "names.json", true},
        {"a relative link", "../dotfiles/names.json", dotfiles / "names.json", true},
        {"a link to a link", "names-link.json", dotfiles / "names.json", true},
        {"a link to a file not made yet", "../dotfiles/later.json", dotfiles / "later.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are rebuilt for each case. Otherwise `dotfiles/names.json` from an earlier
        // case would still be there in the last one and spoil its listing.
        fs::remove_all(dotfiles);
        fs::remove_all(config);
        fs::create_directories(config);
        if (c.target_exists) {
            write(c.target, "old");
            // 0664 differs from the 0600 a new file gets, so the mode check below can tell a kept
            // mode from the default.
            ASSERT_EQ(::chmod(c.target.c_str(), 0664), 0);
        } else {
            // Just the folder is made: the link then points at a name that does not exist, but
            // could be created.
            fs::create_directories(dotfiles);
        }
        // Made in every case, though one case goes through it, so that the listing of `config` is
        // the same for all. In the last case it dangles.
        fs::create_symlink(dotfiles / "names.json", config / "names-link.json");
        const fs::path file = config / "names.json";
        fs::create_symlink(c.link_to, file);

        ASSERT_TRUE(write_atomically(file, "new").has_value());
        // Renaming a temporary file onto the path as given would put a regular file in the link's
        // place. The link must survive, with its text unchanged, relative or not.
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), c.link_to);
        EXPECT_EQ(read(c.target), "new");
        EXPECT_EQ(mode_of(c.target), c.target_exists ? 0664u : 0600u);
        EXPECT_EQ(names(config), (std::vector<std::string>{"names-link.json", "names.json"}));
        // A temporary file for a linked target belongs beside the target, so this folder is
        // searched for left-overs as well as `config`.
        EXPECT_EQ(names(dotfiles), std::vector<std::string>{c.target.filename()});
    }
}

TEST_F(WriteFile, AFailureSaysWhatAndLeavesTheFileAsItWas) {
    write(dir / "blocker", "a file where a folder belongs");
    // Two links that name each other have no final target; following them ends in the system's
    // ELOOP error.
    fs::create_symlink("loop-b.json", dir / "loop-a.json");
    fs::create_symlink("loop-a.json", dir / "loop-b.json");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.json");
    const struct {
        const char* what;
        fs::path file;
        std::string error;
    } cases[] = {
        {"no folder can be made", dir / "blocker" / "names.json",
         "cannot create " + (dir / "blocker").string() + ": Not a directory"},
        {"links in a loop", dir / "loop-a.json",
         "cannot write " + (dir / "loop-a.json").string() + ": Too many levels of symbolic links"},
        {"a FIFO", dir / "pipe.json",
         "cannot write " + (dir / "pipe.json").string() + ": not a regular file"},
        {"a folder", dir / "folder.json",
         "cannot write " + (dir / "folder.json").string() + ": not a regular file"},
        {"a link to a device", dir / "zero.json", "cannot write /dev/zero: not a regular file"},
    };
    // The table above holds just the path, so the link may be made after it, as long as it exists
    // before the loop. Its error names `/dev/zero`, the resolved target, where the other cases
    // name the path they were given.
    fs::create_symlink("/dev/zero", dir / "zero.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write_atomically(c.file, "new"), std::unexpected(WriteError{c.error}));
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.json"));
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    // The listing covers both halves of the promise: no temporary file was added, and none of the
    // five obstacles or the link to the device was removed.
    EXPECT_EQ(names(dir), (std::vector<std::string>{"blocker", "folder.json", "loop-a.json", "loop-b.json",
                                                    "pipe.json", "zero.json"}));
}

TEST_F(WriteFile, EveryOriginalKeptAsideKeepsANameOfItsOwn) {
    const fs::path file = dir / "names.json";
    // With nothing to keep, the call succeeds and holds an empty optional. A failure would make
    // value() throw and so fail the test.
    EXPECT_EQ(keep_aside(file).value(), std::optional<fs::path>());
    // The first copy has no number and the second starts at 2.
    const std::vector<std::string> copies = {"names.json.bak", "names.json.bak.2", "names.json.bak.3"};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i]);
        // Each round writes a different text, so the loop below can tell which original ended up
        // under which name.
        write(file, "original " + std::to_string(i));
        EXPECT_EQ(keep_aside(file).value(), std::optional<fs::path>(dir / copies[i]));
        // The original is moved, not copied: its name is free afterwards.
        EXPECT_FALSE(fs::exists(file));
    }
    // Read after the last move, so that a later copy written over an earlier one would be noticed.
    for (std::size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(read(dir / copies[i]), "original " + std::to_string(i));
    // A free name between taken ones is used first.
    fs::remove(dir / copies[1]);
    // `.bak` and `.bak.3` are still taken, so the search has to stop at the gap, `.bak.2`, and not
    // go on to `.bak.4`.
    write(file, "original 3");
    EXPECT_EQ(keep_aside(file).value(), std::optional<fs::path>(dir / copies[1]));
    EXPECT_EQ(read(dir / copies[1]), "original 3");
}

TEST_F(WriteFile, ALinkedFileIsKeptAsideInItsOwnFolderAndAnythingElseWhereItIs) {
    const fs::path dotfiles = dir / "dotfiles";
    write(dotfiles / "names.json", "original");
    fs::create_symlink(dotfiles / "names.json", dir / "names.json");
    // The path is resolved first: the regular file behind the link is renamed within `dotfiles`,
    // and the answer names it there.
    EXPECT_EQ(keep_aside(dir / "names.json").value(), std::optional<fs::path>(dotfiles / "names.json.bak"));
    EXPECT_EQ(read(dotfiles / "names.json.bak"), "original");
    // The link stays and now dangles. is_symlink looks at the link itself, so it holds all the
    // same.
    EXPECT_TRUE(fs::is_symlink(dir / "names.json"));

    // A link to a device is moved aside itself: the device stays where it is.
    fs::create_symlink("/dev/zero", dir / "zero.json");
    EXPECT_EQ(keep_aside(dir / "zero.json").value(), std::optional<fs::path>(dir / "zero.json.bak"));
    EXPECT_EQ(fs::read_symlink(dir / "zero.json.bak"), "/dev/zero");
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(keep_aside(dir / "pipe.json").value(), std::optional<fs::path>(dir / "pipe.json.bak"));
    // The pipe is renamed as it is. Copying its content aside would mean opening it, which waits
    // for a writer.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.json.bak"));
}

}  // namespace
}  // namespace userfiles
