#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace updater {

// A download written to a file as it arrives and then mapped, so the archive is verified and unpacked from
// the same bytes without ever being held in memory whole.
class SavedDownload {
  public:
    // A new file; an existing one is never reused.
    static std::expected<SavedDownload, std::string> create(const std::filesystem::path& path);
    SavedDownload(SavedDownload&& other) noexcept;
    SavedDownload& operator=(SavedDownload&&) = delete;
    ~SavedDownload();

    // Appends a chunk; the error (a full disk, say) is one line for the user.
    std::expected<void, std::string> write(std::span<const char> chunk);
    // The whole file, mapped read-only; valid while this object lives.
    std::expected<std::span<const unsigned char>, std::string> map();

  private:
    explicit SavedDownload(int fd) : fd_(fd) {}

    int fd_ = -1;
    void* mapping_ = nullptr;
    size_t size_ = 0;
};

}  // namespace updater
