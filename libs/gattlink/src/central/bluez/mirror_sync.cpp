/*
 * Lets one fetch serve all callers that need the mirror current at the same time. begin gives the
 * first caller the start step and later ones the wait step; wait blocks until succeed, fail or
 * lose ends the fetch through finish. One mutex guards the flags and the stored error.
 */
#include "mirror_sync.hpp"

#include "bluez_errors.hpp"

namespace gattlink::bluez {

central::Result<MirrorSync::Step> MirrorSync::begin(bool fresh) {
    std::lock_guard lock(mutex_);
    if (lost_) return std::unexpected(error_);
    if (synced_ && !fresh) return Step::current;
    const bool start = !syncing_;
    syncing_ = true;
    return start ? Step::start : Step::wait;
}

central::Result<void> MirrorSync::wait(std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    // Tests syncing_ rather than synced_, so that a failed fetch also ends the wait.
    if (!done_.wait_for(lock, guard, [&] { return !syncing_; }))
        return std::unexpected(timed_out_after(guard));
    if (!synced_) return std::unexpected(error_);
    return {};
}

void MirrorSync::succeed() {
    finish(true, {});
}

void MirrorSync::fail(Error error) {
    finish(false, std::move(error));
}

void MirrorSync::invalidate() {
    std::lock_guard lock(mutex_);
    synced_ = false;
}

void MirrorSync::lose(Error error) {
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    finish(false, std::move(error));
}

void MirrorSync::finish(bool synced, Error error) {
    {
        std::lock_guard lock(mutex_);
        synced_ = synced;
        syncing_ = false;
        error_ = std::move(error);
    }
    done_.notify_all();
}

}  // namespace gattlink::bluez
