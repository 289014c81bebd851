#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace process {

// Starts a program with arguments (argv[0] included), not waiting for it.
using Launcher = std::function<std::expected<void, std::string>(const std::filesystem::path& program,
                                                                const std::vector<std::string>& argv)>;

// Starts the program with the inherited environment through posix_spawn.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& argv);

// The process component: relaunches the installed application. The executable's path and the arguments are
// taken when the component is made, before an update can move the running copy away: the new process is the
// program now at that path, the freshly installed version.
class Restarter {
  public:
    Restarter(std::filesystem::path executable, std::vector<std::string> argv,
              Launcher launcher = spawn_detached, std::function<void(int)> exit = nullptr);

    // The running process as it was started (/proc/self/exe and /proc/self/cmdline).
    static Restarter for_current_process();

    // Starts the new process with the same arguments, then ends this one with status 0. A failure to start is
    // not reported: the process exits all the same.
    void restart() const;

    const std::filesystem::path& executable() const { return executable_; }
    const std::vector<std::string>& argv() const { return argv_; }

  private:
    std::filesystem::path executable_;
    std::vector<std::string> argv_;
    Launcher launcher_;
    std::function<void(int)> exit_;
};

}  // namespace process
