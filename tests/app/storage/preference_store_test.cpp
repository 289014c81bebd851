/*
 * Tests a store that keeps preferences in one JSON file, using real files in a temporary folder.
 * The fixture makes that folder, builds stores on a path inside it and gathers the problems they
 * report in reports_. Tests put files at the path, build a store and compare the JSON it answers,
 * the bytes on disk and the reports. They go from reading and saving, through unusable files and
 * links, to refused or failed sets and the table of bounds. A file must be in place before the
 * store reads it, which happens once.
 */
#include "preference_store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class PreferenceStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessaly-preferences-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer it is given, so it needs writable storage,
        // and pattern holds the real folder name only after this call. That is why dir_ is
        // assigned below it.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Only the path is set here. The tessaly folder does not exist yet, so a test can start
        // without it or put something else in its place.
        file_ = dir_ / "tessaly" / "preferences.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The callback holds the fixture's address and appends to reports_, so stores built in one
    // test share one list of problems. A store must not outlive the fixture.
    PreferenceStore store() {
        return PreferenceStore(file_, [this](const std::string& problem) { reports_.push_back(problem); });
    }
    // Replaces the whole content, as ofstream truncates. The folder is made first because ofstream
    // creates a file but not its parents.
    void write_file(const std::string& text) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    // Follows a symbolic link to its target. A file that cannot be opened gives an empty text, the
    // same as an empty file.
    std::string read_file() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    fs::path file_;
    std::vector<std::string> reports_;
};

