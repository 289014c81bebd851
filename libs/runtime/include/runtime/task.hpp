// Tasks: each runs on its own thread and sees a stop token at every wait it makes.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace runtime {

// Handle of a spawned task. Dropping it detaches the task; cancel() asks it to stop, which takes
// effect the next time the task waits on something that takes its stop token.
class TaskHandle {
  public:
    TaskHandle() = default;

    void cancel();
    bool cancelled() const;
    // True once the task's function has returned.
    bool finished() const;
    // Blocks until the task's function has returned.
    void wait() const;

  private:
    struct State;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;

    friend TaskHandle spawn(std::function<void(std::stop_token)> body);
};

// Starts body on a new detached thread with its own stop token.
TaskHandle spawn(std::function<void(std::stop_token)> body);

}  // namespace runtime
