// Helpers shared by the updater tests: temporary folders, child processes, archives, minisign keys and a
// loopback HTTPS server with a CA made for the test run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed with its content at the end of the scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs argv (no shell) and waits; the hang guard of the suite is CTest's timeout.
CommandResult run(const std::vector<std::string>& argv);

std::string read_file(const fs::path& path);
// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder);
void write_file(const fs::path& path, const std::string& content);
std::string base64(const std::string& bytes);

// One tar entry: a regular file (content), a folder, a symbolic link or hard link (target), or a FIFO.
struct TarEntry {
    enum class Kind { file, folder, symlink, hardlink, fifo, char_device };
    std::string path;
    Kind kind = Kind::file;
    std::string content_or_target;
    int mode = 0644;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A minisign key pair made with the minisign tool; `pubkey_base64` is the configuration's form.
struct SigningKey {
    fs::path public_file;
    fs::path secret_file;
    std::string pubkey_base64;
};
SigningKey make_key(const fs::path& folder, const std::string& name);

// Signs with the minisign tool; answers the manifest's form (base64 of the signature file).
std::string sign(const SigningKey& key, const fs::path& file, bool legacy = false,
                 const std::string& trusted_comment = "timestamp:0 file:release.tar.gz");

// A tmpfs of `bytes` mounted on `folder` for the life of this object, in a mount namespace of the test
// process's own (and a user namespace when the test does not run as root), so it goes when the process ends
// whatever happens. `unavailable` holds the reason where this system allows neither.
class SmallFilesystem {
  public:
    SmallFilesystem(const fs::path& folder, size_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    std::optional<std::string> unavailable;

  private:
    fs::path folder_;
};

// A TCP listener on the loopback interface that never accepts: connections complete in the kernel and are
// never answered, as a TLS server that hangs does.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url(const std::string& path) const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The loopback HTTPS server (tests/updater/https_server.py) serving `root`; its CA file is made at start.
class HttpsServer {
  public:
    explicit HttpsServer(fs::path root);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string url(const std::string& path) const;
    const fs::path& ca_file() const { return ca_file_; }
    const fs::path& root() const { return root_; }

  private:
    TempDir pki_;
    fs::path root_;
    fs::path ca_file_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
