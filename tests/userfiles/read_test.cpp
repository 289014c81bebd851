// Reading a file a user owns: only a regular file (or a link to one), only up to a size, never waiting.
#include "userfiles/read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temporary_folder.hpp"

namespace userfiles {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a fresh fixture object for each test, so files made in one test are not there
// in the next. `folder` must stay declared before `dir`: members are initialised in order of
// declaration, and `dir` is taken from it.
class ReadFile : public ::testing::Test {
  protected:
    const tessaly_test::TemporaryFolder folder{"userfiles-read"};
    const fs::path dir = folder.path();

    fs::path file(const std::string& name, const std::string& text) const {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed to a reader.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    fs::path fifo(const std::string& name) const {
        EXPECT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        return dir / name;
    }
    fs::path link(const std::string& name, const fs::path& to) const {
        // The target goes into the link as given. A relative one is therefore resolved from `dir`,
        // where the link lies, and not from the test's working directory.
        fs::create_symlink(to, dir / name);
        return dir / name;
    }
};

TEST_F(ReadFile, ARegularFileOrALinkToOneIsReadWhole) {
    // 20 bytes of JSON and 5000 of filler make 5020, more than one 4096-byte page, so a reader
    // that stopped after a first chunk of that size would return the text short.
    const std::string text = "{\"adapter\": \"hci1\"}\n" + std::string(5000, 'x');
    const fs::path regular = file("settings.json", text);
    fs::create_directory(dir / "dotfiles");
    std::ofstream(dir / "dotfiles" / "names.json", std::ios::binary) << "{}";
    const struct {
        const char* what;
        fs::path path;
        std::string text;
    } cases[] = {
        {"a regular file", regular, text},
        {"an empty file", file("empty.json", ""), ""},
        {"a link to a regular file", link("settings-link.json", regular), text},
        {"a relative link into another folder", link("names.json", "dotfiles/names.json"), "{}"},
        {"a link to a link", link("twice.json", dir / "settings-link.json"), text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit of 65536 bytes is well above the 5020 of the longest text, so size decides
        // nothing here.
        EXPECT_EQ(read_file(c.path, 64 * 1024), c.text);
    }
}

TEST_F(ReadFile, AnythingButARegularFileIsRefusedWithoutWaitingOrReading) {
    // Nothing in this test opens the pipe for writing, so a reader that blocks on opening it would
    // hang the test instead of failing it.
    const fs::path pipe = fifo("names.json");
    const struct {
        const char* what;
        fs::path path;
        ReadError error;
    } cases[] = {
        // Opening a FIFO that no one writes to would wait for a writer for ever.
        {"a FIFO", pipe, {ReadErrorKind::not_regular, "not a regular file"}},
        {"a link to a FIFO",
         link("pipe-link.json", pipe),
         {ReadErrorKind::not_regular, "not a regular file"}},
        // Reading /dev/zero never ends.
        {"/dev/zero", "/dev/zero", {ReadErrorKind::not_regular, "not a regular file"}},
        {"a link to /dev/zero",
         link("zero.json", "/dev/zero"),
         {ReadErrorKind::not_regular, "not a regular file"}},
        {"a folder", dir, {ReadErrorKind::failed, "Is a directory"}},
        {"nothing", dir / "absent.json", {ReadErrorKind::absent, "No such file or directory"}},
        {"a link to nothing",
         link("dangling.json", dir / "absent.json"),
         {ReadErrorKind::absent, "No such file or directory"}},
        {"a path through a file",
         file("plain", "") / "names.json",
         {ReadErrorKind::failed, "Not a directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder and a path through a file are both `failed` with the system's own text, a
        // missing file or a dangling link is `absent`, and `not_regular` is left for the FIFO and
        // the device. Links are judged by what they lead to.
        EXPECT_EQ(read_file(c.path, 64 * 1024), std::unexpected(c.error));
    }
}

TEST_F(ReadFile, AFileLargerThanAllowedIsRefusedWhateverItsSizeSays) {
    const fs::path sparse = file("huge.json", "");
    // Growing an empty file this way writes no data: it gets a length of 67,108,865 bytes, one
    // over the limit of its case, without the test having to produce them.
    fs::resize_file(sparse, 64 * 1024 * 1024 + 1);
    const struct {
        const char* what;
        fs::path path;
        // The limit is inclusive: with 2048 allowed, 2048 bytes are read and 2049 are refused.
        std::uintmax_t largest;
        std::expected<std::string, ReadError> read;
    } cases[] = {
        {"as large as allowed", file("full.json", std::string(2048, 'x')), 2048, std::string(2048, 'x')},
        {"a byte larger", file("over.json", std::string(2049, 'x')), 2048,
         std::unexpected(ReadError{ReadErrorKind::too_large, "larger than 2 KiB"})},
        {"in MiB when whole", sparse, 64 * 1024 * 1024,
         std::unexpected(ReadError{ReadErrorKind::too_large, "larger than 64 MiB"})},
        // Files in /proc say they are empty: the size is counted as they are read.
        {"a /proc file longer than it says", "/proc/self/cmdline", 4,
         std::unexpected(ReadError{ReadErrorKind::too_large, "larger than 4 bytes"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal's text names the limit and not the file's size, in the largest unit that
        // divides it evenly in these cases: 2048 becomes 2 KiB, 67,108,864 becomes 64 MiB and 4
        // stays in bytes.
        EXPECT_EQ(read_file(c.path, c.largest), c.read);
    }
    // With room enough the same /proc file comes back with its content, so a reported size of zero
    // must not be taken for an empty file.
    const auto cmdline = read_file("/proc/self/cmdline", 64 * 1024);
    ASSERT_TRUE(cmdline.has_value());
    // The arguments are separated by NUL bytes, which std::string::find passes over. The search
    // relies on the test's executable having this name in its path: renaming the target breaks it.
    EXPECT_NE(cmdline->find("userfiles_read_test"), std::string::npos);
}

// /proc/self/mem gets past the check for a regular file and can be opened, so the error has to
// come from the read itself.
TEST_F(ReadFile, AReadThatFailsSaysWhatTheSystemSaid) {
    // A regular file whose first page is not mapped: reading it fails with EIO.
    EXPECT_EQ(read_file("/proc/self/mem", 64 * 1024),
              std::unexpected(ReadError{ReadErrorKind::failed, "Input/output error"}));
}

}  // namespace
}  // namespace userfiles
