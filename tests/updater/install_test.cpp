/*
 * Exercises replacing an installed application folder with a release archive, in process through
 * FolderInstaller and then by running the helper executable as a child process. The in-process
 * tests build a temporary installation, inject file-system failures through FaultyOps, capture the
 * privileged command in RecordingRunner, and call stage, install and discard in that order.
 * Outcomes are mostly judged by the version text in the `tessaly` file and by the exact list of
 * names beside the application folder, so a leftover staging or backup folder fails a test. The
 * InstallHelper fixture repeats the swap with real command lines and checks exit status and
 * output.
 */
#include "updater/install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "support.hpp"

namespace updater {
namespace {

using namespace testing_support;
using Kind = TarEntry::Kind;
namespace fs = std::filesystem;

// Makes a view, not a copy: the string must outlive the span. Installation::install meets this
// because the archive it is given stays alive for the whole call.
std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// An installed application folder of `version`.
void make_app(const fs::path& folder, const std::string& version) {
    // Also makes missing parents, which the permission test needs because the folder above its
    // application does not exist yet. `icons` has no counterpart in release(), so its
    // disappearance proves that the folder was replaced and not merged into.
    fs::create_directories(folder / "icons");
    write_file(folder / kMarkerFile, "");
    // Plain text instead of a program: the tests read it back to tell which version is in place.
    write_file(folder / "tessaly", "version " + version);
    write_file(folder / "icons/32.png", "png");
}

// Builds an archive with a single top folder, so "1.1.0" gives entries such as
// "tessaly-1.1.0/tessaly". The executable gets mode 0755 because a release whose executable is
// 0644 is expected to be refused.
std::string release(const std::string& version, std::string big_file = "") {
    const std::string top = "tessaly-" + version + "/";
    std::vector<TarEntry> entries{{top, Kind::folder, "", 0755},
                                  {top + kMarkerFile, Kind::file, ""},
                                  {top + "tessaly", Kind::file, "version " + version, 0755}};
    // Listed last, so the marker and the executable come before the entry that is meant to fail.
    // An empty string means no such entry, and the emptiness check has to come before the move.
    if (!big_file.empty()) entries.push_back({top + "big", Kind::file, std::move(big_file)});
    return make_tar_gz(entries);
}

// File-system steps with injected failures; everything not failed is done for real.
class FaultyOps : public FileOps {
  public:
    // A default-constructed error_code converts to false, so nothing fails until a test sets this.
    std::error_code fresh_dir_error;  // for folders made beside the installed one
    fs::path fresh_dir_parent;
    // When false, exchange answers EINVAL, which is also what Linux reports for a file system that
    // cannot swap two names in one step. The installer is then expected to get by with separate
    // renames.
    bool can_exchange = true;
    // Counted over the life of the object, not per install. In the exchange-less path, call 1
    // moves the installed folder aside, call 2 moves the new one in, and call 3 moves the old one
    // back.
    std::vector<int> failing_renames;  // 1-based call numbers
    std::error_code rename_error = std::make_error_code(std::errc::io_error);

    std::expected<fs::path, std::error_code> make_fresh_dir(const fs::path& parent,
                                                            const std::string& prefix) override {
        // The paths are compared as spelled, so fresh_dir_parent must be written the way the
        // installer passes it. Folders made under other parents still succeed, which lets staging
        // work while the step beside the application fails.
        if (fresh_dir_error && parent == fresh_dir_parent) return std::unexpected(fresh_dir_error);
        return FileOps::make_fresh_dir(parent, prefix);
    }
    std::error_code exchange(const fs::path& a, const fs::path& b) override {
        if (!can_exchange) return std::make_error_code(std::errc::invalid_argument);
        return FileOps::exchange(a, b);
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        // Counted before the check, so the first call is number 1 and failed calls count as well.
        // With {2, 3}, the failed second call still moves the counter on and the move back is hit
        // as the third.
        ++renames_;
        if (std::find(failing_renames.begin(), failing_renames.end(), renames_) != failing_renames.end()) {
            return rename_error;
        }
        return FileOps::rename(from, to);
    }

