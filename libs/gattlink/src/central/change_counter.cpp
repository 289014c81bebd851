/*
 * Counts changes under a mutex and wakes the waiters on a condition variable; a waiter passes the
 * count it last saw, so a bump made before the wait began ends it at once.
 */
#include "change_counter.hpp"

namespace gattlink::central {

void ChangeCounter::bump() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    changed_.notify_all();
}

std::uint64_t ChangeCounter::current() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::uint64_t ChangeCounter::wait_past(std::uint64_t seen, std::stop_token stop,
                                       std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, stop, limit, [&] { return count_ > seen; });
    return count_;
}

}  // namespace gattlink::central
