/*
 * Keeps a download in a private file and offers it as read-only memory once it is complete. The
 * expected order is create, write for each chunk, then map. The object owns both the descriptor
 * and the mapping, and moving it hands over both.
 */
#include "saved_download.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace updater {

namespace {

// Takes the errno value as an argument, so callers read it right after the failing call.
std::string save_failed(int code) {
    return "Failed to save the update: " + std::generic_category().message(code);
}

}  // namespace

std::expected<SavedDownload, std::string> SavedDownload::create(const std::filesystem::path& path) {
    // O_EXCL makes an existing path an error, and mode 0600 keeps other users out. Read access is
    // needed besides write, as the same descriptor is mapped later.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(save_failed(errno));
    return SavedDownload(fd);
}

// Leaves the source with no descriptor and no mapping, so its destructor releases nothing a second
// time.
SavedDownload::SavedDownload(SavedDownload&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SavedDownload::~SavedDownload() {
    if (mapping_) munmap(mapping_, size_);
    if (fd_ >= 0) close(fd_);
}

std::expected<void, std::string> SavedDownload::write(std::span<const char> chunk) {
    while (!chunk.empty()) {
        ssize_t n = ::write(fd_, chunk.data(), chunk.size());
        // A signal that interrupts the call before any byte is written is no failure, so the same
        // chunk is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(save_failed(errno));
        // The system may take only part of a chunk; the loop goes on with the rest.
        chunk = chunk.subspan(static_cast<size_t>(n));
    }
    return {};
}

std::expected<std::span<const unsigned char>, std::string> SavedDownload::map() {
    // The first successful mapping fixes the size, and later calls return the same range. Chunks
    // written afterwards would not be in it, so mapping comes after the last write.
    if (!mapping_) {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return std::unexpected(save_failed(errno));
        // mmap refuses a length of zero, so an empty file is given as an empty range.
        if (st.st_size == 0) return std::span<const unsigned char>();
        void* mapped = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (mapped == MAP_FAILED) return std::unexpected(save_failed(errno));
        mapping_ = mapped;
        size_ = static_cast<size_t>(st.st_size);
    }
    return std::span<const unsigned char>(static_cast<const unsigned char*>(mapping_), size_);
}

}  // namespace updater
