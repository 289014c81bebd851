/*
 * Tests a store that maps UUIDs to names people have chosen and saves them in one JSON file. The
 * fixture gives a test its own temporary folder, builds stores on a path inside it and gathers
 * their reports. Tests set names through one store and check its JSON, the file and often the
 * reports. They cover the spelling of UUIDs, removal of names, unusable files that are moved aside
 * at the first set, links, and failed saves. Files are put in place before the store is built,
 * because a store that has read its file does not look for changes.
 */
#include "uuid_name_store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The canonical spelling, in lower case with hyphens, under which a name is saved whichever
// accepted spelling was passed to set().
constexpr std::string_view kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";

class UuidNameStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessaly-names-XXXXXX").string();
        // The buffer is changed in place, so dir_ has to be taken from pattern after the call to
        // get the real name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ / "tessaly" / "uuid-names.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Stores built in one test share reports_, which a loop over cases therefore clears before it
    // builds the next store.
    UuidNameStore store() {
        return UuidNameStore(file_, [this](const std::string& problem) { reports_.push_back(problem); });
    }
    void write_file(const std::string& text) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    // Takes a path so that kept copies and link targets can be read as well as file_. A file that
    // cannot be opened gives an empty text.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The folder must exist, since directory_iterator throws otherwise. It lists entries in no set
    // order, so the names are sorted before they are compared.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    fs::path dir_;
    fs::path file_;
    std::vector<std::string> reports_;
};

TEST_F(UuidNameStoreTest, WithoutAFileThereAreNoNamesAndNothingIsWritten) {
    auto names = store();
    EXPECT_EQ(names.names_json(), "{}");
    // Reading must not create the folder; only saving a name does.
    EXPECT_FALSE(fs::exists(dir_ / "tessaly"));
    EXPECT_TRUE(reports_.empty());
}

TEST_F(UuidNameStoreTest, ASetNameIsStoredUnderTheCanonicalUuidAndReadBack) {
    // The first two spellings, in upper case and without hyphens, mean the same UUID, so the
    // second set replaces the name and four cases leave three entries. The other two have braces
    // and the urn:uuid: prefix.
    const struct {
        std::string uuid;
        std::string key;
    } cases[] = {
        {"0000180D-0000-1000-8000-00805F9B34FB", std::string(kHeartRate)},
        {"0000180d00001000800000805f9b34fb", std::string(kHeartRate)},
        {"{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
        {"urn:uuid:6e400002-b5a3-f393-e0a9-e50e24dcca9e", "6e400002-b5a3-f393-e0a9-e50e24dcca9e"},
    };
    auto names = store();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        // The quotes show that names are escaped in JSON, and the check mark that text beyond
        // ASCII is written as it is.
        ASSERT_TRUE(names.set(c.uuid, "Mine \"" + c.key.substr(0, 8) + "\" ✓").has_value());
        // A second store built on the same file must agree with the first after each set, so the
        // name has reached the disk by the time set() returns.
        EXPECT_EQ(store().names_json(), names.names_json());
    }
    EXPECT_EQ(names.names_json(), R"({"0000180d-0000-1000-8000-00805f9b34fb":"Mine \"0000180d\" ✓",)"
                                  R"("6e400001-b5a3-f393-e0a9-e50e24dcca9e":"Mine \"6e400001\" ✓",)"
                                  R"("6e400002-b5a3-f393-e0a9-e50e24dcca9e":"Mine \"6e400002\" ✓"})");
    // The file is for people too: one name a line, and only the file itself is left in the folder.
    EXPECT_EQ(read(file_),
              "{\n  \"0000180d-0000-1000-8000-00805f9b34fb\": \"Mine \\\"0000180d\\\" ✓\",\n"
              "  \"6e400001-b5a3-f393-e0a9-e50e24dcca9e\": \"Mine \\\"6e400001\\\" ✓\",\n"
              "  \"6e400002-b5a3-f393-e0a9-e50e24dcca9e\": \"Mine \\\"6e400002\\\" ✓\"\n}\n");
    EXPECT_EQ(files(), std::vector<std::string>{"uuid-names.json"});
    EXPECT_TRUE(reports_.empty());
}

TEST_F(UuidNameStoreTest, AnEmptyOrBlankNameRemovesTheName) {
    auto names = store();
    // Blank means empty or made of white space only. The name set first, " Pulse ", keeps its
    // spaces, so names that are not blank are not trimmed.
    for (const std::string blank : {"", " ", "\t\n \r"}) {
        SCOPED_TRACE("[" + blank + "]");
        ASSERT_TRUE(names.set(kHeartRate, " Pulse ").has_value());
        EXPECT_EQ(names.names_json(), R"({"0000180d-0000-1000-8000-00805f9b34fb":" Pulse "})");
        // Removal uses the upper-case spelling of the UUID that was set in lower case, so it has
        // to go through the same canonical form.
        ASSERT_TRUE(names.set("0000180D-0000-1000-8000-00805F9B34FB", blank).has_value());
        EXPECT_EQ(names.names_json(), "{}");
        // Removing the last name leaves a file with an empty object and does not delete it.
        EXPECT_EQ(read(file_), "{}\n");
    }
    // Removing a name nobody set still answers success.
    EXPECT_TRUE(names.set(kHeartRate, "").has_value());
}

