/*
 * Runs a Python script as a child process that plays a Bluetooth peripheral, and talks to it over
 * two pipes, one JSON object to a line. The constructor passes the description as an argument and
 * waits for a first line with the address. After that every request is written and its answer read
 * before the next, so one object must not be asked from two threads at once. The destructor asks
 * the child to quit, then reaps it.
 */
#include "rig_peripheral.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace realbluez {
namespace {

// A hang guard only: bluetoothd answers a registration or a request within a second or two.
constexpr std::chrono::seconds kAnswerGuard{60};

}  // namespace

std::string peripheral_script() {
    return TESSALY_RIG_PERIPHERAL;
}

RigPeripheral::RigPeripheral(const nlohmann::json& description) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other programs the test starts. dup2 clears it on the
    // copies that become the child's standard input and output.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string text = description.dump();
    const std::string script = peripheral_script();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execl("/usr/bin/python3", "python3", script.c_str(), text.c_str(), nullptr);
        _exit(127);
    }
    // Without closing the child's ends here, the parent would hold the output pipe open itself and
    // never see it end when the child does.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    auto ready = next_answer();
    if (!ready.contains("ready")) throw std::runtime_error("peripheral did not start: " + ready.dump());
    address_ = ready["ready"]["address"].get<std::string>();
}

RigPeripheral::~RigPeripheral() {
    const std::string quit = "{\"op\":\"quit\"}\n";
    [[maybe_unused]] auto written = write(to_, quit.data(), quit.size());
    close(to_);
    int status = 0;
    // It unregisters as it ends; one that does not end soon is ended.
    for (int i = 0; i < 1000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    close(from_);
}

nlohmann::json RigPeripheral::ask(const nlohmann::json& request) {
    const std::string line = request.dump() + "\n";
    // A pipe may take less than the whole line at once, so the rest is sent in further rounds.
    for (std::size_t sent = 0; sent < line.size();) {
        const auto n = write(to_, line.data() + sent, line.size() - sent);
        if (n <= 0) throw std::runtime_error("peripheral went away");
        sent += static_cast<std::size_t>(n);
    }
    auto answer = next_answer();
    if (!answer.contains("ok")) throw std::runtime_error(request.dump() + ": " + answer.dump());
    return answer["ok"];
}

nlohmann::json RigPeripheral::next_answer() {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerGuard;
    while (pending_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{from_, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("peripheral did not answer");
        char buffer[4096];
        const auto n = read(from_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("peripheral ended");
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = pending_.find('\n');
    auto answer = nlohmann::json::parse(pending_.substr(0, end));
    // A read can bring more than one line; what follows the first stays for the next call.
    pending_.erase(0, end + 1);
    return answer;
}

}  // namespace realbluez
