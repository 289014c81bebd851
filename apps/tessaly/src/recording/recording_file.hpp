// Where a recording's bytes go: a file appended to, behind a small interface so that tests can fail
// a write part-way, as a full disk does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessaly {

// A write that stopped: how many of its bytes reached the file first, and why ("No space left on
// device").
struct WriteFailure {
    std::size_t written = 0;
    std::string reason;
};

class RecordingFile {
  public:
    virtual ~RecordingFile() = default;
    // Appends every byte of `bytes`, or stops at the first failure.
    virtual std::expected<void, WriteFailure> append(std::string_view bytes) = 0;
    // Cuts the file back to its first `size` bytes (never needs free space). Best effort.
    virtual void truncate(std::uint64_t size) = 0;
};

// Appends to an open file descriptor, which it owns and closes.
class DescriptorFile final : public RecordingFile {
  public:
    explicit DescriptorFile(int fd) : fd_(fd) {}
    ~DescriptorFile() override;
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    std::expected<void, WriteFailure> append(std::string_view bytes) override;
    void truncate(std::uint64_t size) override;

  private:
    int fd_;
};

// Opens the (already reserved, empty) file at `path` for appending.
using RecordingFileOpener = std::function<std::expected<std::unique_ptr<RecordingFile>, std::string>(
    const std::filesystem::path& path)>;

std::expected<std::unique_ptr<RecordingFile>, std::string> open_recording_file(
    const std::filesystem::path& path);

}  // namespace tessaly
