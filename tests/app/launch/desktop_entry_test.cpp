/*
 * Checks the text of a desktop entry, the choice of the user's data folder, and the installing and
 * removing of the entry with its icons. The first tests work on strings alone: desktop_entry_text
 * and user_data_dir get their input as arguments, so neither a file nor the environment has to be
 * prepared. The DesktopEntryFiles tests build a small release folder under a temporary root and
 * install from it into a data folder beside it, then look at what is on disk.
 */
#include "desktop_entry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Answers the first line that starts with the key and an equals sign, without that prefix.
// Matching from the start of the line keeps "Exec" from finding the TryExec line. A key that is
// not there gives "(missing)", which no row expects, so the comparison fails with a readable
// value.
std::string line_of(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "(missing)";
}

// TryExec is a plain string: it takes the string escape but neither quotes nor doubled percent
// signs. One backslash in the path is therefore two in TryExec, but four in Exec, where quoting
// makes it two and the string escape doubles both.
TEST(DesktopEntry, QuotesTheExecutablesPathAsEntriesRequire) {
    const struct {
        std::string path;
        std::string exec;
        std::string try_exec;
    } cases[] = {
        {"/opt/tessaly-1.0.0/tessaly", "/opt/tessaly-1.0.0/tessaly", "/opt/tessaly-1.0.0/tessaly"},
        // A reserved character puts the argument in double quotes.
        {"/home/a b/Tessaly/tessaly", R"("/home/a b/Tessaly/tessaly")", "/home/a b/Tessaly/tessaly"},
        {"/x/it's/tessaly", R"("/x/it's/tessaly")", "/x/it's/tessaly"},
        // Inside quotes ", `, $ and \ take a backslash, and the string escape doubles every backslash again.
        {R"(/x/"q"/tessaly)", R"("/x/\\"q\\"/tessaly")", R"(/x/"q"/tessaly)"},
        {"/x/$HOME/tessaly", R"("/x/\\$HOME/tessaly")", "/x/$HOME/tessaly"},
        {R"(/x/back\slash/tessaly)", R"("/x/back\\\\slash/tessaly")", R"(/x/back\\slash/tessaly)"},
        // Field codes: a percent sign is doubled, quoted or not.
        {"/x/100%/tessaly", "/x/100%%/tessaly", "/x/100%/tessaly"},
        {"/x/50% (old)/tessaly", R"("/x/50%% (old)/tessaly")", "/x/50% (old)/tessaly"},
        {"/x/Tessaly ünïcode/tessaly", R"("/x/Tessaly ünïcode/tessaly")", "/x/Tessaly ünïcode/tessaly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto text = desktop_entry_text(c.path);
        ASSERT_TRUE(text.has_value()) << text.error();
        EXPECT_EQ(line_of(*text, "Exec"), c.exec);
        EXPECT_EQ(line_of(*text, "TryExec"), c.try_exec);
        EXPECT_EQ(line_of(*text, "Icon"), "com.ondrevy.tessaly");
    }
}

// The last three paths fail as UTF-8 in different ways: 0xff occurs in no sequence, 0xc0 0xaf is
// an overlong form of the slash, and 0xe2 0x82 is a three-byte sequence cut short. The error
// repeats the path's bytes unchanged.
TEST(DesktopEntry, RefusesPathsAnEntryCannotName) {
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/x/new\nline/tessaly",
         "A desktop entry cannot name /x/new\nline/tessaly: the path holds a control character"},
        {"/x/tab\t/tessaly",
         "A desktop entry cannot name /x/tab\t/tessaly: the path holds a control character"},
        {"/x/\xff/tessaly", "A desktop entry cannot name /x/\xff/tessaly: the path is not UTF-8"},
        {"/x/\xc0\xaf/tessaly", "A desktop entry cannot name /x/\xc0\xaf/tessaly: the path is not UTF-8"},
        {"/x/\xe2\x82/tessaly", "A desktop entry cannot name /x/\xe2\x82/tessaly: the path is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto text = desktop_entry_text(c.path);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), c.error);
    }
}

TEST(DesktopEntry, FindsTheUsersDataFolder) {
    const struct {
        const char* xdg_data_home;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/data", "/home/u", "/data"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        // A relative XDG_DATA_HOME is not valid and is ignored.
        {"data", "/home/u", "/home/u/.local/share"},
        {"/data", nullptr, "/data"},
    };
    for (const auto& c : cases) {
        const auto folder = user_data_dir(c.xdg_data_home, c.home);
        ASSERT_TRUE(folder.has_value()) << folder.error();
        EXPECT_EQ(*folder, c.folder);
    }
    // The cast gives the list's elements one type, const char*; a bare nullptr beside string
    // literals would not compile. Unset, empty and relative HOME all count as naming no folder.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        const auto none = user_data_dir(nullptr, home);
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error(), "Neither XDG_DATA_HOME nor HOME names a folder");
    }
}

// Each test gets its own root, removed with everything in it afterwards. SetUp leaves data_
// uncreated, so a test can tell from its existence whether anything was installed.
class DesktopEntryFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessaly-menu-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so the pattern names the new folder
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "Tessaly";
        data_ = root_ / "share";
        fs::create_directories(folder_ / "icons");
        // Each icon holds its own file name as its contents, which later shows which source a
        // copied icon came from.
        for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
            std::ofstream(folder_ / "icons" / icon) << icon;
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    // A file that cannot be opened reads as empty.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
    fs::path folder_;
    fs::path data_;
};

TEST_F(DesktopEntryFiles, WritesTheEntryAndEachIconSizeThenRemovesThem) {
    const fs::path entry = data_ / "applications/com.ondrevy.tessaly.desktop";
    // In the order install_desktop_entry must report them, the entry last. The 128x128@2x icon
    // belongs in the 256x256 folder, having twice the pixels each way.
    const std::vector<fs::path> files{
        data_ / "icons/hicolor/32x32/apps/com.ondrevy.tessaly.png",
        data_ / "icons/hicolor/128x128/apps/com.ondrevy.tessaly.png",
        data_ / "icons/hicolor/256x256/apps/com.ondrevy.tessaly.png",
        entry,
    };
    const auto written = install_desktop_entry(folder_, folder_ / "tessaly", data_);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, files);
    EXPECT_EQ(read(files[0]), "32x32.png");
    EXPECT_EQ(read(files[2]), "128x128@2x.png");
    EXPECT_EQ(line_of(read(entry), "Exec"), (folder_ / "tessaly").string());

    // Written again (a newer release's icons): replaced in place, nothing left beside them.
    std::ofstream(folder_ / "icons/32x32.png") << "newer";
    ASSERT_TRUE(install_desktop_entry(folder_, folder_ / "tessaly", data_).has_value());
    EXPECT_EQ(read(files[0]), "newer");
    // The icon must be alone in its folder; a temporary file left by the second install would make
    // the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(files[0].parent_path()), fs::directory_iterator()), 1);

    const auto removed = remove_desktop_entry(data_);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(removed->size(), 4u);
    for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    // Removing what is already gone succeeds with an empty list.
    const auto again = remove_desktop_entry(data_);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->empty());
}

// The 32x32 icon is present and could be copied, yet the data folder must not even be created: the
// icons have to be checked before the first write.
TEST_F(DesktopEntryFiles, AFolderWithoutItsIconsWritesNoEntry) {
    fs::remove(folder_ / "icons/128x128.png");
    const auto written = install_desktop_entry(folder_, folder_ / "tessaly", data_);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "The release folder has no icon " + (folder_ / "icons/128x128.png").string());
    EXPECT_FALSE(fs::exists(data_));
}

}  // namespace
}  // namespace tessaly
