/*
 * Chooses one of three loops from the period and runs it on the ticker's own thread. Each loop
 * hands `due` half-open ranges of tick numbers, each starting where the one before ended, and
 * sleeps in between. The stop token of the jthread ends both the loop and its sleep, so destroying
 * a Ticker need not wait out a long period, only a call to `due` or `room` in progress.
 */
#include "sim/ticker.hpp"

namespace gattlink::sim {

namespace {

using std::chrono::milliseconds;

// Nothing notifies this condition variable and the predicate stays false, so the wait ends by time
// or by a stop request alone.
void sleep_for(std::stop_token stop, milliseconds period) {
    std::mutex mutex;
    std::condition_variable_any sleep;
    std::unique_lock lock(mutex);
    sleep.wait_for(lock, stop, period, [] { return false; });
}

// One tick per wake-up.
void run_whole(std::stop_token stop, milliseconds period, const Ticker::Due& due) {
    for (std::uint64_t n = 0; !stop.stop_requested(); ++n) {
        due(n, n + 1);
        sleep_for(stop, period);
    }
}

// Due ticks count from the first, on the clock, so the rate does not drift with the wake-ups.
void run_paced(std::stop_token stop, std::chrono::microseconds period, const Ticker::Due& due) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        // The 1 counts tick 0, due at the start itself. With a period of 1500 us, 3200 us in gives
        // 2 + 1 = 3, so ticks 0 to 2 are due. With periods above 1 ms the range is often empty.
        const auto came_due = static_cast<std::uint64_t>((now - start) / period) + 1;
        due(sent, came_due);
        sent = came_due;
        sleep_for(stop, milliseconds(1));
    }
}

// As many ticks as there is room for, once a millisecond.
void run_filling(std::stop_token stop, const Ticker::Due& due, const Ticker::Room& room) {
    std::uint64_t sent = 0;
    while (!stop.stop_requested()) {
        if (const auto free = room(); free > 0) {
            due(sent, sent + free);
            sent += free;
        }
        sleep_for(stop, milliseconds(1));
    }
}

}  // namespace

Ticker::Ticker(std::chrono::microseconds period, Due due, Room room)
    : thread_([period, due = std::move(due), room = std::move(room)](std::stop_token stop) {
          // Zero has to be tested first: it also divides evenly by a millisecond and would make
          // run_whole spin without a pause.
          if (period == std::chrono::microseconds::zero()) {
              run_filling(stop, due, room);
          } else if (period % milliseconds(1) == std::chrono::microseconds::zero()) {
              run_whole(stop, std::chrono::duration_cast<milliseconds>(period), due);
          } else {
              run_paced(stop, period, due);
          }
      }) {}

}  // namespace gattlink::sim