TEST_F(PreferenceStoreTest, AFileCountsForWhatItHoldsThatIsKnownAndInBounds) {
    const std::string where = "The preferences in " + file_.string() + " are not used: ";
    const std::string entry = "The preference \"%\" in " + file_.string() + " is not used: ";
    // Builds the report about one entry. The first % in the template stands before the path, so a
    // % in the folder's name is left alone.
    const auto about = [&](const std::string& key, const std::string& why) {
        std::string text = entry;
        text.replace(text.find('%'), 1, key);
        return text + why + ".";
    };
    // In file, nullopt means no file at all and an empty string a file of zero bytes; only the
    // second is reported. A file bad as a whole gives one report from where, a bad entry one from
    // about, and a good entry beside a bad one still counts. The oversized case is valid JSON with
    // a width in bounds, so its size alone, over 70,000 bytes against a limit of 65,536, rules it
    // out.
    const struct {
        const char* what;
        std::optional<std::string> file;
        std::string preferences;
        std::vector<std::string> reports;
    } cases[] = {
        {"no file", std::nullopt, "{}", {}},
        {"a width", R"({"sidebar_width": 412})", R"({"sidebar_width":412})", {}},
        {"the narrowest and widest", R"({"sidebar_width": 220})", R"({"sidebar_width":220})", {}},
        {"not JSON", "{sidebar_width: 412", "{}", {where + "it is not valid JSON."}},
        {"a list", "[412]", "{}", {where + "it is not a JSON object."}},
        {"empty", "", "{}", {where + "it is not valid JSON."}},
        {"larger than any the page writes",
         R"({"sidebar_width": 412, "x": ")" + std::string(70'000, 'x') + "\"}",
         "{}",
         {where + "it is larger than 64 KiB."}},
        {"an unknown key beside a width",
         R"({"theme": "dark", "sidebar_width": 300})",
         R"({"sidebar_width":300})",
         {about("theme", "it is not known")}},
        {"a width too narrow",
         R"({"sidebar_width": 219})",
         "{}",
         {about("sidebar_width", "expected a whole number from 220 to 1200")}},
        {"a width too wide",
         R"({"sidebar_width": 1201})",
         "{}",
         {about("sidebar_width", "expected a whole number from 220 to 1200")}},
        {"a width as text",
         R"({"sidebar_width": "300"})",
         "{}",
         {about("sidebar_width", "expected a whole number from 220 to 1200")}},
        {"a fractional width",
         R"({"sidebar_width": 300.5})",
         "{}",
         {about("sidebar_width", "expected a whole number from 220 to 1200")}},
        {"a negative width",
         R"({"sidebar_width": -300})",
         "{}",
         {about("sidebar_width", "expected a whole number from 220 to 1200")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the former case wrote, so that a case with nullopt finds no file.
        fs::remove_all(dir_ / "tessaly");
        reports_.clear();
        if (c.file) write_file(*c.file);
        auto preferences = store();
        EXPECT_EQ(preferences.preferences_json(), c.preferences);
        // Read once: asking again reports nothing more.
        EXPECT_EQ(preferences.preferences_json(), c.preferences);
        EXPECT_EQ(reports_, c.reports);
    }
}

TEST_F(PreferenceStoreTest, ASetPreferenceIsWrittenAndReadByTheNextStart) {
    {
        auto preferences = store();
        ASSERT_TRUE(preferences.set("sidebar_width", 512));
        ASSERT_TRUE(preferences.set("sidebar_width", 640));
        EXPECT_EQ(preferences.preferences_json(), R"({"sidebar_width":640})");
    }
    // The saving store is gone by now, so the next one can get 640 only from the disk. The file
    // has the indented form with a final newline, while preferences_json() gives the compact one.
    EXPECT_EQ(read_file(), "{\n  \"sidebar_width\": 640\n}\n");
    EXPECT_EQ(store().preferences_json(), R"({"sidebar_width":640})");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(PreferenceStoreTest, AnUnusableFileIsReplacedByTheFirstSetWithTheKnownPreferencesKept) {
    write_file(R"({"theme": "dark", "sidebar_width": 300})");
    auto preferences = store();
    // No preferences_json() call comes before this set, so saving must not depend on one. The
    // unknown theme is dropped from the file and 300 becomes 320.
    ASSERT_TRUE(preferences.set("sidebar_width", 320));
    EXPECT_EQ(read_file(), "{\n  \"sidebar_width\": 320\n}\n");
}

TEST_F(PreferenceStoreTest, AFileThatCannotBeReadIsKeptAsideByEachSetUnderANameOfItsOwn) {
    const std::string where = "The preferences in " + file_.string() + " are not used: ";
    const auto make_fifo = [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); };
    const auto link_zero = [&] { fs::create_symlink("/dev/zero", file_); };
    // The order of the cases matters: copies from earlier cases stay in the folder, so the kept
    // names count up from .bak through .bak.2 and .bak.3 to .bak.4.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string why;
        std::string kept;
    } cases[] = {
        {"not JSON", [&] { write_file("{sidebar_width: 412"); }, "it is not valid JSON",
         "preferences.json.bak"},
        // Opening a FIFO used to wait for a writer for ever; reading /dev/zero used to exhaust memory.
        {"a FIFO", make_fifo, "it is not a regular file", "preferences.json.bak.2"},
        {"a link to /dev/zero", link_zero, "it is not a regular file", "preferences.json.bak.3"},
        {"a list", [&] { write_file("[412]"); }, "it is not a JSON object", "preferences.json.bak.4"},
    };
    // mkfifo and create_symlink do not make parent folders, as write_file does.
    fs::create_directories(file_.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reports_.clear();
        c.make();
        auto preferences = store();
        EXPECT_EQ(preferences.preferences_json(), "{}");
        ASSERT_TRUE(preferences.set("sidebar_width", 400));
        EXPECT_EQ(read_file(), "{\n  \"sidebar_width\": 400\n}\n");
        const fs::path kept = file_.parent_path() / c.kept;
        // symlink_status looks at the kept entry itself, so a link counts as present whatever it
        // points to.
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept)));
        // The order is checked too: first why the file is not used, then where it was moved.
        EXPECT_EQ(reports_,
                  (std::vector<std::string>{
                      where + c.why + ".", "The unused preferences file is kept as " + kept.string() + "."}));
        // Removes only the file just saved, since mkfifo and create_symlink fail on a path that
        // exists.
        fs::remove(file_);
    }
    std::ifstream first(file_.parent_path() / "preferences.json.bak");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "{sidebar_width: 412");
    // The special files were moved and not copied: the FIFO is still a FIFO and the link still
    // names /dev/zero.
    EXPECT_TRUE(fs::is_fifo(file_.parent_path() / "preferences.json.bak.2"));
    EXPECT_EQ(fs::read_symlink(file_.parent_path() / "preferences.json.bak.3"), "/dev/zero");
}

TEST_F(PreferenceStoreTest, ALinkedFileIsWrittenThroughTheLinkKeepingItsMode) {
    const fs::path target = dir_ / "dotfiles" / "tessaly-preferences.json";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << R"({"sidebar_width": 300})";
    // chmod is not subject to the umask, so the target really has 0664. Under the common umask of
    // 022 a newly made file would get at most 0644, which the check of the mode below would catch.
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    fs::create_directories(file_.parent_path());
    // A relative target is resolved from the folder of the link, so this leads from tessaly to
    // dotfiles beside it.
    fs::create_symlink("../dotfiles/tessaly-preferences.json", file_);
    auto preferences = store();
    EXPECT_EQ(preferences.preferences_json(), R"({"sidebar_width":300})");
    ASSERT_TRUE(preferences.set("sidebar_width", 500));
    // A save that renamed a new file over the link itself would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_file(), "{\n  \"sidebar_width\": 500\n}\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0664));
    EXPECT_TRUE(reports_.empty());
}

