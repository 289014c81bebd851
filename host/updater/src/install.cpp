/*
 * Replaces the installed release folder with a newly unpacked one. FolderInstaller is used in the
 * order stage, install, discard: stage makes a working folder, install unpacks and checks the
 * archive in it and then has the result swapped into place, and discard removes what is left.
 * Where stage could make its folder decides the route: beside the installation the swap is done
 * directly, elsewhere the installed helper is run with administrator rights. The installed folder
 * is not touched until the unpacked one has passed its checks.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "updater/archive.hpp"

extern char** environ;

namespace updater {

namespace fs = std::filesystem;

// mkdtemp replaces the six X in the string itself and creates the folder with mode 0700, so the
// name is new and the folder is private to its owner.
std::expected<fs::path, std::error_code> FileOps::make_fresh_dir(const fs::path& parent,
                                                                 const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return std::unexpected(std::error_code(errno, std::generic_category()));
    return fs::path(pattern);
}

std::error_code FileOps::rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

// Swaps two existing paths in one atomic step. Not every filesystem supports this, so a caller
// needs another way when it fails.
std::error_code FileOps::exchange(const fs::path& a, const fs::path& b) {
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

void FileOps::remove_all(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void FileOps::touch(const fs::path& path) {
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

// Blocks until the program ends. argv must not be empty, and argv[0] must be a path, as
// posix_spawn does not search PATH. A child killed by signal 9 gives 128 + 9 = 137; signals thus
// start at 129 and cannot be mistaken for the exit statuses 126 and 127.
std::expected<int, std::string> PkexecRunner::run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno.
    if (int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0) {
        return std::unexpected("Failed to start " + argv[0] + ": " + std::generic_category().message(rc));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected("Lost track of " + argv[0]);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

bool is_permission_error(std::error_code ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// For /opt/tessaly and "old" this gives ".tessaly.old-", to which make_fresh_dir adds six
// characters.
std::string hidden_prefix(const fs::path& install_dir, const char* kind) {
    return "." + install_dir.filename().string() + "." + kind + "-";
}

}  // namespace

// Both folders must be on one filesystem, as a rename cannot cross to another. The exchange leaves
// no moment without an installed version; the fallback has a short gap between its two renames. On
// failure `fresh` stays where it was, for the caller to remove.
std::expected<void, std::string> swap_into_place(FileOps& ops, const fs::path& fresh,
                                                 const fs::path& install_dir) {
    if (!ops.exchange(fresh, install_dir)) {
        ops.touch(install_dir);  // desktop caches key on the folder's modification time
        ops.remove_all(fresh);   // now the previous version
        return {};
    }
    const fs::path parent = install_dir.parent_path();
    auto backup = ops.make_fresh_dir(parent, hidden_prefix(install_dir, "old"));
    if (!backup)
        return std::unexpected("Failed to make a backup folder in " + parent.string() + ": " +
                               backup.error().message());
    // Renaming a folder onto an empty one replaces it, so the backup name cannot be taken in between.
    if (auto ec = ops.rename(install_dir, *backup); ec) {
        ops.remove_all(*backup);
        return std::unexpected("Failed to move " + install_dir.string() + " aside: " + ec.message());
    }
    if (auto ec = ops.rename(fresh, install_dir); ec) {
        // The backup now holds the only copy of the previous version, so it is renamed back and,
        // if that fails too, kept and named in the message.
        if (auto restore = ops.rename(*backup, install_dir); restore) {
            return std::unexpected("Failed to move the new version into place (" + ec.message() +
                                   ") and to restore the previous one (" + restore.message() +
                                   "); it is kept in " + backup->string());
        }
        return std::unexpected("Failed to move the new version into place: " + ec.message());
    }
    ops.touch(install_dir);  // desktop caches key on the folder's modification time
    ops.remove_all(*backup);
    return {};
}

FolderInstaller::FolderInstaller(fs::path install_dir, std::string executable, std::shared_ptr<FileOps> ops,
                                 std::shared_ptr<PrivilegedRunner> runner)
    : install_dir_(std::move(install_dir)),
      executable_(std::move(executable)),
      ops_(std::move(ops)),
      runner_(std::move(runner)) {}

std::expected<fs::path, std::string> FolderInstaller::stage() {
    if (!is_release_folder(install_dir_)) {
        return std::unexpected(
            "Tessaly in " + install_dir_.string() +
            " was not installed from a Tessaly release folder; update it the way it was installed");
    }
    const fs::path parent = install_dir_.parent_path();
    auto staging = ops_->make_fresh_dir(parent, hidden_prefix(install_dir_, "update"));
    // Only missing rights lead to the temporary folder; other errors, such as a full disk, are
    // reported below.
    if (!staging && is_permission_error(staging.error())) {
        staging = ops_->make_fresh_dir(fs::temp_directory_path(), "tessaly-update-");
        if (!staging)
            return std::unexpected("Failed to make a temporary folder: " + staging.error().message());
    }
    if (!staging)
        return std::unexpected("Failed to make a folder in " + parent.string() + ": " +
                               staging.error().message());
    return *staging;
}

void FolderInstaller::discard(const fs::path& staging) {
    ops_->remove_all(staging);
}

std::expected<void, std::string> FolderInstaller::unpack_into(std::span<const unsigned char> archive,
                                                              const fs::path& folder) {
    std::error_code ec;
    // create_directory answers false without an error when the folder already exists. That is
    // refused too, so unpacking starts in an empty folder.
    if (!fs::create_directory(folder, ec) || ec) {
        return std::unexpected("Failed to make a folder in " + folder.parent_path().string() + ": " +
                               (ec ? ec : std::make_error_code(std::errc::file_exists)).message());
    }
    auto extracted = extract_release(archive, folder);
    if (!extracted) return std::unexpected(extracted.error());
    if (auto checked = check_unpacked(*extracted, folder); !checked) return checked;
    // symlink_status does not follow links, so a link to a marker elsewhere does not pass.
    if (!fs::is_regular_file(fs::symlink_status(folder / kMarkerFile, ec))) {
        return std::unexpected("The release archive does not hold a Tessaly application folder");
    }
    const auto executable = fs::symlink_status(folder / executable_, ec);
    if (!fs::is_regular_file(executable) ||
        (executable.permissions() & fs::perms::owner_exec) == fs::perms::none) {
        return std::unexpected("The release archive does not hold the executable " + executable_);
    }
    return {};
}

std::expected<void, std::string> FolderInstaller::install(const fs::path& staging,
                                                          std::span<const unsigned char> archive) {
    // The subfolder gets ordinary permissions. Swapping in the staging folder itself would leave
    // the installation with mode 0700.
    const fs::path unpacked = staging / "unpacked";
    if (auto done = unpack_into(archive, unpacked); !done) return done;
    // For /opt/tessaly, staging in /opt/.tessaly.update-x has the same parent and is swapped
    // directly, while /tmp/tessaly-update-x takes the privileged route.
    if (staging.parent_path() != install_dir_.parent_path()) return install_privileged(unpacked);
    return swap_into_place(*ops_, unpacked, install_dir_);
}

std::expected<void, std::string> FolderInstaller::install_privileged(const fs::path& unpacked) {
    const std::vector<std::string> argv{kPkexec, (install_dir_ / kInstallHelper).string(), unpacked.string(),
                                        install_dir_.string()};
    auto status = runner_->run(argv);
    if (!status) return std::unexpected(status.error());
    // pkexec itself answers 126 or 127 when authorisation is dismissed or not obtained, before the
    // helper has run.
    if (*status == 126 || *status == 127) {
        return std::unexpected("Administrator authorisation was refused; the installed version is unchanged");
    }
    if (*status != 0) {
        return std::unexpected("The administrator installation step failed with exit status " +
                               std::to_string(*status));
    }
    return {};
}

// Empty when the link cannot be read. The link follows the running file through renames, so after
// a swap it no longer gives the installation's path.
fs::path executable_path() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

fs::path executable_dir() {
    return executable_path().parent_path();
}

// Follows links, unlike the marker check in unpack_into, and answers false on any error.
bool is_release_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / kMarkerFile, ec);
}

}  // namespace updater
