/*
 * Turns the name suggested for a download into a new, empty file in the given folder. The
 * suggestion is cut down to a bare file name, then tried as it stands and with rising numbers
 * until an attempt creates a file. That file holds the name until the download replaces it.
 */
#include "host/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace host {

namespace {

constexpr unsigned kMaxAttempts = 10000;

}  // namespace

std::string download_file_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of('/');
    std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::string numbered_file_name(std::string_view name, unsigned attempt) {
    if (attempt == 0) return std::string(name);
    // The number goes before the last extension: attempt 2 of "a.tar.gz" gives "a.tar (2).gz". A
    // leading dot starts no extension, so ".profile" becomes ".profile (1)".
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > 0;
    const auto stem = has_extension ? name.substr(0, dot) : name;
    const auto extension = has_extension ? name.substr(dot) : std::string_view();
    return std::string(stem) + " (" + std::to_string(attempt) + ")" + std::string(extension);
}

std::expected<std::filesystem::path, std::string> reserve_download_path(const std::filesystem::path& folder,
                                                                        std::string_view suggested) {
    std::error_code error;
    // A failure here is not tested: it shows up as the error of the first open.
    std::filesystem::create_directories(folder, error);
    const std::string name = download_file_name(suggested);
    for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const auto path = folder / numbered_file_name(name, attempt);
        // O_EXCL makes check and creation one step, so two downloads racing for a name cannot both
        // get it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::unexpected("Cannot save " + path.string() + ": " + std::strerror(errno));
    }
    return std::unexpected("Cannot save " + name + ": every numbered name is taken");
}

}  // namespace host
