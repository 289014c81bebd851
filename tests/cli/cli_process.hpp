// Runs the tessaly-cli executable as a user or a script would: its arguments, its standard output and
// error (kept in files, so a long stream never blocks it) and its exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CliProcess {
  public:
    explicit CliProcess(const std::vector<std::string>& args) {
        char dir_template[] = "/tmp/tessaly-cli-test-XXXXXX";
        dir_ = mkdtemp(dir_template);
        pid_ = fork();
        if (pid_ == 0) {
            redirect(dir_ / "out", STDOUT_FILENO);
            redirect(dir_ / "err", STDERR_FILENO);
            std::vector<char*> argv;
            static std::string program = TESSALY_CLI;
            argv.push_back(program.data());
            std::vector<std::string> copies(args);
            for (auto& arg : copies) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~CliProcess() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int number) { kill(pid_, number); }

    // What it has written to standard output so far.
    std::string out_so_far() const { return read_file(dir_ / "out"); }

    // Waits for it to end.
    Outcome finish() {
        int wait_status = 0;
        waitpid(pid_, &wait_status, 0);
        finished_ = true;
        const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        return {status, read_file(dir_ / "out"), read_file(dir_ / "err")};
    }

  private:
    static void redirect(const std::filesystem::path& file, int fd) {
        const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(opened, fd);
        close(opened);
    }
    static std::string read_file(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool finished_ = false;
};

inline Outcome run_cli(const std::vector<std::string>& args) {
    return CliProcess(args).finish();
}

// One run of the executable: its arguments, and the exit status and outputs it must end with.
struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Runs every case, its arguments passed through `arguments` first, and names its command line on failure.
inline void expect_cases(
    const std::vector<CliCase>& cases,
    const std::function<std::vector<std::string>(const std::vector<std::string>&)>& arguments =
        [](const std::vector<std::string>& args) { return args; }) {
    for (const auto& test : cases) {
        std::string line;
        for (const auto& arg : test.args) line += arg + " ";
        SCOPED_TRACE(line);
        const auto outcome = run_cli(arguments(test.args));
        EXPECT_EQ(outcome.status, test.status);
        EXPECT_EQ(outcome.out, test.out);
        EXPECT_EQ(outcome.err, test.err);
    }
}

// The lines of a text, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace cli_test
