#include "updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>

namespace updater {

namespace {

namespace fs = std::filesystem;

// Readers and disk writers share the type `archive*` but have different free functions, so each
// gets its own deleter and pointer type.
struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ReadDeleter>;
using DiskPtr = std::unique_ptr<archive, WriteDeleter>;

// libarchive words the step ("Write failed") and keeps the system's reason apart.
std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    std::string error = text ? text : "unknown error";
    if (int code = archive_errno(a); code > 0) error += ": " + std::generic_category().message(code);
    return error;
}

// Splits a relative archive path into its components, without "." and empty ones. Nothing when the path is
// absolute or climbs with "..".
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (path.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // With `<=`, an empty path or one ending in a slash gives one last empty part, which is
    // dropped below. "app//./bin/" yields "app" and "bin".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        // Whole components are compared, so a file named "..data" is still accepted.
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// The path below the release's top-level folder, or nothing for unsafe paths; empty for the top folder
// itself.
std::optional<fs::path> strip_first(std::string_view path) {
    auto parts = safe_components(path);
    if (!parts) return std::nullopt;
    fs::path rest;
    for (size_t i = 1; i < parts->size(); ++i) rest /= (*parts)[i];
    return rest;
}

class Digest {
  public:
    Digest() { crypto_generichash_init(&state_, nullptr, 0, 32); }
    void add(const void* data, size_t size) {
        crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
    }
    std::array<unsigned char, 32> finish() {
        std::array<unsigned char, 32> out{};
        crypto_generichash_final(&state_, out.data(), out.size());
        return out;
    }

  private:
    crypto_generichash_state state_{};
};

// Copies one entry's data to disk. Anything but a clean write fails: on a full disk libarchive answers a
// short write with a mere warning and later pads the file to its size with zeros.
std::expected<void, std::string> copy_data(archive* reader, archive* disk, archive_entry* entry,
                                           const std::string& name, UnpackedEntry& record) {
    Digest digest;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int rc = archive_read_data_block(reader, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK)
            return std::unexpected("The release archive is damaged at " + name + ": " + error_of(reader));
        // Holes come as blocks with gaps between them; releases have no use for sparse files.
        if (offset < 0 || static_cast<uint64_t>(offset) != record.size) {
            return std::unexpected("The release archive holds a sparse file: " + name);
        }
        if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK) {
            return std::unexpected("Failed to unpack " + name + ": " + error_of(disk));
        }
        digest.add(block, size);
        record.size += size;
    }
    if (archive_entry_size(entry) != static_cast<la_int64_t>(record.size)) {
        return std::unexpected("The release archive holds a sparse file: " + name);
    }
    record.digest = digest.finish();
    return {};
}

// Checks one entry and points it into the destination; nothing when the entry is skipped.
std::expected<std::optional<UnpackedEntry>, std::string> place_entry(archive_entry* entry,
                                                                     const fs::path& destination) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const std::string unsafe = "The release archive has an unsafe path: " + name;
    auto rest = strip_first(name);
    if (!rest) return std::unexpected(unsafe);
    if (rest->empty()) return std::nullopt;

    // A tar hard link carries no file type of its own.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        auto target = strip_first(hardlink);
        if (!target || target->empty()) return std::unexpected(unsafe);
        if (archive_entry_size(entry) > 0) {
            return std::unexpected("The release archive holds a hard link with data: " + name);
        }
        archive_entry_set_hardlink(entry, (destination / *target).c_str());
        archive_entry_set_pathname(entry, (destination / *rest).c_str());
        UnpackedEntry record;
        record.kind = UnpackedEntry::Kind::hard_link;
        record.path = *rest;
        record.link_target = *target;
        return record;
    }
    const auto type = archive_entry_filetype(entry);
    // The release format has no use for symbolic links, and a chain of them can lead anywhere.
    if (type == AE_IFLNK) return std::unexpected("The release archive holds a symbolic link: " + name);
    if (type != AE_IFREG && type != AE_IFDIR) {
        return std::unexpected("The release archive holds a special file: " + name);
    }
    archive_entry_set_pathname(entry, (destination / *rest).c_str());
    UnpackedEntry record;
    record.kind = type == AE_IFDIR ? UnpackedEntry::Kind::folder : UnpackedEntry::Kind::file;
    record.path = *rest;
    return record;
}

// Reads a file back without following links; its size and digest, or nothing when it is not a regular file
// that can be read.
std::optional<std::pair<uint64_t, std::array<unsigned char, 32>>> read_back(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    Digest digest;
    uint64_t size = 0;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<char> buffer(1 << 16);
    while (ok) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n > 0) {
            digest.add(buffer.data(), static_cast<size_t>(n));
            size += static_cast<uint64_t>(n);
        }
    }
    close(fd);
    if (!ok) return std::nullopt;
    return std::pair{size, digest.finish()};
}

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::expected<UnpackedRelease, std::string> extract_release(std::span<const unsigned char> data,
                                                            const fs::path& destination) {
    if (sodium_init() < 0) return std::unexpected("The checksum library could not start");
    ArchivePtr reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
        return std::unexpected("The release archive cannot be read: " + error_of(reader.get()));
    }
    // Entry names are checked above before they are rewritten into the (absolute) destination, which is why
    // the absolute-path refusal is done there rather than by libarchive.
    DiskPtr disk(archive_write_disk_new());
    archive_write_disk_set_options(
        disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    UnpackedRelease release;
    std::set<fs::path> seen;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            return std::unexpected("The release archive cannot be read: " + error_of(reader.get()));
        }
        const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        auto placed = place_entry(entry, destination);
        if (!placed) return std::unexpected(placed.error());
        if (!*placed) continue;
        UnpackedEntry& record = **placed;
        if (!seen.insert(record.path).second) {
            return std::unexpected("The release archive holds " + name + " twice");
        }
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK) {
            return std::unexpected("Failed to unpack " + name + ": " + error_of(disk.get()));
        }
        if (record.kind == UnpackedEntry::Kind::file) {
            if (auto copied = copy_data(reader.get(), disk.get(), entry, name, record); !copied)
                return std::unexpected(copied.error());
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK) {
            return std::unexpected("Failed to unpack " + name + ": " + error_of(disk.get()));
        }
        release.entries.push_back(std::move(record));
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK) {
        return std::unexpected("Failed to unpack the release: " + error_of(disk.get()));
    }
    if (release.entries.empty()) return std::unexpected("The release archive is empty");
    return release;
}

std::expected<void, std::string> check_unpacked(const UnpackedRelease& release, const fs::path& destination) {
    for (const auto& entry : release.entries) {
        const fs::path path = destination / entry.path;
        const std::string damaged = "The unpacked release differs from the archive at " + entry.path.string();
        switch (entry.kind) {
            case UnpackedEntry::Kind::folder: {
                std::error_code ec;
                if (!fs::is_directory(fs::symlink_status(path, ec))) return std::unexpected(damaged);
                break;
            }
            case UnpackedEntry::Kind::file: {
                auto back = read_back(path);
                if (!back || back->first != entry.size || back->second != entry.digest)
                    return std::unexpected(damaged);
                break;
            }
            case UnpackedEntry::Kind::hard_link:
                if (!same_file(path, destination / entry.link_target)) return std::unexpected(damaged);
                break;
        }
    }
    return {};
}

}  // namespace updater
