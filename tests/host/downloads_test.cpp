/*
 * Turns suggested download names into files on disk and checks the result. Two tests run tables of
 * strings through the name functions alone. The others call reserve_download_path on a temporary
 * folder and then look at the path, the files or the error text it leaves, with write and read
 * used to set up and compare contents.
 */
#include "host/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/temporary_folder.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;
using tessaly_test::TemporaryFolder;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before any
// later line looks at it.
void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Attempt 0 keeps the name as it is. Otherwise the number goes before the last dot, so
// "archive.tar.gz" with 2 gives "archive.tar (2).gz", while a leading dot as in ".profile" does
// not start an extension.
TEST(NumberedFileName, InsertsTheNumberBeforeTheExtension) {
    const struct {
        std::string name;
        unsigned attempt;
        std::string expected;
    } cases[] = {
        {"ble-log-2026-12-15.csv", 0, "ble-log-2026-12-15.csv"},
        {"ble-log-2026-12-15.csv", 1, "ble-log-2026-12-15 (1).csv"},
        {"ble-log.csv", 12, "ble-log (12).csv"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"},
        {".profile", 1, ".profile (1)"},
        {"trailing.", 1, "trailing (1)."},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.attempt), c.expected) << c.name;
}

// A name whose last component is empty, "." or ".." cannot name a file, so "download" takes its
// place.
TEST(DownloadFileName, KeepsOnlyTheLastComponent) {
    const struct {
        std::string suggested;
        std::string expected;
    } cases[] = {
        {"log.csv", "log.csv"},  {"../../etc/passwd", "passwd"},
        {"/tmp/x.csv", "x.csv"}, {"dir/", "download"},
        {"", "download"},        {"..", "download"},
        {".", "download"},
    };
    for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(ReserveDownloadPath, TakesTheFirstFreeNameAndNeverOverwrites) {
    const TemporaryFolder folder("tessaly-downloads");
    write(folder.path() / "ble-log.csv", "first");
    write(folder.path() / "ble-log (1).csv", "second");
    // The rows depend on their order, because each reserved file stays in the folder and takes its
    // name. With the plain name and (1) already there, the rows for ble-log.csv get (2), (3) and,
    // once "../" is stripped, (4).
    const struct {
        std::string suggested;
        std::string expected;
    } cases[] = {
        {"ble-log.csv", "ble-log (2).csv"}, {"ble-log.csv", "ble-log (3).csv"},    {"other.csv", "other.csv"},
        {"other.csv", "other (1).csv"},     {"../ble-log.csv", "ble-log (4).csv"},
    };
    for (const auto& c : cases) {
        const auto path = reserve_download_path(folder.path(), c.suggested);
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, folder.path() / c.expected);
        EXPECT_TRUE(fs::is_regular_file(*path));
    }
    EXPECT_EQ(read(folder.path() / "ble-log.csv"), "first");
    EXPECT_EQ(read(folder.path() / "ble-log (1).csv"), "second");
}

TEST(ReserveDownloadPath, CreatesAMissingFolder) {
    const TemporaryFolder folder("tessaly-downloads");
    const auto path = reserve_download_path(folder.path() / "Downloads", "log.csv");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, folder.path() / "Downloads" / "log.csv");
}

TEST(ReserveDownloadPath, ReportsAFolderThatCannotHoldFiles) {
    const TemporaryFolder folder("tessaly-downloads");
    // A regular file stands where the folder should be, so no folder can be created there and the
    // system's reason ends the message.
    write(folder.path() / "not-a-folder", "");
    const auto path = reserve_download_path(folder.path() / "not-a-folder", "log.csv");
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(),
              "Cannot save " + (folder.path() / "not-a-folder" / "log.csv").string() + ": Not a directory");
}

}  // namespace
}  // namespace host
