/*
 * Gives the updater tests real surroundings: scratch folders, child processes, tar archives,
 * minisign keys and signatures, a small tmpfs and two loopback servers. Child processes start
 * through one helper that points their output at a pipe; run() drains that pipe and reaps the
 * child, while HttpsServer reads a single line from it, the port, and keeps the child until its
 * destructor. Keys and signatures come from running minisign and encoding the files it writes. A
 * tool or server that fails to start raises std::runtime_error, whereas SmallFilesystem records
 * why it is unavailable so that a test can skip.
 */
#include "support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string;
    // afterwards it holds the real name.
    std::string pattern = (fs::temp_directory_path() / "tessaly-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // The error_code overloads keep a failed clean-up from throwing out of the destructor, which
    // would end the test process.
    std::error_code ec;
    // Tests make read-only folders; give the owner the rights back so everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Rights are added before increment() descends, since that is when the folder is opened.
        // Links are skipped because permissions() follows them and could change a folder outside
        // this one.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

// Starts argv with output and errors both going to out_fd. The caller still owns its copy of
// out_fd and must close it before reading to the end of the pipe, and must wait for the returned
// pid. argv must not be empty.
pid_t spawn(const std::vector<std::string>& argv, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

}  // namespace

CommandResult run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, fds[1]);
    // While this process holds the write end, read() never reports end of file and the loop below
    // would hang.
    close(fds[1]);
    CommandResult result;
    char buffer[4096];
    // Drain before waiting: a child that fills the pipe blocks until someone reads, so waitpid
    // first could wait forever.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; -1 cannot be confused with a real one, which is
    // 0 to 255.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A file that cannot be opened reads as an empty string, which lets requests() in the updater
// tests treat a missing log as no requests.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters: "Man" is 0x4D616E, split into 19, 22, 5 and 46, giving
    // "TWFu". Adding to i instead of subtracting from size() avoids wrap-around on inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
    }
    // One byte left over gives two characters and two pads: "M" becomes "TQ==". Two left over give
    // three and one: "Ma" becomes "TWE=". Empty input matches neither branch.
    if (i + 1 == bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // The archive is written into this fixed 1 MiB, which does not grow, so the compressed result
    // has to fit. Content that compresses well may be far larger.
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error("archive_write_open_memory failed");
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
            case TarEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The tar header carries the size and precedes the data, so the size must be known
                // before the header is written.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content_or_target.size()));
                break;
            case TarEntry::Kind::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content_or_target.c_str());
                break;
            case TarEntry::Kind::hardlink:
                // Tar stores a hard link as a header naming its target, with no content of its
                // own.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content_or_target.c_str());
                break;
            case TarEntry::Kind::fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
            case TarEntry::Kind::char_device:
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdev(entry, makedev(1, 3));
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == TarEntry::Kind::file)
            archive_write_data(a, e.content_or_target.data(), e.content_or_target.size());
        archive_entry_free(entry);
    }
    // Closing flushes the last compressed data, so `used` is final only after this call.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

SigningKey make_key(const fs::path& folder, const std::string& name) {
    SigningKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
    // -W leaves the secret key without a password, so signing never stops to ask for one; -f
    // replaces an existing pair.
    auto made =
        run({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()});
    if (made.status != 0) throw std::runtime_error("minisign -G failed: " + made.output);
    // The whole public key file is encoded, including its comment line.
    key.pubkey_base64 = base64(read_file(key.public_file));
    return key;
}

std::string sign(const SigningKey& key, const fs::path& file, bool legacy,
                 const std::string& trusted_comment) {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S",           "-s", key.secret_file.string(),
                                  "-m",       file.string(),  "-x", signature.string(),
                                  "-t",       trusted_comment};
    if (legacy) argv.push_back("-l");
    auto signed_ = run(argv);
    if (signed_.status != 0) throw std::runtime_error("minisign -S failed: " + signed_.output);
    return base64(read_file(signature));
}

namespace {

// Reads errno, so call it directly after the call that failed.
std::optional<std::string> failed(const std::string& step) {
    return step + ": " + std::strerror(errno);
}

// Once per process: a mount namespace of its own whose mounts do not propagate anywhere.
std::optional<std::string> enter_private_mounts() {
    static std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
        } else {
            // Read the ids first: inside a new user namespace without a mapping they no longer
            // show the real ones.
            const auto uid = getuid();
            const auto gid = getgid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
            // The kernel refuses an unprivileged gid_map until setgroups is denied, so this comes
            // first. The maps then make the user root inside: uid 1000 writes "0 1000 1", one id
            // starting at 0.
            write_file("/proc/self/setgroups", "deny");
            write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return failed("making / private");
        return std::nullopt;
    }();
    return reason;
}

}  // namespace

SmallFilesystem::SmallFilesystem(const fs::path& folder, size_t bytes) : folder_(folder) {
    unavailable = enter_private_mounts();
    // The mount hides whatever the folder held, so tests must create their files after this
    // object.
    if (!unavailable && mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                              ("size=" + std::to_string(bytes)).c_str()) != 0) {
        unavailable = failed("mounting a tmpfs");
    }
}

SmallFilesystem::~SmallFilesystem() {
    // A lazy unmount works even while files on it are still open.
    if (!unavailable) umount2(folder_.c_str(), MNT_DETACH);
}

SilentListener::SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) close(fd_);
}

std::string SilentListener::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

HttpsServer::HttpsServer(fs::path root) : root_(std::move(root)) {
    const fs::path here = TESSALY_UPDATER_TEST_DIR;
    auto pki = run({"bash", (here / "make_test_pki.sh").string(), pki_.path().string()});
    if (pki.status != 0) throw std::runtime_error("making the test CA failed: " + pki.output);
    ca_file_ = pki_.path() / "ca.pem";

    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn({"/usr/bin/python3", (here / "https_server.py").string(), root_.string(),
                  (pki_.path() / "server.pem").string(), (pki_.path() / "server.key").string()},
                 fds[1]);
    // With this copy closed, a server that dies early ends the read loop instead of hanging it.
    // The line then holds whatever it printed, atoi gives 0 for ordinary error text, and the
    // exception shows it.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test server did not start: " + line);
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting here means the server has gone before the pki_ folder is removed with the
        // members.
        waitpid(pid_, nullptr, 0);
    }
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

}  // namespace testing_support
