// Waiting for a condition or a value that another thread or process brings about.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tessaly_test {

// Waits for `condition`; the deadline only keeps a broken build from hanging the suite, and is far
// beyond what a loaded machine under a sanitizer needs.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds guard = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The next value a channel receiver gets, waited for (hang-guarded); empty when none came.
template <class Receiver>
auto next_received(Receiver& receiver) {
    std::optional<typename decltype(receiver.try_recv())::value_type> value;
    eventually([&] {
        auto received = receiver.try_recv();
        if (received) value = std::move(*received);
        return value.has_value();
    });
    return value;
}

// A stop token that is requested once `guard` has passed: the hang guard of a wait that takes one (a stream's
// next(), a serving's next_activity()). Destroying it ends its clock.
class HangGuard {
  public:
    explicit HangGuard(std::chrono::seconds guard = std::chrono::seconds(60))
        : clock_([this, guard](std::stop_token ended) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              wake.wait_for(lock, ended, guard, [] { return false; });
              expired_.request_stop();
          }) {}
    std::stop_token token() const { return expired_.get_token(); }

  private:
    std::stop_source expired_;
    // Declared last: it stops before the source goes.
    std::jthread clock_;
};

}  // namespace tessaly_test
