// Runs a function at a fixed pace on its own thread until destroyed.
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
    // Called with the ticks [first, end) that have come due, numbered from 0.
    using Due = std::function<void(std::uint64_t first, std::uint64_t end)>;
    // How many ticks may go out now; asked only when the period is zero.
    using Room = std::function<std::uint64_t()>;

    // A whole number of milliseconds: one tick per wake-up, every period. Any other period is kept on
    // average: the thread wakes once a millisecond and hands over every tick that came due since the
    // last, as a radio hands over several notifications per connection event. A zero period has no
    // pace of its own: once a millisecond, as many ticks go out as `room` allows.
    Ticker(std::chrono::microseconds period, Due due, Room room);

  private:
    std::jthread thread_;
};

}  // namespace gattlink::sim
