/*
 * Installs and removes one menu entry with its hicolor icons under a data folder the caller picks.
 * Installing goes from checks to writes: the entry text is built and the shipped icons are looked
 * up first, then every file goes in through the same write-and-rename helper. Removal works out
 * its paths from the same icon table and path helpers, so it needs no record of what an install
 * wrote. No state is kept between calls, and errors travel back as text that names the path
 * concerned.
 */
#include "desktop_entry.hpp"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tessaly {

namespace fs = std::filesystem;

namespace {

struct Icon {
    const char* shipped;  // in the release folder's icons/
    const char* size;     // the hicolor folder
};
// 128x128@2x holds 256 by 256 pixels.
constexpr std::array<Icon, 3> kIcons{
    {{"32x32.png", "32x32"}, {"128x128.png", "128x128"}, {"128x128@2x.png", "256x256"}}};

fs::path entry_path(const fs::path& data_dir) {
    return data_dir / "applications" / (std::string(kDesktopId) + ".desktop");
}

fs::path icon_path(const fs::path& data_dir, const Icon& icon) {
    return data_dir / "icons" / "hicolor" / icon.size / "apps" / (std::string(kDesktopId) + ".png");
}

// The Desktop Entry rules: an argument holding a reserved character is written in double quotes, inside
// which ", `, $ and \ take a backslash; % is doubled for the field codes; then the value as a whole is a
// string, in which every backslash is doubled again.
std::string exec_value(std::string_view path) {
    // The first pass only decides on quoting. A percent sign is not in this set, so a path whose
    // only oddity is % stays unquoted and is handled by the second pass.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    if (path.find_first_of(kReserved) == std::string_view::npos) {
        argument = path;
    } else {
        // For the path /a b$c this pass gives "/a b\$c" with the quotes, and the second pass then
        // doubles the backslash: "/a b\\$c". A reader undoes the two layers in the opposite order,
        // so the passes cannot be swapped.
        argument = "\"";
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    std::string value;
    for (char c : argument) {
        if (c == '%') value += '%';
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// For keys that hold a plain string and not a command line: quotes and % mean nothing there, so
// /a%b stays as it is here while exec_value turns it into /a%%b.
std::string string_value(std::string_view text) {
    std::string value;
    for (char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// Desktop entries are UTF-8 text: well-formed sequences only, no overlong forms, surrogates or values past
// U+10FFFF.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
        } else {
            // Lands here for a continuation byte without a lead (0x80 to 0xbf), for 0xc0 and 0xc1,
            // which could only start overlong forms, and for 0xf5 upwards, which would pass
            // U+10FFFF.
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop below could read
        // past it.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: e2 82 ac starts as 0x2, becomes 0x82 and ends
            // as 0x20ac.
            code = (code << 6) | (next & 0x3f);
        }
        // Indexed by sequence length; the first two slots only pad. The bytes e0 80 80 decode to
        // 0, below the 0x800 a three-byte form must reach, so they are refused as overlong.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

std::string failure(std::string_view what, const fs::path& path, std::error_code ec) {
    return std::string(what) + " " + path.string() + ": " + ec.message();
}

// Writes beside `target` and renames over it, so a reader never sees half a file.
std::expected<void, std::string> replace_file(const fs::path& target, const auto& write) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(failure("Cannot create", target.parent_path(), ec));
    // In the same folder as the target, so the rename stays within one file system and can replace
    // the old file in one step.
    const fs::path part = target.string() + ".part";
    // When the writer fails, its own error is returned and an earlier target stays untouched.
    if (auto written = write(part); !written) {
        fs::remove(part, ec);
        return written;
    }
    fs::rename(part, target, ec);
    if (ec) {
        // A second code, so that the clean-up does not overwrite the rename's reason, which the
        // message below still needs.
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(failure("Cannot write", target, ec));
    }
    return {};
}

}  // namespace

std::expected<fs::path, std::string> user_data_dir(const char* xdg_data_home, const char* home) {
    // The base directory rule: a relative XDG_DATA_HOME is invalid and ignored.
    if (xdg_data_home && fs::path(xdg_data_home).is_absolute()) return fs::path(xdg_data_home);
    // An empty variable is not an absolute path either, so it is passed over just like an unset
    // one.
    if (home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share";
    return std::unexpected(std::string("Neither XDG_DATA_HOME nor HOME names a folder"));
}

std::expected<std::string, std::string> desktop_entry_text(const fs::path& executable) {
    const std::string path = executable.string();
    if (!is_utf8(path)) {
        return std::unexpected("A desktop entry cannot name " + path + ": the path is not UTF-8");
    }
    // A newline in the path would end its line and let the rest be read as further keys. The
    // unsigned type matters: as negative chars, the bytes of non-ASCII letters would compare below
    // 0x20 and be refused.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) {
            return std::unexpected("A desktop entry cannot name " + path +
                                   ": the path holds a control character");
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tessaly\n"
           "GenericName=Bluetooth LE Inspector\n"
           "Comment=Bluetooth Low Energy inspector\n"
           "TryExec=" +
           string_value(path) +
           "\n"
           "Exec=" +
           exec_value(path) +
           "\n"
           "Icon=" +
           kDesktopId +
           "\n"
           "Categories=Development;\n"
           "Keywords=Bluetooth;BLE;GATT;\n"
           "Terminal=false\n";
}

std::expected<std::vector<fs::path>, std::string> install_desktop_entry(const fs::path& folder,
                                                                        const fs::path& executable,
                                                                        const fs::path& data_dir) {
    // Built before any file is touched, so a path that cannot be written into an entry changes
    // nothing on disk.
    auto text = desktop_entry_text(executable);
    if (!text) return std::unexpected(text.error());
    // Every icon is there before anything is written: a folder without them leaves no half entry behind.
    for (const Icon& icon : kIcons) {
        const fs::path source = folder / "icons" / icon.shipped;
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) {
            return std::unexpected("The release folder has no icon " + source.string());
        }
    }
    std::vector<fs::path> written;
    for (const Icon& icon : kIcons) {
        const fs::path source = folder / "icons" / icon.shipped;
        const fs::path target = icon_path(data_dir, icon);
        auto copied = replace_file(target, [&](const fs::path& part) -> std::expected<void, std::string> {
            std::error_code ec;
            // Overwriting is allowed because an interrupted run may have left its .part file
            // behind.
            fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(failure("Cannot copy", source, ec));
            return {};
        });
        if (!copied) return std::unexpected(copied.error());
        written.push_back(target);
    }
    // The entry last: a menu never shows it before its icons are there.
    const fs::path entry = entry_path(data_dir);
    auto saved = replace_file(entry, [&](const fs::path& part) -> std::expected<void, std::string> {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << *text;
        // Closing flushes the buffer, and a failure to open, write or flush leaves the stream in a
        // failed state, so the single check after it covers all three.
        out.close();
        if (!out) return std::unexpected("Cannot write " + part.string());
        return {};
    });
    if (!saved) return std::unexpected(saved.error());
    written.push_back(entry);
    return written;
}

std::expected<std::vector<fs::path>, std::string> remove_desktop_entry(const fs::path& data_dir) {
    // The entry goes first, the reverse of installing, so a menu does not show it with its icons
    // already gone.
    std::vector<fs::path> targets{entry_path(data_dir)};
    for (const Icon& icon : kIcons) targets.push_back(icon_path(data_dir, icon));
    std::vector<fs::path> removed;
    for (const fs::path& target : targets) {
        std::error_code ec;
        // A file that is not there gives false with no error: it is left out of the answer and the
        // loop goes on. A real error ends the loop, and later targets stay in place.
        if (fs::remove(target, ec)) removed.push_back(target);
        if (ec) return std::unexpected(failure("Cannot remove", target, ec));
    }
    return removed;
}

}  // namespace tessaly
