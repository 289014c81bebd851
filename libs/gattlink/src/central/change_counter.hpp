// A count of the changes a central has heard, and a wait for the next one. Whoever hears a change
// (a signal handler, a simulated peripheral losing its link) bumps it; the manager's watcher waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace gattlink::central {

class ChangeCounter {
  public:
    void bump();
    std::uint64_t current() const;
    // Until the count passes `seen`, `stop` is requested or `limit` has passed; the count then.
    std::uint64_t wait_past(std::uint64_t seen, std::stop_token stop, std::chrono::milliseconds limit);

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t count_ = 0;
};

}  // namespace gattlink::central
