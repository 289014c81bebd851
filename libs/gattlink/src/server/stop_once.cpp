/*
 * Moves one way, from serving through stopping to stopped, under the mutex; waiters are woken
 * after its release, ready to take it.
 */
#include "stop_once.hpp"

namespace gattlink::server {

bool StopOnce::begin() {
    std::unique_lock lock(mutex_);
    if (state_ == State::serving) {
        state_ = State::stopping;
        return true;
    }
    changed_.wait(lock, [this] { return state_ == State::stopped; });
    return false;
}

void StopOnce::done() {
    {
        std::lock_guard lock(mutex_);
        state_ = State::stopped;
    }
    changed_.notify_all();
}

}  // namespace gattlink::server
