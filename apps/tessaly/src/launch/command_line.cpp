#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <sstream>

#include "config.hpp"

namespace tessaly {

namespace {

constexpr int kUsageStatus = 2;

}  // namespace

std::expected<Action, Finish> read_command_line(int argc, const char* const* argv) {
    CLI::App app{std::string(kProductName) + " " + kVersion + ", a Bluetooth Low Energy inspector.",
                 "tessaly"};
    // Arguments it does not know were always ignored; they still are.
    app.allow_extras();
    bool version = false;
    bool install = false;
    bool remove = false;
    app.add_flag("--version", version, "Print the version and exit");
    app.add_flag("--install-desktop-entry", install,
                 "Add this release folder's Tessaly to the application menu (under ~/.local/share)");
    app.add_flag("--remove-desktop-entry", remove, "Take that menu entry and its icons away again");
    app.footer(
        "Without options, Tessaly opens its window on the system's Bluetooth adapter (BlueZ).\n"
        "A release folder updates itself; a copy installed by a package manager is updated by it.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = app.exit(error, out, err);
        return std::unexpected(Finish{status == 0 ? 0 : kUsageStatus, out.str(), err.str()});
    }
    if (version) return std::unexpected(Finish{0, std::string("tessaly ") + kVersion + "\n", ""});
    if (install && remove) {
        return std::unexpected(
            Finish{kUsageStatus, "",
                   "tessaly: --install-desktop-entry and --remove-desktop-entry cannot be used together\n"});
    }
    if (install) return Action::install_desktop_entry;
    if (remove) return Action::remove_desktop_entry;
    return Action::run;
}

}  // namespace tessaly
