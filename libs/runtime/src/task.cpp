/*
 * Runs each body on a detached thread that shares one State with its handles, so the state lives
 * until the last of them lets go. Cancelling goes through the stop source, completion through
 * `done` under the mutex. A default-made handle has no state and counts as finished.
 */
#include "runtime/task.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace runtime {

struct TaskHandle::State {
    std::stop_source stop;
    mutable std::mutex mutex;
    mutable std::condition_variable done_changed;
    bool done = false;
};

void TaskHandle::cancel() {
    if (state_) state_->stop.request_stop();
}

bool TaskHandle::cancelled() const {
    return state_ && state_->stop.stop_requested();
}

bool TaskHandle::finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

void TaskHandle::wait() const {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->done_changed.wait(lock, [&] { return state_->done; });
}

TaskHandle spawn(std::function<void(std::stop_token)> body) {
    auto state = std::make_shared<TaskHandle::State>();
    std::thread([state, body = std::move(body)]() mutable {
        // The body must not throw: an exception leaving a thread's function terminates the
        // program.
        body(state->stop.get_token());
        // Release what the body captured before reporting completion, so a waiter sees it gone.
        body = nullptr;
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->done_changed.notify_all();
    }).detach();
    return TaskHandle(std::move(state));
}

}  // namespace runtime
