#include "pairing_questions.hpp"

#include <vector>

namespace gattlink {
namespace {

// Six digits, as a peripheral shows it.
std::string passkey_text(std::uint32_t passkey) {
    // Passkey 42 gets four zeros in front and becomes "000042".
    std::string digits = std::to_string(passkey);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return digits;
}

}  // namespace

// Refers back to the PairingQuestions that made it, which must therefore outlive it. Displayed
// requests stay open until the destructor ends them, while ask() ends its own.
class PairingQuestions::Agent final : public central::PairingAgent {
  public:
    Agent(PairingQuestions& questions, std::string id) : questions_(questions), id_(std::move(id)) {}
    ~Agent() override {
        for (int request : shown_) questions_.send_ended(request);
    }

    void show(const central::PairingRequest& request) override {
        shown_.push_back(questions_.send_request(id_, request));
    }

    std::optional<std::string> ask(const central::PairingRequest& request, std::stop_token stop) override {
        // The entry exists before the event goes out, so an answer that arrives before the wait
        // begins is still found.
        const int number = questions_.send_request(id_, request);
        std::optional<std::string> answer;
        {
            // Before the lock: a callback for a stop already requested runs at once.
            std::stop_callback withdraw(stop, [this] {
                // Taking the mutex keeps the notification from falling between the waiter's check
                // of the stop token and its sleep, where it would be lost.
                std::lock_guard woken(questions_.mutex_);
                questions_.answered_.notify_all();
            });
            std::unique_lock lock(questions_.mutex_);
            const auto& waiting = questions_.waiting_[number];
            questions_.answered_.wait_for(lock, kAnswerTime,
                                          [&] { return waiting.answered || stop.stop_requested(); });
            // Still empty after a timeout or a stop, which is how a refusal looks to the caller.
            answer = waiting.answer;
            // Erased under the same lock, so a late answer() finds nothing and returns false.
            questions_.waiting_.erase(number);
        }
        questions_.send_ended(number);
        return answer;
    }

  private:
    PairingQuestions& questions_;
    const std::string id_;
    std::vector<int> shown_;
};

std::unique_ptr<central::PairingAgent> PairingQuestions::agent_for(std::string id) {
    return std::make_unique<Agent>(*this, std::move(id));
}

int PairingQuestions::send_request(const std::string& id, const central::PairingRequest& request) {
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        number = next_request_++;
        const bool question = request.prompt == central::PairingPrompt::Confirm ||
                              request.prompt == central::PairingPrompt::EnterPasskey ||
                              request.prompt == central::PairingPrompt::EnterPinCode;
        if (question) waiting_.emplace(number, Waiting{});
    }
    std::optional<std::string> passkey;
    if (request.passkey) passkey = passkey_text(*request.passkey);
    std::optional<std::string> pin_code;
    if (request.prompt == central::PairingPrompt::DisplayPinCode) pin_code = request.pin_code;
    events_.send(events::PairingRequest{number, id, std::string(central::pairing_prompt_name(request.prompt)),
                                        passkey, pin_code},
                 {});
    return number;
}

void PairingQuestions::send_ended(int request) {
    events_.send(events::PairingEnded{request}, {});
}

bool PairingQuestions::answer(int request, std::optional<std::string> answer) {
    {
        std::lock_guard lock(mutex_);
        auto found = waiting_.find(request);
        // The first answer wins: a second one that comes before the waiter has woken is turned
        // away.
        if (found == waiting_.end() || found->second.answered) return false;
        found->second.answer = std::move(answer);
        found->second.answered = true;
    }
    answered_.notify_all();
    return true;
}

}  // namespace gattlink
