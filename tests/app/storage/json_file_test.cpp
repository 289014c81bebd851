// The small JSON files kept for the user, read as one JSON object.
#include "json_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(JsonFile, AnObjectIsReadAndAnythingElseSaysWhyNot) {
    const tessaly_test::TemporaryFolder folder("tessaly-json-file");
    const fs::path file = folder.path() / "settings.json";
    const struct {
        const char* what;
        std::optional<std::string> text;  // nothing: no file
        std::optional<std::size_t> largest;
        std::expected<nlohmann::json, std::string> read;
    } cases[] = {
        {"no file", std::nullopt, std::nullopt, nlohmann::json::object()},
        {"an object", R"({"adapter": "hci1"})", std::nullopt, nlohmann::json{{"adapter", "hci1"}}},
        {"an empty object", "{}", std::nullopt, nlohmann::json::object()},
        {"empty", "", std::nullopt, std::unexpected("it is not valid JSON")},
        {"cut short", R"({"adapter": )", std::nullopt, std::unexpected("it is not valid JSON")},
        {"a list", R"(["hci1"])", std::nullopt, std::unexpected("it is not a JSON object")},
        {"a text", R"("hci1")", std::nullopt, std::unexpected("it is not a JSON object")},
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
    const auto read = read_json_object(folder.path());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with("it cannot be read (")) << read.error();
    EXPECT_TRUE(read.error().ends_with(")")) << read.error();
}

}  // namespace
}  // namespace tessaly
