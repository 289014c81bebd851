#include "profile_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly_cli {

gattlink::Result<void> write_profile_file(const std::filesystem::path& path,
                                          const gattlink::DeviceProfile& profile) {
    const auto failed = [&](int number) -> gattlink::Result<void> {
        return std::unexpected(gattlink::Error{
            gattlink::ErrorKind::other,
            "Failed to save device profile: " + path.string() + ": " + std::strerror(number)});
    };
    // O_EXCL: a file that exists (or a link planted in its place) is never written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return failed(errno);
    const std::string text = gattlink::device_profile_json(profile);
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int number = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return failed(number);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(path.c_str());
        return failed(number);
    }
    return {};
}

}  // namespace tessaly_cli
