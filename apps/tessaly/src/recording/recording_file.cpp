#include "recording_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly {

DescriptorFile::~DescriptorFile() {
    ::close(fd_);
}

std::expected<void, WriteFailure> DescriptorFile::append(std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(WriteFailure{written, std::strerror(errno)});
        // A write that takes nothing would repeat forever; a full disk is the usual cause.
        if (n == 0) return std::unexpected(WriteFailure{written, std::strerror(ENOSPC)});
        written += static_cast<std::size_t>(n);
    }
    return {};
}

void DescriptorFile::truncate(std::uint64_t size) {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0 && errno == EINTR) {
    }
}

std::expected<std::unique_ptr<RecordingFile>, std::string> open_recording_file(
    const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return std::unexpected("Cannot open " + path.string() + ": " + std::strerror(errno));
    return std::make_unique<DescriptorFile>(fd);
}

}  // namespace tessaly
