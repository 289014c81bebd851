#include "process/restart.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace process {
namespace {

namespace fs = std::filesystem;

TEST(Restarter, StartsTheProgramAtTheRecordedPathWithTheSameArgumentsThenExitsWithZero) {
    fs::path started;
    std::vector<std::string> started_argv;
    std::vector<int> exits;
    Restarter restarter(
        "/opt/Tessaly/tessaly", {"./tessaly", "--simulated", "two words"},
        [&](const fs::path& program,
            const std::vector<std::string>& argv) -> std::expected<void, std::string> {
            started = program;
            started_argv = argv;
            return std::unexpected("refused");  // a failure to start changes nothing
        },
        [&](int status) { exits.push_back(status); });
    restarter.restart();
    EXPECT_EQ(started, "/opt/Tessaly/tessaly");
    // The first argument "./tessaly" is replaced by the recorded path, and "two words" stays a
    // single argument.
    EXPECT_EQ(started_argv, (std::vector<std::string>{"/opt/Tessaly/tessaly", "--simulated", "two words"}));
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST(Restarter, RecordsThisProcess) {
    const auto restarter = Restarter::for_current_process();
    EXPECT_EQ(restarter.executable(), fs::read_symlink("/proc/self/exe"));
    ASSERT_FALSE(restarter.argv().empty());
}

TEST(SpawnDetached, StartsTheProgramWithItsArguments) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/tessaly-restart-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path out = fs::path(folder) / "args";
    const fs::path done = fs::path(folder) / "done";
    // After -c and the script, the shell numbers the arguments from $0: "a b" is $0, "c" is $1,
    // and the two paths are $2 and $3. The file `done` appears only if the write before it
    // succeeded.
    auto started =
        spawn_detached("/bin/sh", {"sh", "-c", "printf '%s|%s' \"$0\" \"$1\" > \"$2\" && touch \"$3\"", "a b",
                                   "c", out.string(), done.string()});
    ASSERT_TRUE(started.has_value()) << started.error();
    // The child is ours until it is reaped; waiting for it is what tells us it ran.
    int status = 0;
    // A signal can interrupt wait, which then returns -1 with EINTR; only that case is retried.
    while (wait(&status) < 0 && errno == EINTR) {
    }
    std::ifstream in(out);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "a b|c");
    EXPECT_TRUE(fs::exists(done));
    fs::remove_all(folder);

    // A program that cannot be started is reported to the caller directly, so there is no child to
    // wait for.
    auto missing = spawn_detached("/nonexistent/tessaly", {"tessaly"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Failed to start /nonexistent/tessaly");
}

}  // namespace
}  // namespace process
