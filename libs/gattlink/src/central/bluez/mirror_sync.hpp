// When the object mirror is current: the state of the one GetManagedObjects that fills it. Many
// callers may want the mirror current at once; the first starts the call, all wait for its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "gattlink/central.hpp"

namespace gattlink::bluez {

class MirrorSync {
  public:
    enum class Step {
        current,  // nothing to do
        start,    // the caller starts GetManagedObjects, then waits
        wait,     // a call is already on its way; the caller waits
    };

    // What a caller that needs the mirror current (`fresh`: asked of bluetoothd even if it is)
    // does next; fails at once once the connection is lost.
    central::Result<Step> begin(bool fresh);
    // Waits for the running call's outcome; `guard` only keeps a lost reply from hanging callers.
    central::Result<void> wait(std::chrono::seconds guard);

    // The call answered: the mirror is current, or not with `error`.
    void succeed();
    void fail(Error error);
    // bluetoothd changed hands on the bus: what the mirror holds is no longer known to be current.
    void invalidate();
    // The connection broke: every waiting and later caller gets `error` (the session is over).
    void lose(Error error);

  private:
    void finish(bool synced, Error error);

    std::mutex mutex_;
    std::condition_variable done_;
    bool synced_ = false;
    bool syncing_ = false;
    bool lost_ = false;
    Error error_;
};

}  // namespace gattlink::bluez
