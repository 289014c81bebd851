// Everything bound for one page, in the order it was sent: script pieces (event emissions) and
// actions (replies). The window layer drains it on the main thread and carries every script
// piece queued at that moment to the page in one evaluation, so a flood of events costs one
// crossing per drain rather than one per event.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>

namespace host {

class Outbox {
  public:
    using Action = std::move_only_function<void()>;

    // What the drainer does next.
    struct Step {
        enum class Kind { Idle, Run, Evaluate };
        Kind kind = Kind::Idle;
        Action action;       // Run
        std::string script;  // Evaluate: consecutive pieces joined in order
    };

    // Script pieces beyond `max_pending_scripts` make a waiting sender wait for the page.
    explicit Outbox(std::size_t max_pending_scripts);

    // Queue an item. True when the caller must schedule a drain on the main thread: nothing is
    // scheduled or in flight yet. A script push waits for room when `may_wait` (never on the main
    // thread, which is the one that makes room).
    bool push_script(std::string piece, bool may_wait);
    bool push_action(Action action);

    // Main thread. Idle when nothing is queued or an evaluation is in flight (its completion
    // drains again); an action to run now; or the joined script pieces to evaluate, after which
    // evaluation_finished() must be called.
    Step next();
    void evaluation_finished();

    std::size_t pending_scripts() const;

  private:
    using Item = std::variant<std::string, Action>;

    const std::size_t max_pending_scripts_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Item> items_;
    std::size_t scripts_ = 0;
    bool scheduled_ = false;
    bool in_flight_ = false;
};

}  // namespace host
