/*
 * Sets a server on hci1 against a central on hci0 and inspects the result from outside with
 * busctl, run as a child process. Construction clears what the two controllers know of each other
 * and then starts the scan; find waits for an advertiser and ends that scan once it has it.
 * Whether something is registered is read from bluetoothd's own properties, not from the server's
 * report of itself.
 */
#include "server_world.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "gattlink/bluez.hpp"
#include "support/eventually.hpp"

namespace server_contract {

BusctlOutcome run_busctl(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("no pipe for busctl");
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams share one pipe, so error text lands in the same string as the normal
        // output.
        dup2(pipe_fds[1], STDOUT_FILENO);
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv{const_cast<char*>("busctl")};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp("busctl", argv.data());
        // Reached only when execvp failed. _exit leaves the parent's exit handlers and copied
        // stream buffers alone, and 127 is the shell's code for a command that was not found.
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of the output and the loop
    // below would hang.
    close(pipe_fds[1]);
    std::string out;
    std::array<char, 4096> buffer{};
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would block
    // on writing while the parent waited for its exit.
    for (ssize_t got; (got = read(pipe_fds[0], buffer.data(), buffer.size())) > 0;)
        out.append(buffer.data(), got);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code is passed on as it is; death by signal 9 gives 128 + 9 = 137, so it never looks
    // like success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::move(out)};
}

std::string busctl(const std::vector<std::string>& args) {
    auto outcome = run_busctl(args);
    if (outcome.status != 0) throw std::runtime_error("busctl failed: " + outcome.out);
    return outcome.out;
}

RigServerWorld::RigServerWorld()
    : central_address_(stack_.adapter_address(realbluez::kCentralAdapter)),
      serving_address_(stack_.adapter_address(kServingAdapter)),
      server_(gattlink::bluez::make_bluez_server()),
      central_(gattlink::bluez::make_bluez_central()) {
    // Comes before the scan, so that devices known from an earlier test are not listed as if just
    // heard.
    part();
    auto adapters = central_->adapters();
    if (!adapters || adapters->empty()) throw std::runtime_error("the central has no adapter");
    scanning_ = adapters->front();
    if (auto started = scanning_->start_scan({}); !started) throw std::runtime_error(started.error().text);
}

RigServerWorld::~RigServerWorld() {
    (void)scanning_->stop_scan();
    // The adapter and the central are released before the two sides forget each other.
    scanning_.reset();
    central_.reset();
    part();
}

void RigServerWorld::part() {
    stack_.forget(realbluez::kCentralAdapter, serving_address_);
    stack_.forget(kServingAdapter, central_address_);
}

// Returns null when the wait runs out. A failed listing only means another try. Nothing here
// starts the scan again after a find that succeeded.
std::shared_ptr<gattlink::central::Peripheral> RigServerWorld::find(const std::string& address) {
    std::shared_ptr<gattlink::central::Peripheral> found;
    tessaly_test::eventually([&] {
        auto listed = scanning_->peripherals();
        if (!listed) return false;
        for (const auto& peripheral : *listed) {
            if (peripheral->id() == address) found = peripheral;
        }
        return found != nullptr;
    });
    // A connect made while the adapter scans waits seconds for a scan window; the scan has done its part.
    if (found) (void)scanning_->stop_scan();
    return found;
}

bool RigServerWorld::registered(const gattlink::server::ServingReport& report) {
    const std::string adapter = std::string("/org/bluez/") + kServingAdapter;
    const auto instances =
        busctl({"get-property", "org.bluez", adapter, "org.bluez.LEAdvertisingManager1", "ActiveInstances"});
    // busctl prints the type and then the value, so a byte of zero reads "y 0"; anything else
    // counts as an active advertisement.
    if (instances != "y 0\n") return true;
    const auto uuids = busctl({"get-property", "org.bluez", adapter, "org.bluez.Adapter1", "UUIDs"});
    return std::ranges::any_of(report.services, [&](const Uuid& uuid) {
        // The quotes busctl prints around each string are part of the search, so only a whole UUID
        // matches. One service found is enough, and a report without services gives false.
        return uuids.find('"' + uuid.to_string() + '"') != std::string::npos;
    });
}

}  // namespace server_contract
