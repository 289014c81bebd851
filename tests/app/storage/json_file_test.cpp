// The small JSON files kept for the user, read as one JSON object.
#include "json_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLargest = 64 * 1024;

TEST(JsonFile, AnObjectIsReadAndAnythingElseSaysWhyNot) {
    const tessaly_test::TemporaryFolder folder("tessaly-json-file");
    const fs::path file = folder.path() / "settings.json";
    const struct {
        const char* what;
        std::optional<std::string> text;  // nothing: no file
        std::uintmax_t largest;
        std::expected<nlohmann::json, std::string> read;
    } cases[] = {
        {"no file", std::nullopt, kLargest, nlohmann::json::object()},
        {"an object", R"({"adapter": "hci1"})", kLargest, nlohmann::json{{"adapter", "hci1"}}},
        {"an empty object", "{}", kLargest, nlohmann::json::object()},
        {"empty", "", kLargest, std::unexpected("it is not valid JSON")},
        {"cut short", R"({"adapter": )", kLargest, std::unexpected("it is not valid JSON")},
        {"a list", R"(["hci1"])", kLargest, std::unexpected("it is not a JSON object")},
        {"a text", R"("hci1")", kLargest, std::unexpected("it is not a JSON object")},
        {"as large as allowed", R"({"a": ")" + std::string(2048 - 9, 'x') + "\"}", 2048,
         nlohmann::json{{"a", std::string(2048 - 9, 'x')}}},
        {"a byte larger than allowed", R"({"a": ")" + std::string(2048 - 8, 'x') + "\"}", 2048,
         std::unexpected("it is larger than 2 KiB")},
        {"larger than allowed and not JSON either", std::string(3000, '['), 2048,
         std::unexpected("it is larger than 2 KiB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.text) std::ofstream(file, std::ios::binary) << *c.text;
        EXPECT_EQ(read_json_object(file, c.largest), c.read);
    }
}

TEST(JsonFile, AFileThatCannotBeReadSaysWhatTheSystemSaid) {
    const tessaly_test::TemporaryFolder folder("tessaly-json-file");
    const auto read = read_json_object(folder.path(), kLargest);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with("it cannot be read (")) << read.error();
    EXPECT_TRUE(read.error().ends_with(")")) << read.error();
}

TEST(JsonFile, OnlyARegularFileIsReadAndAnythingElseIsRefusedAtOnce) {
    const tessaly_test::TemporaryFolder folder("tessaly-json-file");
    const fs::path pipe = folder.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path regular = folder.path() / "regular.json";
    std::ofstream(regular) << R"({"adapter": "hci1"})";
    const fs::path linked = folder.path() / "linked.json";
    fs::create_symlink(regular, linked);
    const fs::path zero = folder.path() / "zero.json";
    fs::create_symlink("/dev/zero", zero);
    const struct {
        const char* what;
        fs::path file;
        std::expected<nlohmann::json, std::string> read;
    } cases[] = {
        {"a link to a regular file", linked, nlohmann::json{{"adapter", "hci1"}}},
        // Opening a FIFO without a writer used to wait for one for ever.
        {"a FIFO", pipe, std::unexpected("it is not a regular file")},
        // Reading /dev/zero used to grow the process until memory ran out.
        {"a link to /dev/zero", zero, std::unexpected("it is not a regular file")},
        {"/dev/zero", "/dev/zero", std::unexpected("it is not a regular file")},
        {"a read that fails", "/proc/self/mem", std::unexpected("it cannot be read (Input/output error)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_json_object(c.file, kLargest), c.read);
    }
}

}  // namespace
}  // namespace tessaly
