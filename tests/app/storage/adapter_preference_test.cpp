// The adapter the user picked, kept across starts in a small JSON file.
#include "adapter_preference.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class AdapterPreferenceFile : public ::testing::Test {
  protected:
    const tessaly_test::TemporaryFolder folder{"tessaly-adapter"};
    const fs::path dir = folder.path();
};

TEST_F(AdapterPreferenceFile, KeepsTheChoiceAcrossInstancesInAFolderItCreates) {
    const auto file = dir / "tessaly" / "adapter.json";
    EXPECT_EQ(AdapterPreference(file).load(), std::nullopt);
    EXPECT_EQ(AdapterPreference(file).save("hci1"), std::nullopt);
    EXPECT_EQ(AdapterPreference(file).load(), "hci1");
    EXPECT_EQ(AdapterPreference(file).save("hci0"), std::nullopt);
    EXPECT_EQ(AdapterPreference(file).load(), "hci0");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"adapter\":\"hci0\"}\n");
    EXPECT_FALSE(fs::exists(dir / "tessaly" / "adapter.json.tmp"));
}

TEST_F(AdapterPreferenceFile, AFileThatCannotBeUsedIsNoChoice) {
    const std::string cases[] = {"", "not json", "[\"hci1\"]", "{}", "{\"adapter\":1}", "{\"adapter\":\"\"}"};
    const auto file = dir / "adapter.json";
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_EQ(AdapterPreference(file).load(), std::nullopt);
    }
}

TEST_F(AdapterPreferenceFile, SavingWhereNoFolderCanBeMadeSaysWhy) {
    std::ofstream(dir / "blocker") << "a file where a folder should be";
    const auto problem = AdapterPreference(dir / "blocker" / "adapter.json").save("hci1");
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->starts_with("cannot create " + (dir / "blocker").string() + ": ")) << *problem;
}

}  // namespace
}  // namespace tessaly
