// Everything bound for one page, in the order it was sent: event emissions and actions (replies).
// The window layer drains it on the main thread and carries the emissions queued at that moment
// to the page together, up to a batch limit, so a flood of events costs one crossing per batch
// rather than one per event.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>

#include "host/emissions.hpp"

namespace host {

// What a window's outbox holds: emissions queued beyond kPageMaxPending make the emitting task wait for the
// page (bounds memory in a flood); one delivery carries at most kPageMaxBatch. Each crossing costs the page a
// turn of its loop, which during a flood competes with its drawing; taking in a full batch costs it about one
// frame.
inline constexpr std::size_t kPageMaxPending = 8192;
inline constexpr std::size_t kPageMaxBatch = 8192;

class Outbox {
  public:
    using Action = std::move_only_function<void()>;

    // What the drainer does next.
    struct Step {
        enum class Kind { Idle, Run, Deliver };
        Kind kind = Kind::Idle;
        Action action;  // Run
        // Deliver: consecutive emissions in order, as the JSON array "[e1,e2,...]".
        std::string emissions;
    };

    // Emissions beyond `max_pending` make a waiting sender wait for the page; one delivery carries
    // at most `max_batch` of them.
    Outbox(std::size_t max_pending, std::size_t max_batch);

    // Queue an item. True when the caller must schedule a drain on the main thread: nothing is
    // scheduled or in flight yet. An emission waits for room when `may_wait` (never on the main
    // thread, which is the one that makes room). An emission is one JSON value.
    bool push_emission(std::string emission, bool may_wait);
    // Queues several emissions in order under one lock, as push_emission does for each: a waiting
    // sender waits for room for the first, and the rest follow it (a batch may go past the bound by
    // its own size).
    bool push_emissions(Emissions emissions, bool may_wait);
    bool push_action(Action action);

    // Main thread. Idle when nothing is queued or a delivery is in flight (its completion drains
    // again); an action to run now; or a batch of emissions to deliver, after which
    // delivery_finished() must be called.
    Step next();
    void delivery_finished();

    std::size_t pending_emissions() const;

  private:
    // A run of emissions pushed together, of which the first `taken` have gone out.
    struct Run {
        Emissions emissions;
        std::size_t taken = 0;
    };
    using Item = std::variant<std::string, Run, Action>;

    const std::size_t max_pending_;
    const std::size_t max_batch_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Item> items_;
    std::size_t emissions_ = 0;
    bool scheduled_ = false;
    bool in_flight_ = false;
};

}  // namespace host
