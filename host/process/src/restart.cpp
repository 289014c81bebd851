/*
 * Starts the running program again and then ends the current process. for_current_process reads
 * the executable path and argument list from /proc and stores them in a Restarter, so a later move
 * of the executable does not change the path that restart uses. restart hands the stored values to
 * the launcher first and calls the exit function last.
 */
#include "process/restart.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

extern char** environ;

namespace process {

namespace fs = std::filesystem;

std::expected<void, std::string> spawn_detached(const fs::path& program,
                                                const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn reads the arguments up to a null pointer. The other pointers borrow the strings
    // in `argv`, which must stay unchanged until the call returns.
    args.push_back(nullptr);
    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ); rc != 0) {
        return std::unexpected("Failed to start " + program.string());
    }
    return {};
}

namespace {

std::vector<std::string> read_cmdline() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Files under /proc report a size of zero, so the text is read until the stream ends instead
    // of by size.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < all.size()) {
        // Each argument ends with a NUL byte: "app\0-v\0" gives "app" and "-v". Two NULs in a row
        // keep an empty argument in its position.
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

// Static destructors would race the worker threads still running, so the process ends without them.
void exit_now(int status) {
    // _exit does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace

Restarter::Restarter(fs::path executable, std::vector<std::string> argv, Launcher launcher,
                     std::function<void(int)> exit)
    : executable_(std::move(executable)),
      argv_(std::move(argv)),
      launcher_(std::move(launcher)),
      exit_(exit ? std::move(exit) : exit_now) {}

Restarter Restarter::for_current_process() {
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    std::vector<std::string> argv = read_cmdline();
    // restart overwrites the first element, so the list must not be empty.
    if (argv.empty()) argv.push_back(executable.string());
    return Restarter(std::move(executable), std::move(argv));
}

void Restarter::restart() const {
    std::vector<std::string> argv = argv_;
    // The original first argument may be relative or a bare name, so the resolved path takes its
    // place.
    argv.front() = executable_.string();
    (void)launcher_(executable_, argv);
    exit_(0);
}

}  // namespace process
