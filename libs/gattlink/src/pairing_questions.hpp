// The questions of the pairings BleManager runs: each goes to the page as a pairing_request event
// with a number, and comes back through answer(). A question nobody answers within kAnswerTime is
// refused, so that no pairing waits for ever; every request ends with a pairing_ended event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"
#include "runtime/channel.hpp"

namespace gattlink {

inline constexpr std::chrono::seconds kAnswerTime{60};

class PairingQuestions {
  public:
    explicit PairingQuestions(runtime::Sender<BleEvent>& events) : events_(events) {}

    // The agent of one pairing of device `id`; the display requests it sent end when it goes.
    std::unique_ptr<central::PairingAgent> agent_for(std::string id);
    // Answers question `request` (nothing refuses it); false when no such question is waiting.
    bool answer(int request, std::optional<std::string> answer);

  private:
    class Agent;
    struct Waiting {
        std::optional<std::string> answer;
        bool answered = false;
    };

    int send_request(const std::string& id, const central::PairingRequest& request);
    void send_ended(int request);

    runtime::Sender<BleEvent>& events_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::map<int, Waiting> waiting_;
    int next_request_ = 1;
};

}  // namespace gattlink