TEST_F(UuidNameStoreTest, ABadUuidIsRefusedWithTheParsersTextAndNothingIsWritten) {
    // The position in the third text counts from one: in 0000180g the g is the eighth character.
    const struct {
        std::string uuid;
        std::string text;
    } cases[] = {
        {"180d", "Error parsing UUID: invalid length: expected length 32 for simple format, found 4"},
        {"", "Error parsing UUID: invalid length: expected length 32 for simple format, found 0"},
        {"0000180g-0000-1000-8000-00805f9b34fb", "Error parsing UUID: invalid character: found `g` at 8"},
    };
    auto names = store();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        const auto set = names.set(c.uuid, "Name");
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(set.error().text, c.text);
        EXPECT_EQ(set.error().kind, gattlink::ErrorKind::invalid_argument);
    }
    EXPECT_FALSE(fs::exists(dir_ / "tessaly"));
}

TEST_F(UuidNameStoreTest, AnUnusableFileIsReportedOnceCountsAsEmptyAndIsKeptWhenANameIsSet) {
    // One bad key or value makes the whole file unusable here, while the preference store drops
    // only the bad entry. The last case has a valid UUID whose name is a number.
    const struct {
        std::string content;
        std::string why;
    } cases[] = {
        {"{\"0000180d-0000-1000-8000-00805f9b34fb\": ", "it is not valid JSON"},
        {"", "it is not valid JSON"},
        {"[\"0000180d-0000-1000-8000-00805f9b34fb\"]", "it is not a JSON object"},
        {R"({"heart": "Pulse"})", "\"heart\" is not a UUID"},
        {R"({"0000180d-0000-1000-8000-00805f9b34fb": 7})",
         "the name of 0000180d-0000-1000-8000-00805f9b34fb is not a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        reports_.clear();
        // Also removes the .bak of the former case, so the first copy can take that name again
        // each time.
        fs::remove_all(dir_ / "tessaly");
        write_file(c.content);
        auto names = store();
        EXPECT_EQ(names.names_json(), "{}");
        EXPECT_EQ(names.names_json(), "{}");
        // Reading reports the problem but leaves the file alone; only the set below moves it.
        EXPECT_EQ(read(file_), c.content);
        EXPECT_EQ(reports_,
                  std::vector<std::string>{"The UUID names in " + file_.string() + " are not used: " + c.why +
                                           ". The file stays as it is until a name is set."});

        ASSERT_TRUE(names.set(kHeartRate, "Pulse").has_value());
        EXPECT_EQ(read(file_.string() + ".bak"), c.content);
        EXPECT_EQ(read(file_), "{\n  \"0000180d-0000-1000-8000-00805f9b34fb\": \"Pulse\"\n}\n");
        ASSERT_EQ(reports_.size(), 2u);
        EXPECT_EQ(reports_[1], "The unused UUID names file is kept as " + file_.string() + ".bak.");
        // The second set finds a file this store wrote itself, so it makes no further copy and no
        // report, and the .bak still holds the original.
        ASSERT_TRUE(names.set(kHeartRate, "Beat").has_value());
        EXPECT_EQ(read(file_.string() + ".bak"), c.content);
        EXPECT_EQ(reports_.size(), 2u);
    }
}

TEST_F(UuidNameStoreTest, EveryUnusableFileAStartFindsIsKeptUnderANameOfItsOwn) {
    const std::vector<std::string> originals = {"first {", "second [", "third \"heart\""};
    const std::vector<std::string> copies = {"uuid-names.json.bak", "uuid-names.json.bak.2",
                                             "uuid-names.json.bak.3"};
    // The folder is not cleared between rounds. Each round builds a new store, as a store that has
    // set its unusable file aside does not do so again, and finds the names of earlier copies
    // taken.
    for (std::size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(originals[i]);
        reports_.clear();
        write_file(originals[i]);
        auto names = store();
        ASSERT_TRUE(names.set(kHeartRate, "Pulse").has_value());
        const fs::path kept = file_.parent_path() / copies[i];
        EXPECT_EQ(reports_.back(), "The unused UUID names file is kept as " + kept.string() + ".");
    }
    // Compared after the last round, so a later copy that overwrote an earlier one would show.
    for (std::size_t i = 0; i < originals.size(); ++i)
        EXPECT_EQ(read(file_.parent_path() / copies[i]), originals[i]);
    EXPECT_EQ(read(file_), "{\n  \"0000180d-0000-1000-8000-00805f9b34fb\": \"Pulse\"\n}\n");
}

TEST_F(UuidNameStoreTest, ALinkIntoADotfilesFolderIsWrittenThroughAndTheFileKeepsItsMode) {
    const fs::path target = dir_ / "dotfiles" / "tessaly" / "uuid-names.json";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << R"({"0000180d-0000-1000-8000-00805f9b34fb": "Pulse"})";
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    fs::create_directories(file_.parent_path());
    fs::create_symlink(target, file_);
    auto names = store();
    // This is the first call on the store, so set() has to take in the file's names before it
    // saves, or Pulse would be lost.
    ASSERT_TRUE(names.set("00002a37-0000-1000-8000-00805f9b34fb", "Beat").has_value());
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read(target),
              "{\n  \"0000180d-0000-1000-8000-00805f9b34fb\": \"Pulse\",\n"
              "  \"00002a37-0000-1000-8000-00805f9b34fb\": \"Beat\"\n}\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0664));
    // Lists the folder that holds the link: the save leaves no working file there.
    EXPECT_EQ(files(), std::vector<std::string>{"uuid-names.json"});
    EXPECT_TRUE(reports_.empty());
}

TEST_F(UuidNameStoreTest, AFifoOrADeviceIsReportedOnceAnsweredAtOnceAndMovedAsideWhenANameIsSet) {
    fs::create_directories(file_.parent_path());
    // kept_as_it_was checks the entry under its new name, as reading the content of a FIFO or of
    // /dev/zero would not end.
    const struct {
        const char* what;
        std::function<void()> make;
        std::function<bool(const fs::path&)> kept_as_it_was;
    } cases[] = {
        // Opening a FIFO used to wait for a writer for ever: neither get_uuid_names nor set_uuid_name
        // answered.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); },
         [](const fs::path& kept) { return fs::is_fifo(kept); }},
        // Reading /dev/zero used to grow the process until memory ran out.
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file_); },
         [](const fs::path& kept) { return fs::read_symlink(kept) == "/dev/zero"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        reports_.clear();
        c.make();
        auto names = store();
        EXPECT_EQ(names.names_json(), "{}");
        EXPECT_EQ(reports_,
                  std::vector<std::string>{"The UUID names in " + file_.string() +
                                           " are not used: it is not a regular file. The file stays as "
                                           "it is until a name is set."});
        ASSERT_TRUE(names.set(kHeartRate, "Pulse").has_value());
        // A link to a regular file is written through, but this one is moved itself, and a regular
        // file takes its place.
        EXPECT_TRUE(c.kept_as_it_was(file_.string() + ".bak"));
        EXPECT_EQ(read(file_), "{\n  \"0000180d-0000-1000-8000-00805f9b34fb\": \"Pulse\"\n}\n");
    }
    // The device behind the link must be untouched by the save and by the cleaning of the folder.
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

