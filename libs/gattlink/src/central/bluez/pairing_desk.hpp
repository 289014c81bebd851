// Tessaly's own pairing agent (org.bluez.Agent1) on the session's bus connection. It is registered
// with AgentManager1 for this process's calls only, never as the default agent, so the desktop's
// agent keeps serving every other pairing. It answers the questions of the pairings this process
// started through pair(), refuses every other request, and takes calls from bluetoothd alone (the
// current owner of org.bluez).
//
// Threading: the agent's handlers run on the event loop thread and never wait: they queue the
// question for the thread inside pair(), which asks the caller's PairingAgent and sends the reply.
// sd-bus runs every handler and reply under its connection lock, and a D-Bus message let go takes
// that lock too: so no thread holds the desk's lock while it lets a question (which holds
// bluetoothd's call) go or talks to the bus, since the event loop may be waiting for the desk's lock.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "gattlink/central.hpp"

namespace gattlink::bluez {

inline constexpr const char* kAgentPath = "/org/tessaly/pairing_agent";

// Points at which a test holds one thread to force an order of events with the other.
struct PairingDeskSeams {
    // pair()'s thread: a question was answered (or refused) and is about to be let go.
    std::function<void()> answered;
    // The event loop thread: Pair's reply arrived and the pairing is about to finish.
    std::function<void()> pair_replied;
};

class PairingDesk {
  public:
    explicit PairingDesk(sdbus::IConnection& connection, PairingDeskSeams seams = {});
    ~PairingDesk();
    PairingDesk(const PairingDesk&) = delete;
    PairingDesk& operator=(const PairingDesk&) = delete;

    // Exports the agent and registers it with AgentManager1, once per connection (again after a
    // Release or bluetoothd coming back).
    central::Result<void> ensure_registered();
    // The unique name of org.bluez's owner changed (empty: bluetoothd left); its agent registration
    // went with the old one.
    void owner_changed(std::string owner);

    // Runs one pairing of the device at `device_path`: sends Device1.Pair, and until its reply (or the
    // device reported paired) the agent's questions about that device go to `agent`.
    central::Result<void> pair(const std::string& device_path, central::PairingAgent& agent);
    // bluetoothd reports the device paired. Its reply to Pair waits for the device's services to be
    // browsed, over BR/EDR too for a dual-mode device, which may never answer: the pairing is over.
    void device_paired(const std::string& device_path);

  private:
    struct Question {
        central::PairingRequest request;
        std::function<void(const std::optional<std::string>& answer)> reply;
    };
    struct Pairing {
        std::deque<Question> questions;
        std::stop_source asking;  // the question being asked, withdrawn by Cancel or the end
        bool finished = false;
        std::optional<Error> outcome;
    };

    void export_agent();
    bool from_bluetoothd() const;
    // Answers, refuses or shows one question taken from the pairing's queue, without the lock.
    void settle(Question& question, central::PairingAgent& agent, bool pairing_over,
                const std::stop_token& withdrawn);
    // Queues the question for the device's pairing; false when there is none (or the caller is not
    // bluetoothd), and then the request is to be refused.
    bool route(const sdbus::ObjectPath& device, Question question);
    void withdraw_all();
    void finish(const std::shared_ptr<Pairing>& pairing, std::optional<Error> outcome);
    // The proxy that carries a device's Pair; kept until the desk ends, as an asynchronous call's
    // proxy must outlive its reply.
    sdbus::IProxy& pair_proxy(const std::string& device_path);
    // Registration, one caller at a time; the others wait for its outcome.
    central::Result<void> register_agent();

    sdbus::IConnection& connection_;
    const PairingDeskSeams seams_;
    std::unique_ptr<sdbus::IObject> object_;  // exported by the registering caller, before the handlers run
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Pairing>> pairings_;            // by device path
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> pair_proxies_;  // by device path
    std::string bluez_owner_;
    bool registered_ = false;
    bool registering_ = false;
};

}  // namespace gattlink::bluez
