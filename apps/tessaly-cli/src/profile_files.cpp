/*
 * Reserves the profile's file name first and fills it later. create() opens a new file, write()
 * puts the JSON in and closes it, and fd_ tells how far that got: while it is not -1, the
 * destructor closes and removes the file.
 */
#include "profile_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tessaly_cli {

namespace {

gattlink::Error save_failure(const std::filesystem::path& path, int number) {
    return {gattlink::ErrorKind::other,
            "Failed to save device profile: " + path.string() + ": " + std::strerror(number)};
}

}  // namespace

gattlink::Result<ProfileFile> ProfileFile::create(std::filesystem::path path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(save_failure(path, errno));
    return ProfileFile(std::move(path), fd);
}

ProfileFile::ProfileFile(ProfileFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

ProfileFile::~ProfileFile() {
    if (fd_ >= 0) discard();
}

void ProfileFile::discard() {
    ::close(std::exchange(fd_, -1));
    ::unlink(path_.c_str());
}

gattlink::Result<void> ProfileFile::write(const gattlink::DeviceProfile& profile) {
    const std::string text = gattlink::device_profile_json(profile);
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since the close and unlink in discard() may change errno.
            const int number = errno;
            discard();
            return std::unexpected(save_failure(path_, number));
        }
        written += static_cast<std::size_t>(n);
    }
    // A delayed write error may show up only at close, so its result counts. fd_ is given up
    // beforehand, which keeps the destructor from closing it again or removing a finished file.
    if (::close(std::exchange(fd_, -1)) != 0) {
        const int number = errno;
        ::unlink(path_.c_str());
        return std::unexpected(save_failure(path_, number));
    }
    return {};
}

}  // namespace tessaly_cli