TEST_F(PreferenceStoreTest, RefusesUnknownKeysAndValuesOutOfBoundsAndKeepsWhatItHad) {
    write_file(R"({"sidebar_width": 300})");
    // Covers an unknown and an empty key, a number past the upper bound, the largest unsigned
    // 64-bit number, which no signed 64-bit integer can hold, a JSON null, and 300.0, which is in
    // bounds but stored as a floating-point number.
    const struct {
        std::string key;
        nlohmann::json value;
        gattlink::ErrorKind kind;
        std::string error;
    } refusals[] = {
        {"theme", "dark", gattlink::ErrorKind::invalid_argument, "Unknown preference: theme"},
        {"", 300, gattlink::ErrorKind::invalid_argument, "Unknown preference: "},
        {"sidebar_width", 1201, gattlink::ErrorKind::invalid_argument,
         "Invalid value for preference sidebar_width: expected a whole number from 220 to 1200"},
        {"sidebar_width", 18446744073709551615u, gattlink::ErrorKind::invalid_argument,
         "Invalid value for preference sidebar_width: expected a whole number from 220 to 1200"},
        {"sidebar_width", nullptr, gattlink::ErrorKind::invalid_argument,
         "Invalid value for preference sidebar_width: expected a whole number from 220 to 1200"},
        {"sidebar_width", 300.0, gattlink::ErrorKind::invalid_argument,
         "Invalid value for preference sidebar_width: expected a whole number from 220 to 1200"},
    };
    auto preferences = store();
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.key + " " + refusal.value.dump());
        const auto result = preferences.set(refusal.key, refusal.value);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, refusal.kind);
        EXPECT_EQ(result.error().text, refusal.error);
    }
    EXPECT_EQ(preferences.preferences_json(), R"({"sidebar_width":300})");
    // Still the text on one line as it was written above: a save would have turned it into the
    // indented form, so the refusals did not touch the file.
    EXPECT_EQ(read_file(), R"({"sidebar_width": 300})");
}

TEST_F(PreferenceStoreTest, AFailedSaveIsReportedAndChangesNothing) {
    // A file where the preferences' folder should be.
    fs::create_directories(dir_);
    std::ofstream(dir_ / "tessaly") << "not a folder";
    auto preferences = store();
    const auto result = preferences.set("sidebar_width", 400);
    ASSERT_FALSE(result);
    // A failure of the file system has the kind other, which sets it apart from invalid_argument
    // for a bad key or value.
    EXPECT_EQ(result.error().kind, gattlink::ErrorKind::other);
    EXPECT_TRUE(result.error().text.starts_with("Failed to save preferences: cannot create " +
                                                file_.parent_path().string()))
        << result.error().text;
    // The file could not be read either; the failed save is the last report.
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_.back(), result.error().text);
    // The value 400 must not stay in memory when it could not be saved.
    EXPECT_EQ(preferences.preferences_json(), "{}");
}

// The table the page is sent is the one the store checks by: each bound is kept, one past it refused.
TEST_F(PreferenceStoreTest, ThePagesTableIsTheStoresOwnBounds) {
    const auto table = nlohmann::json::parse(preference_table_json());
    // With an empty table the loop would check nothing and the test would pass.
    ASSERT_FALSE(table.empty());
    auto preferences = store();
    for (const auto& row : table) {
        const auto key = row.at("key").get<std::string>();
        SCOPED_TRACE(key);
        // The checks below suit whole numbers only, so a row of another type stops the test here.
        ASSERT_EQ(row.at("type"), "integer");
        const auto least = row.at("least").get<std::int64_t>();
        const auto most = row.at("most").get<std::int64_t>();
        // For a row from 220 to 1200, the sets of 220 and 1200 succeed and those of 219 and 1201
        // give this text. Bounds have to lie inside the 64-bit range, as one is subtracted from
        // least and added to most.
        const std::string refusal = "Invalid value for preference " + key +
                                    ": expected a whole number from " + std::to_string(least) + " to " +
                                    std::to_string(most);
        EXPECT_TRUE(preferences.set(key, least).has_value());
        EXPECT_TRUE(preferences.set(key, most).has_value());
        EXPECT_EQ(preferences.set(key, least - 1).error().text, refusal);
        EXPECT_EQ(preferences.set(key, most + 1).error().text, refusal);
    }
}

}  // namespace
}  // namespace tessaly
