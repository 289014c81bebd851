// Runs a function at a fixed period on its own thread until destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace gattlink::sim {

class Ticker {
  public:
    // A zero period runs the function back to back.
    Ticker(std::chrono::milliseconds period, std::function<void(std::uint64_t tick)> tick)
        : thread_([period, tick = std::move(tick)](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any sleep;
              for (std::uint64_t n = 0; !stop.stop_requested(); ++n) {
                  tick(n);
                  std::unique_lock lock(mutex);
                  sleep.wait_for(lock, stop, period, [] { return false; });
              }
          }) {}

  private:
    std::jthread thread_;
};

}  // namespace gattlink::sim