TEST_F(UuidNameStoreTest, AFileThatCannotBeReadIsReportedWithTheSystemsReason) {
    // Makes a folder with the name of the file, which gives a report of its own with the system's
    // reason in brackets. Only the start is compared, as the reason's wording is the system's.
    fs::create_directories(file_);
    auto names = store();
    EXPECT_EQ(names.names_json(), "{}");
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(
        reports_[0].starts_with("The UUID names in " + file_.string() + " are not used: it cannot be read ("))
        << reports_[0];
    EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(UuidNameStoreTest, AFailedSaveIsAnErrorAndKeepsTheNamesAsTheyWere) {
    auto names = store();
    // Reads and saves while the folder is still good, so the failed save below is the only report,
    // and there is a former name to keep.
    ASSERT_TRUE(names.set(kHeartRate, "Pulse").has_value());
    fs::remove_all(dir_ / "tessaly");
    std::ofstream(dir_ / "tessaly") << "a file where the folder belongs";
    const auto set = names.set(kHeartRate, "Beat");
    const std::string text =
        "Failed to save UUID names: cannot create " + (dir_ / "tessaly").string() + ": Not a directory";
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().text, text);
    EXPECT_EQ(set.error().kind, gattlink::ErrorKind::other);
    EXPECT_EQ(reports_, std::vector<std::string>{text});
    // The name in memory is still Pulse: a new name counts only once it is saved.
    EXPECT_EQ(names.names_json(), R"({"0000180d-0000-1000-8000-00805f9b34fb":"Pulse"})");
}

TEST_F(UuidNameStoreTest, TheUsersFileIsUnderXdgConfigHome) {
    // The 1 replaces a value already in the environment. It is set before the path is asked for,
    // so the test writes under dir_ and not into the configuration of the person running it.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir_.c_str(), 1), 0);
    EXPECT_EQ(user_uuid_names_path(), file_);
    auto names = make_user_uuid_name_store();
    ASSERT_TRUE(names->set(kHeartRate, "Pulse").has_value());
    EXPECT_EQ(read(file_), "{\n  \"0000180d-0000-1000-8000-00805f9b34fb\": \"Pulse\"\n}\n");
}

}  // namespace
}  // namespace tessaly