  private:
    // Never reset, so each case needs a fresh Installation for its call numbers to hold.
    int renames_ = 0;
};

// Stands in for pkexec: records the argv, lets the test look at the staged release, answers a set exit
// status.
class RecordingRunner : public PrivilegedRunner {
  public:
    // The exit status to answer; a test sets it before installing.
    int status = 0;
    std::vector<std::string> argv;
    bool staged_release_seen = false;

    // Inspects the staged folder during the call because the staging folder is gone once install()
    // has discarded it. The size check comes first so that args[2] is not read from a shorter
    // argv. Nothing is installed here: even with status 0 the application folder keeps its old
    // content. The expected text is fixed, so the flag only makes sense for tests that install
    // 1.1.0.
    std::expected<int, std::string> run(const std::vector<std::string>& args) override {
        argv = args;
        staged_release_seen = args.size() == 4 && fs::is_regular_file(fs::path(args[2]) / kMarkerFile) &&
                              read_file(fs::path(args[2]) / "tessaly") == "version 1.1.0";
        return status;
    }
};

// A temporary installation of 1.0.0 with its fakes. `dir` is declared first because `app` is
// initialised from it, and it is therefore destroyed last. The fakes are shared with the
// installer, so a test can set them up before an install and inspect them after it.
struct Installation {
    TempDir dir;
    fs::path app = dir.path() / "Tessaly";
    std::shared_ptr<FaultyOps> ops = std::make_shared<FaultyOps>();
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();

