// The shipped tessaly's command line: --help, --version and the desktop entry of a release folder.
// Anything else it is given is ignored, as it always was: the window opens.
#pragma once

#include <expected>
#include <string>

namespace tessaly {

enum class Action { run, install_desktop_entry, remove_desktop_entry };

// A command line answered without running anything: what to print and the exit status.
struct Finish {
    int status = 0;
    std::string out;
    std::string err;
};

// Reads argv (the program name first). Help, the version and refused combinations end as a Finish.
std::expected<Action, Finish> read_command_line(int argc, const char* const* argv);

}  // namespace tessaly
