#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace updater {

// Written by our packaging at the top of every release folder: only a folder holding it is ever replaced.
inline constexpr const char* kMarkerFile = ".tessaly-app";
// The privileged step's program, shipped beside the executable.
inline constexpr const char* kInstallHelper = "tessaly-install-helper";
inline constexpr const char* kPkexec = "/usr/bin/pkexec";

// The file-system steps of an installation, behind a seam so a test can make any one of them fail.
class FileOps {
  public:
    virtual ~FileOps() = default;
    // A new empty folder `parent`/`prefix`XXXXXX.
    virtual std::expected<std::filesystem::path, std::error_code> make_fresh_dir(
        const std::filesystem::path& parent, const std::string& prefix);
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Swaps two folders in one step (renameat2 RENAME_EXCHANGE); not every file system offers it.
    virtual std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b);
    virtual void remove_all(const std::filesystem::path& path);
    virtual void touch(const std::filesystem::path& path);
};

// Runs a program with administrator rights, answering its exit status (126 and 127: refused by the user or
// policy).
class PrivilegedRunner {
  public:
    virtual ~PrivilegedRunner() = default;
    virtual std::expected<int, std::string> run(const std::vector<std::string>& argv) = 0;
};

// Runs the argv vector directly (argv[0] is pkexec itself), never through a shell.
class PkexecRunner : public PrivilegedRunner {
  public:
    std::expected<int, std::string> run(const std::vector<std::string>& argv) override;
};

// Puts the folder `fresh` in the place of `install_dir`. Where the file system can, the two are exchanged in
// one step, so no moment passes without an installed application. Otherwise the previous folder is moved to a
// backup beside it until the new one is in place, and moved back if the new one cannot be moved in. On
// success the previous version is gone and `fresh` no longer exists.
std::expected<void, std::string> swap_into_place(FileOps& ops, const std::filesystem::path& fresh,
                                                 const std::filesystem::path& install_dir);

// Installs a verified release archive over the application folder. One installation makes its staging
// folder with `stage` (the download is saved there as kDownloadFile), calls `install` once the download has
// verified, and always ends with `discard`.
class ReleaseInstaller {
  public:
    virtual ~ReleaseInstaller() = default;
    virtual std::expected<std::filesystem::path, std::string> stage() = 0;
    virtual std::expected<void, std::string> install(const std::filesystem::path& staging,
                                                     std::span<const unsigned char> archive) = 0;
    // Removes the staging folder and whatever is left in it.
    virtual void discard(const std::filesystem::path& staging) = 0;
};

// The name of the downloaded archive in the staging folder; the installer keeps its own files under others.
inline constexpr const char* kDownloadFile = "release.tar.gz";

// The installer of a self-contained application folder (the folder holding the marker file). The staging
// folder sits beside it, so the release is unpacked on the same file system and swapped in by renames; when
// the user may not write there, it sits in the temporary folder and the swap is done by the install helper
// through pkexec. The unpacked tree is read back and must hold the marker file and `executable` (the file a
// restart starts) before it replaces anything.
class FolderInstaller : public ReleaseInstaller {
  public:
    FolderInstaller(std::filesystem::path install_dir, std::string executable, std::shared_ptr<FileOps> ops,
                    std::shared_ptr<PrivilegedRunner> runner);
    std::expected<std::filesystem::path, std::string> stage() override;
    std::expected<void, std::string> install(const std::filesystem::path& staging,
                                             std::span<const unsigned char> archive) override;
    void discard(const std::filesystem::path& staging) override;

  private:
    // Unpacks into `folder` and checks what was written is a whole application folder.
    std::expected<void, std::string> unpack_into(std::span<const unsigned char> archive,
                                                 const std::filesystem::path& folder);
    std::expected<void, std::string> install_privileged(const std::filesystem::path& unpacked);

    std::filesystem::path install_dir_;
    std::string executable_;
    std::shared_ptr<FileOps> ops_;
    std::shared_ptr<PrivilegedRunner> runner_;
};

// The running executable, and its folder.
std::filesystem::path executable_path();
std::filesystem::path executable_dir();

// True when `folder` is a release folder (it holds the marker file): that copy updates itself. Any other copy
// (a Debian package, `make install`, a build tree) is updated by whoever installed it.
bool is_release_folder(const std::filesystem::path& folder);

}  // namespace updater
