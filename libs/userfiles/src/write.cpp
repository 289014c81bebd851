#include "userfiles/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace userfiles {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMostLinks = 40;
// Copies kept aside beyond this many are a sign of something else gone wrong.
constexpr int kMostCopies = 1000;

std::unexpected<WriteError> cannot_write(const fs::path& file, int number) {
    return std::unexpected(WriteError{"cannot write " + file.string() + ": " + std::strerror(number)});
}

// Renames `from` to `to` unless `to` exists. Filesystems without RENAME_NOREPLACE take a hard link instead.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) return errno;
    return 0;
}

std::expected<fs::path, WriteError> link_target(const fs::path& path) {
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
        if (links == kMostLinks) return cannot_write(path, ELOOP);
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) return std::unexpected(WriteError{"cannot write " + path.string() + ": " + ec.message()});
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

}  // namespace

std::expected<void, WriteError> write_atomically(const fs::path& path, const std::string& text) {
    const auto target = link_target(path);
    if (!target) return std::unexpected(target.error());
    const fs::path& file = *target;
    struct stat replaced {};
    const bool replacing = ::stat(file.c_str(), &replaced) == 0;
    // A FIFO, a device or a folder is not replaced by a file (the stores keep such a thing aside first).
    if (replacing && !S_ISREG(replaced.st_mode))
        return std::unexpected(WriteError{"cannot write " + file.string() + ": not a regular file"});
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        return std::unexpected(
            WriteError{"cannot create " + file.parent_path().string() + ": " + ec.message()});
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(WriteError{"cannot create a file in " + file.parent_path().string() + ": " +
                                          std::strerror(errno)});
    }
    const auto failed = [&](int number) {
        ::unlink(temporary.c_str());
        return cannot_write(file, number);
    };
    const auto failed_open = [&](int number) {
        ::close(fd);
        return failed(number);
    };
    if (replacing && ::fchmod(fd, replaced.st_mode & 07777) != 0) return failed_open(errno);
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed_open(errno);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return failed_open(errno);
    if (::close(fd) != 0) return failed(errno);
    if (std::rename(temporary.c_str(), file.c_str()) != 0) return failed(errno);
    return {};
}

std::expected<std::optional<fs::path>, WriteError> keep_aside(const fs::path& path) {
    const auto target = link_target(path);
    if (!target) return std::unexpected(target.error());
    // A link to a regular file keeps its target aside in the target's folder; anything else (a FIFO, a
    // folder, a link to a device) is moved aside where it is, and what it names is left alone.
    std::error_code ec;
    const fs::path& file = fs::is_regular_file(*target, ec) ? *target : path;
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        const fs::path kept = file.string() + (copy == 1 ? ".bak" : ".bak." + std::to_string(copy));
        const int number = rename_without_replacing(file, kept);
        if (number == 0) return kept;
        // Nothing there, or a file where one of its folders belongs: nothing to keep.
        if (number == ENOENT || number == ENOTDIR) return std::nullopt;
        if (number != EEXIST) {
            return std::unexpected(WriteError{"cannot keep " + file.string() + " as " + kept.string() + ": " +
                                              std::strerror(number)});
        }
    }
    return std::unexpected(WriteError{"cannot keep " + file.string() + ": " + std::to_string(kMostCopies) +
                                      " copies are kept beside it already"});
}

}  // namespace userfiles
