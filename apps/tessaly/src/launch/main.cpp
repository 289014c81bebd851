// tessaly: the inspector on the system's Bluetooth adapter (BlueZ). Its few switches (--help) only print or
// touch the user's application menu; any other argument is ignored and the window opens.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "application.hpp"
#include "command_line.hpp"
#include "desktop_entry.hpp"
#include "gattlink/bluez.hpp"
#include "updater/install.hpp"

namespace {

// Works only from a release folder, since the icons are copied out of it. Written paths go to
// stdout, reasons to stderr, and the result is the process's exit status.
int install_menu_entry() {
    const std::filesystem::path folder = updater::executable_dir();
    if (!updater::is_release_folder(folder)) {
        std::fprintf(
            stderr,
            "tessaly: %s is not a Tessaly release folder; the package or installation that put Tessaly "
            "there provides its menu entry\n",
            folder.c_str());
        return 1;
    }
    const auto data_dir = tessaly::user_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!data_dir) {
        std::fprintf(stderr, "tessaly: %s\n", data_dir.error().c_str());
        return 1;
    }
    std::error_code ec;
    // The kernel's link names the running binary by its full path, however it was started; argv[0]
    // could be relative and would be useless in a menu entry.
    const auto written = tessaly::install_desktop_entry(
        folder, std::filesystem::read_symlink("/proc/self/exe", ec), *data_dir);
    if (!written) {
        std::fprintf(stderr, "tessaly: %s\n", written.error().c_str());
        return 1;
    }
    for (const auto& file : *written) std::printf("wrote %s\n", file.c_str());
    return 0;
}

// Unlike installing, this needs no release folder: the paths follow from the data folder alone, so
// any copy of the program can remove the entry.
int remove_menu_entry() {
    const auto data_dir = tessaly::user_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!data_dir) {
        std::fprintf(stderr, "tessaly: %s\n", data_dir.error().c_str());
        return 1;
    }
    const auto removed = tessaly::remove_desktop_entry(*data_dir);
    if (!removed) {
        std::fprintf(stderr, "tessaly: %s\n", removed.error().c_str());
        return 1;
    }
    // Finding nothing still counts as success, so removing twice ends with status 0 both times.
    if (removed->empty()) std::printf("no menu entry to remove\n");
    for (const auto& file : *removed) std::printf("removed %s\n", file.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto action = tessaly::read_command_line(argc, argv);
    // The error side is not always a failure: it carries any answer that ends the program, with
    // its own status and text for either stream.
    if (!action) {
        std::fputs(action.error().out.c_str(), stdout);
        std::fputs(action.error().err.c_str(), stderr);
        return action.error().status;
    }
    switch (*action) {
        case tessaly::Action::install_desktop_entry:
            return install_menu_entry();
        case tessaly::Action::remove_desktop_entry:
            return remove_menu_entry();
        case tessaly::Action::run:
            break;
    }
    tessaly::LaunchOptions launch;
    // Reached only for Action::run; the menu actions have returned by now, so they work without
    // creating any BlueZ object.
    launch.server = gattlink::bluez::make_bluez_server();
    tessaly::run_application(gattlink::bluez::make_bluez_central(), launch);
}
