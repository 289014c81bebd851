#include "userfiles/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace userfiles {

namespace {

constexpr std::uintmax_t kKiB = 1024;
constexpr std::uintmax_t kMiB = 1024 * kKiB;

ReadError system_error(int number) {
    return {number == ENOENT ? ReadErrorKind::absent : ReadErrorKind::failed, std::strerror(number)};
}

std::string size_text(std::uintmax_t bytes) {
    if (bytes < kKiB) return std::to_string(bytes) + " bytes";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes / kKiB) + " KiB";
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::uintmax_t largest) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one. A regular file ignores the flag.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(system_error(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(system_error(errno));
    // A folder says what read(2) would say of it.
    if (S_ISDIR(status.st_mode)) return std::unexpected(system_error(EISDIR));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(ReadError{ReadErrorKind::not_regular, "not a regular file"});
    const ReadError too_large{ReadErrorKind::too_large, "larger than " + size_text(largest)};
    if (static_cast<std::uintmax_t>(status.st_size) > largest) return std::unexpected(too_large);
    // The size is only a hint: files in /proc say 0, and a file may grow while it is read. One byte more than
    // allowed tells a file that is too large.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > largest) return std::unexpected(too_large);
            text.resize(
                static_cast<std::size_t>(std::min<std::uintmax_t>(largest + 1, text.size() * 2 + 4096)));
        }
        const ssize_t n = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_error(errno));
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > largest) return std::unexpected(too_large);
    text.resize(filled);
    return text;
}

}  // namespace userfiles
