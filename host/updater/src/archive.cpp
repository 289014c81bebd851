/*
 * Unpacks a gzip-compressed tar held in memory, using one libarchive handle to read entries and
 * another to write them to disk. extract_release walks the entries in archive order and passes
 * each through place_entry, which checks its name and link target and rewrites its path to lie
 * under the destination. Only then do the header, the data and the finishing call reach the disk
 * writer. The first failure ends the walk and leaves the entries already written where they are.
 */
#include "updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <vector>

namespace updater {

namespace {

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

// libarchive returns null when no error text is recorded, and a std::string must not be built from
// null.
std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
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
std::optional<std::filesystem::path> strip_first(std::string_view path) {
    auto parts = safe_components(path);
    if (!parts) return std::nullopt;
    std::filesystem::path rest;
    // Starting at 1 drops the top-level folder: "app-1.2/bin/tool" becomes "bin/tool", while
    // "app-1.2/" leaves an empty path.
    for (size_t i = 1; i < parts->size(); ++i) rest /= (*parts)[i];
    return rest;
}

// A symbolic link may point only at something inside the application folder, by a relative path.
bool link_stays_inside(const std::filesystem::path& entry, std::string_view target) {
    if (target.empty() || target.starts_with('/')) return false;
    // Counts the folders between the application folder and the link. For the entry "bin/tool" the
    // depth starts at 1: the target "../lib/x" moves it to 0, 1 and 2 and is accepted, while
    // "../../x" reaches -1 and is refused. `entry` must not be empty; place_entry skips such
    // entries earlier.
    long depth = static_cast<long>(std::distance(entry.begin(), entry.end())) - 1;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        auto part = target.substr(start, end - start);
        if (part == "..") {
            // Tested at each step and not only at the end, so a target that climbs out and then
            // descends again is refused too.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// Copies the data of the current entry block by block. Each block carries its offset in the file,
// so gaps in a sparse file stay gaps. Codes below ARCHIVE_WARN are failures; a mere warning does
// not stop the copy.
std::expected<void, std::string> copy_data(archive* reader, archive* disk, const std::string& name) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int rc = archive_read_data_block(reader, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) return {};
        if (rc < ARCHIVE_WARN)
            return std::unexpected("The release archive is damaged at " + name + ": " + error_of(reader));
        if (archive_write_data_block(disk, block, size, offset) < ARCHIVE_WARN) {
            return std::unexpected("Failed to unpack " + name + ": " + error_of(disk));
        }
    }
}

// Checks one entry and points it into the destination; false when the entry is skipped.
std::expected<bool, std::string> place_entry(archive_entry* entry, const std::filesystem::path& destination) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const std::string unsafe = "The release archive has an unsafe path: " + name;
    auto rest = strip_first(name);
    if (!rest) return std::unexpected(unsafe);
    if (rest->empty()) return false;

    // A tar hard link carries no file type of its own.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        // A hard link names another entry of the same archive, so its target loses the top-level
        // folder as well and is placed under the destination. Otherwise libarchive would look for
        // it relative to the working directory.
        auto target = strip_first(hardlink);
        if (!target || target->empty()) return std::unexpected(unsafe);
        archive_entry_set_hardlink(entry, (destination / *target).c_str());
        archive_entry_set_pathname(entry, (destination / *rest).c_str());
        return true;
    }
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
        return std::unexpected("The release archive holds a special file: " + name);
    }
    if (type == AE_IFLNK) {
        // The target text is only checked, not rewritten: it is relative to the link's own folder
        // and stays valid after the top-level folder is dropped.
        const char* target = archive_entry_symlink(entry);
        if (!target || !link_stays_inside(*rest, target)) {
            return std::unexpected("The release archive has a link leading outside the application: " + name);
        }
    }
    archive_entry_set_pathname(entry, (destination / *rest).c_str());
    return true;
}

}  // namespace

std::expected<void, std::string> extract_release(std::span<const unsigned char> data,
                                                 const std::filesystem::path& destination) {
    ArchivePtr reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
        return std::unexpected("The release archive cannot be read: " + error_of(reader.get()));
    }
    // Entry names are checked above before they are rewritten into the (absolute) destination, which is why
    // the absolute-path refusal is done there rather than by libarchive.
    DiskPtr disk(archive_write_disk_new());
    // ARCHIVE_EXTRACT_PERM is not set, so the modes of unpacked files obey the umask.
    archive_write_disk_set_options(
        disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    bool any = false;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            return std::unexpected("The release archive cannot be read: " + error_of(reader.get()));
        }
        // Copied before place_entry rewrites the entry's path, so that later error messages show
        // the name used in the archive.
        const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        auto placed = place_entry(entry, destination);
        if (!placed) return std::unexpected(placed.error());
        if (!*placed) continue;
        if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN) {
            return std::unexpected("Failed to unpack " + name + ": " + error_of(disk.get()));
        }
        // Folders and links have no data to copy.
        if (archive_entry_size(entry) > 0) {
            if (auto copied = copy_data(reader.get(), disk.get(), name); !copied) return copied;
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) {
            return std::unexpected("Failed to unpack " + name + ": " + error_of(disk.get()));
        }
        any = true;
    }
    // libarchive puts off some folder times and modes until the writer is closed, so errors can
    // still appear here.
    if (archive_write_close(disk.get()) < ARCHIVE_WARN) {
        return std::unexpected("Failed to unpack the release: " + error_of(disk.get()));
    }
    // Skipped entries do not set `any`, so an archive with nothing but its top-level folder counts
    // as empty.
    if (!any) return std::unexpected("The release archive is empty");
    return {};
}

}  // namespace updater
