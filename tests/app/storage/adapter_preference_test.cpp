// The adapter the user picked, kept across starts in a small JSON file.
#include "adapter_preference.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AdapterPreferenceFile : public ::testing::Test {
  protected:
    const tessaly_test::TemporaryFolder folder{"tessaly-adapter"};
    const fs::path dir = folder.path();
    std::vector<std::string> reports;

    AdapterPreference preference(const fs::path& file) {
        return AdapterPreference(file, [this](const std::string& problem) { reports.push_back(problem); });
    }
};

TEST_F(AdapterPreferenceFile, KeepsTheChoiceAcrossInstancesInAFolderItCreates) {
    const auto file = dir / "tessaly" / "adapter.json";
    EXPECT_EQ(preference(file).load(), std::nullopt);
    EXPECT_EQ(preference(file).save("hci1"), std::nullopt);
    EXPECT_EQ(preference(file).load(), "hci1");
    EXPECT_EQ(preference(file).save("hci0"), std::nullopt);
    EXPECT_EQ(preference(file).load(), "hci0");
    EXPECT_EQ(read(file), "{\"adapter\":\"hci0\"}\n");
    EXPECT_FALSE(fs::exists(dir / "tessaly" / "adapter.json.tmp"));
    EXPECT_EQ(reports, std::vector<std::string>{});
}

TEST_F(AdapterPreferenceFile, AFileThatCannotBeUsedIsNoChoiceIsReportedAndIsKeptWhenAChoiceIsSaved) {
    const auto file = dir / "adapter.json";
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"", "it is not valid JSON"},
        {"not json", "it is not valid JSON"},
        {"[\"hci1\"]", "it is not a JSON object"},
        {"{\"adapter\":1}", "it names no adapter"},
        {"{\"adapter\":\"\"}", "it names no adapter"},
        {"{\"adapter\":\"" + std::string(64 * 1024, 'x') + "\"}", "it is larger than 64 KiB"},
    };
    int copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        reports.clear();
        std::ofstream(file, std::ios::trunc) << c.text;
        auto chosen = preference(file);
        EXPECT_EQ(chosen.load(), std::nullopt);
        EXPECT_EQ(chosen.save("hci1"), std::nullopt);
        // Every earlier copy stays: each unusable file gets a name of its own.
        const fs::path kept =
            dir / (++copies == 1 ? "adapter.json.bak" : "adapter.json.bak." + std::to_string(copies));
        EXPECT_EQ(read(kept), c.text);
        EXPECT_EQ(read(file), "{\"adapter\":\"hci1\"}\n");
        EXPECT_EQ(reports, (std::vector<std::string>{
                               "The adapter choice in " + file.string() + " is not used: " + c.why + ".",
                               "The unused adapter choice file is kept as " + kept.string() + "."}));
    }
    reports.clear();
    std::ofstream(file, std::ios::trunc) << "{}";
    EXPECT_EQ(preference(file).load(), std::nullopt);
    EXPECT_EQ(reports, std::vector<std::string>{});
}

TEST_F(AdapterPreferenceFile, AFifoOrADeviceIsNoChoiceAndIsNeverOpenedForLong) {
    const auto pipe = dir / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto zero = dir / "zero.json";
    fs::create_symlink("/dev/zero", zero);
    for (const auto& file : {pipe, zero}) {
        SCOPED_TRACE(file);
        reports.clear();
        auto chosen = preference(file);
        EXPECT_EQ(chosen.load(), std::nullopt);
        EXPECT_EQ(reports, std::vector<std::string>{"The adapter choice in " + file.string() +
                                                    " is not used: it is not a regular file."});
        EXPECT_EQ(chosen.save("hci1"), std::nullopt);
        EXPECT_EQ(read(file), "{\"adapter\":\"hci1\"}\n");
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.json.bak"));
    EXPECT_EQ(fs::read_symlink(dir / "zero.json.bak"), "/dev/zero");
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

TEST_F(AdapterPreferenceFile, SavingWhereNoFolderCanBeMadeSaysWhy) {
    std::ofstream(dir / "blocker") << "a file where a folder should be";
    const auto problem = preference(dir / "blocker" / "adapter.json").save("hci1");
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->starts_with("cannot create " + (dir / "blocker").string() + ": ")) << *problem;
}

}  // namespace
}  // namespace tessaly