    Installation() { make_app(app, "1.0.0"); }
    // One installation as the updater runs it: stage, install, discard.
    std::expected<void, std::string> install(const std::string& archive) {
        // Built anew on each call from the current `app`, so a test may point `app` at another
        // folder before installing.
        FolderInstaller installer(app, "tessaly", ops, runner);
        auto staging = installer.stage();
        // With no staging folder there is nothing to install or discard. Errors of stage and
        // install come back the same way, so the tests do not tell which step refused.
        if (!staging) return std::unexpected(staging.error());
        auto installed = installer.install(*staging, bytes_of(archive));
        // Runs after a failed install too, which is why the result is held in a variable first.
        // Without it the staging folder would outlive the attempt.
        installer.discard(*staging);
        return installed;
    }
};

// Runs once with the one-step exchange and once with it refused, since both ways must end in the
// same state. The empty argv shows that no administrator rights were asked for when the folder is
// writable.
TEST(FolderInstaller, ReplacesTheApplicationFolderAndLeavesNothingBehind) {
    for (bool can_exchange : {true, false}) {
        Installation in;
        in.ops->can_exchange = can_exchange;
        auto installed = in.install(release("1.1.0"));
        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(read_file(in.app / "tessaly"), "version 1.1.0");
        EXPECT_FALSE(fs::exists(in.app / "icons")) << "the previous version's files are gone";
        EXPECT_EQ(names_in(in.dir.path()), std::vector<std::string>{"Tessaly"});
        EXPECT_TRUE(in.runner->argv.empty());
    }
}

TEST(FolderInstaller, FailuresLeaveTheInstalledVersionInPlace) {
    struct Case {
        std::string name;
        // Called after the Installation exists and before the install, so it can use that
        // instance's own paths.
        std::function<void(Installation&)> arrange;
        std::string archive;
        std::string error;  // "{APP}" stands for the application folder
    };
    // Taken from the same error code that FaultyOps uses by default for renames, so the expected
    // text follows the standard library's wording.
    const std::string io_error = std::make_error_code(std::errc::io_error).message();
    const Case cases[] = {
        {"archive without the marker file", [](Installation&) {},
         make_tar_gz({{"x/", Kind::folder, "", 0755}, {"x/tessaly", Kind::file, "version 1.1.0"}}),
         "The release archive does not hold a Tessaly application folder"},
        {"unsafe archive", [](Installation&) {}, make_tar_gz({{"x/../../evil", Kind::file, ""}}),
         "The release archive has an unsafe path: x/../../evil"},
        // The restart starts the executable of the running one's name in the folder.
        {"archive without the executable", [](Installation&) {},
         make_tar_gz({{"x/", Kind::folder, "", 0755},
                      {"x/.tessaly-app", Kind::file, ""},
                      {"x/tessaly-cli", Kind::file, "", 0755}}),
         "The release archive does not hold the executable tessaly"},
        {"executable that cannot be run", [](Installation&) {},
         make_tar_gz({{"x/", Kind::folder, "", 0755},
                      {"x/.tessaly-app", Kind::file, ""},
                      {"x/tessaly", Kind::file, "version 1.1.0", 0644}}),
         "The release archive does not hold the executable tessaly"},
        {"moving the installed folder aside fails",
         [](Installation& in) {
             // The first rename is the move aside, so at this point the installed folder has not
             // been touched.
             in.ops->can_exchange = false;
             in.ops->failing_renames = {1};
         },
         release("1.1.0"), "Failed to move {APP} aside: " + io_error},
        {"moving the new folder in fails after the backup move",
         [](Installation& in) {
             // The old folder is already aside when the second rename fails. The third, which
             // brings it back, is not in the list and is done for real, so 1.0.0 must be in place
             // again.
             in.ops->can_exchange = false;
             in.ops->failing_renames = {2};
         },
         release("1.1.0"), "Failed to move the new version into place: " + io_error},
        {"no folder can be made beside the installed one",
         [](Installation& in) {
             // An error other than permission_denied, which is the one that leads to the
             // administrator step; this one must be reported as it is.
             in.ops->fresh_dir_error = std::make_error_code(std::errc::no_space_on_device);
             in.ops->fresh_dir_parent = in.dir.path();
         },
         release("1.1.0"),
         "Failed to make a folder in {DIR}: " +
             std::make_error_code(std::errc::no_space_on_device).message()},
    };
    for (const auto& c : cases) {
        Installation in;
        c.arrange(in);
        auto installed = in.install(c.archive);
        ASSERT_FALSE(installed.has_value()) << c.name;
        std::string error = c.error;
        // Both placeholders are five characters long, hence the 5. They are filled in here because
        // the temporary folder's path is known only once the Installation exists. "{DIR}" stands
        // for the folder that holds the application.
        if (auto at = error.find("{APP}"); at != std::string::npos) error.replace(at, 5, in.app.string());
        if (auto at = error.find("{DIR}"); at != std::string::npos)
            error.replace(at, 5, in.dir.path().string());
        EXPECT_EQ(installed.error(), error) << c.name;
        EXPECT_EQ(read_file(in.app / "tessaly"), "version 1.0.0") << c.name;
        // Exactly one name may remain: neither a backup nor a half-installed folder is left beside
        // the application.
        EXPECT_EQ(names_in(in.dir.path()), std::vector<std::string>{"Tessaly"}) << c.name;
    }
}

// The worst case: the old version is moved aside, the new one cannot be moved in (call 2) and the
// old one cannot be moved back (call 3). The backup is then the only copy of the installed
// version, so it must survive and the error must say where it is.
TEST(FolderInstaller, KeepsTheBackupWhenThePreviousVersionCannotBeMovedBack) {
    Installation in;
    in.ops->can_exchange = false;
    in.ops->failing_renames = {2, 3};
    auto installed = in.install(release("1.1.0"));
    ASSERT_FALSE(installed.has_value());
    const std::string kept_in = "; it is kept in ";
    const auto at = installed.error().find(kept_in);
    ASSERT_NE(at, std::string::npos) << installed.error();
    // Everything after the marker text is taken as the path, so the path has to be the end of the
    // message.
    const fs::path backup = installed.error().substr(at + kept_in.size());
    EXPECT_EQ(backup.parent_path(), in.dir.path());
    EXPECT_EQ(read_file(backup / "tessaly"), "version 1.0.0");
}

// The archive is a good one and only the installed folder lacks its marker file, so the refusal
// can come from nothing but the installed side.
TEST(FolderInstaller, ReplacesOnlyATessalyApplicationFolder) {
    Installation in;
    fs::remove(in.app / kMarkerFile);
    auto installed = in.install(release("1.1.0"));
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(),
              "Tessaly in " + in.app.string() +
                  " was not installed from a Tessaly release folder; update it the way it was installed");
    EXPECT_EQ(read_file(in.app / "tessaly"), "version 1.0.0");
    EXPECT_EQ(names_in(in.dir.path()), std::vector<std::string>{"Tessaly"});
}

TEST(FolderInstaller, DiskFullDuringExtractionLeavesTheInstalledVersion) {
    Installation in;
    // 1 MiB once unpacked, well over the 64 KiB limit set below. It is built before the limit
    // applies, so the limit can only affect the install.
    const auto archive = release("1.1.0", std::string(1 << 20, 'x'));
    // A file-size limit makes writes fail as a full disk does (EFBIG instead of ENOSPC), without privileges.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error that the installer can report.
    auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto installed = in.install(archive);
    // Restored before the assertions: the limit and the signal handler apply to the whole process,
    // and a failed ASSERT would return from the test and leave them set for later ones.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(installed.has_value());
    EXPECT_TRUE(installed.error().starts_with("Failed to unpack tessaly-1.1.0/big: ")) << installed.error();
    EXPECT_EQ(read_file(in.app / "tessaly"), "version 1.0.0");
    EXPECT_EQ(names_in(in.dir.path()), std::vector<std::string>{"Tessaly"});
}

// When no folder can be made beside the application for lack of permission, the install goes
// through the runner instead. Statuses 126 and 127 are both expected to read as a refused
// authorisation, while another non-zero status is reported with its number.
TEST(FolderInstaller, PermissionDeniedAsksOncePerInstallWithEachPathItsOwnArgument) {
    struct Case {
        int status;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {0, ""},
        {126, "Administrator authorisation was refused; the installed version is unchanged"},
        {127, "Administrator authorisation was refused; the installed version is unchanged"},
        {1, "The administrator installation step failed with exit status 1"},
    };
    for (const auto& c : cases) {
        Installation in;
        // Characters a shell would act on stay inside their argument.
        const fs::path app = in.dir.path() / "my apps; rm -rf ~" / "Tessaly $(id)";
        make_app(app, "1.0.0");
        // install() reads `app` at the call, so this redirects it. The folder made by the
        // constructor stays unused.
        in.app = app;
        in.ops->fresh_dir_error = std::make_error_code(std::errc::permission_denied);
        in.ops->fresh_dir_parent = app.parent_path();
        in.runner->status = c.status;
        auto installed = in.install(release("1.1.0"));

        // Fatal, because the lines below index all four arguments: pkexec, the helper, the
        // unpacked release and the install folder.
        ASSERT_EQ(in.runner->argv.size(), 4u);
        EXPECT_EQ(in.runner->argv[0], "/usr/bin/pkexec");
        EXPECT_EQ(in.runner->argv[1], (app / "tessaly-install-helper").string());
        // The release is unpacked in a staging folder in the temporary folder.
        EXPECT_EQ(fs::path(in.runner->argv[2]).parent_path().parent_path(), fs::temp_directory_path());
        EXPECT_EQ(in.runner->argv[3], app.string());
        EXPECT_TRUE(in.runner->staged_release_seen);
        EXPECT_FALSE(fs::exists(fs::path(in.runner->argv[2]).parent_path()))
            << "the staging folder is removed afterwards";
        if (c.error.empty()) {
            // The version is not checked here, since the recording runner replaces nothing.
            EXPECT_TRUE(installed.has_value()) << installed.error();
        } else {
            ASSERT_FALSE(installed.has_value());
            EXPECT_EQ(installed.error(), c.error);
            EXPECT_EQ(read_file(app / "tessaly"), "version 1.0.0");
        }
    }
}

// The shell receives "126" as its $0 and exits with it, so the status comes out right only if each
// element arrives as its own argument. A program that cannot be started must give an error and not
// an exit status.
TEST(PkexecRunner, RunsTheArgvWithoutAShellAndAnswersTheExitStatus) {
    PkexecRunner runner;
    auto status = runner.run({"/bin/sh", "-c", "exit \"$0\"", "126"});
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, 126);
    auto missing = runner.run({"/nonexistent/pkexec", "x"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("Failed to start /nonexistent/pkexec: ")) << missing.error();
}

// The privileged step itself, run directly (pkexec only adds the rights).
class InstallHelper : public ::testing::Test {
  protected:
    // Puts the helper inside the application folder, because it accepts only the folder it lies in
    // as the install folder. The staged release is a marker file plus an executable of the new
    // version.
    void SetUp() override {
        make_app(app_, "1.0.0");
        fs::copy_file(TESSALY_INSTALL_HELPER, app_ / kInstallHelper);
        fs::create_directory(staging_);
        write_file(staging_ / kMarkerFile, "");
        write_file(staging_ / "tessaly", "version 1.1.0");
    }
    // Runs the copy inside app_, not the built original, and puts its path in front of `args` as
    // argv[0].
    CommandResult helper(const std::vector<std::string>& args) {
        std::vector<std::string> argv{(app_ / kInstallHelper).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }

    // Must stay ahead of app_ and staging_, which are initialised from it in declaration order.
    TempDir dir_;
    fs::path app_ = dir_.path() / "Tessaly";
    fs::path staging_ = dir_.path() / "staging";
};

TEST_F(InstallHelper, SwapsTheStagedReleaseIn) {
    auto result = helper({staging_.string(), app_.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(app_ / "tessaly"), "version 1.1.0");
    // `staging` is still expected here: the helper swaps the release in but does not clear that
    // name away.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"Tessaly", "staging"}));
}

// Each case breaks one rule and keeps the rest valid, so the message shows which check refused it.
// The link, for example, leads to the helper's own folder and is refused only for being a link,
// and the folder in `other` is a complete application folder in the wrong place.
TEST_F(InstallHelper, RechecksItsArguments) {
    TempDir other;
    make_app(other.path() / "Tessaly", "0.9.0");
    fs::create_directory_symlink(app_, dir_.path() / "link");
    fs::create_directory(dir_.path() / "plain");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{staging_.string()}, "usage: tessaly-install-helper STAGING INSTALL_DIR"},
        {{"staging", app_.string()}, "paths must be absolute, normal and free of symbolic links"},
        {{staging_.string(), (dir_.path() / "link").string()},
         "paths must be absolute, normal and free of symbolic links"},
        {{staging_.string(), (dir_.path() / "x/../Tessaly").string()},
         "paths must be absolute, normal and free of symbolic links"},
        {{staging_.string(), (other.path() / "Tessaly").string()},
         "the install folder must be this helper's folder"},
        {{(dir_.path() / "plain").string(), app_.string()},
         "both folders must be Tessaly application folders"},
    };
    for (const auto& c : cases) {
        auto result = helper(c.args);
        // Status 2 goes with refused arguments. Both applications are then read back, since a
        // refusal must come before anything is changed.
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.output, "tessaly-install-helper: " + c.message + "\n");
        EXPECT_EQ(read_file(app_ / "tessaly"), "version 1.0.0");
        EXPECT_EQ(read_file(other.path() / "Tessaly/tessaly"), "version 0.9.0");
    }
}

}  // namespace
}  // namespace updater
