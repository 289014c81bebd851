// A pairing agent for tests: answers from a script, or holds its question until released.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "gattlink/central.hpp"

namespace tessaly_test {

using gattlink::central::PairingRequest;

// Answers each question with `answer` (nothing refuses), or, while held, waits until released or the
// question is withdrawn. Records what it was shown and asked.
class ScriptedAgent final : public gattlink::central::PairingAgent {
  public:
    explicit ScriptedAgent(std::optional<std::string> answer, bool held = false)
        : answer_(std::move(answer)), held_(held) {}

    void show(const PairingRequest& request) override {
        std::lock_guard lock(mutex_);
        seen_.push_back(request);
    }
    std::optional<std::string> ask(const PairingRequest& request, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        seen_.push_back(request);
        changed_.notify_all();
        std::stop_callback wake(stop, [this] {
            std::lock_guard woken(mutex_);
            changed_.notify_all();
        });
        changed_.wait(lock, [&] { return !held_ || stop.stop_requested(); });
        if (stop.stop_requested()) withdrawn_ = true;
        return answer_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<PairingRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    bool withdrawn() {
        std::lock_guard lock(mutex_);
        return withdrawn_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> answer_;
    bool held_;
    bool withdrawn_ = false;
    std::vector<PairingRequest> seen_;
};

}  // namespace tessaly_test
