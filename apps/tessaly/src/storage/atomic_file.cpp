#include "atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessaly {

namespace {

std::string errno_text(int error) {
    return std::strerror(error);
}

}  // namespace

std::optional<std::string> write_atomically(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return "cannot create a file in " + file.parent_path().string() + ": " + errno_text(errno);
    const auto failed = [&](int error) {
        unlink(temporary.c_str());
        return "cannot write " + file.string() + ": " + errno_text(error);
    };
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return failed(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        return failed(error);
    }
    if (close(fd) != 0) return failed(errno);
    if (std::rename(temporary.c_str(), file.c_str()) != 0) return failed(errno);
    return std::nullopt;
}

}  // namespace tessaly
