// A serving's stop, run once by the first caller with no lock held while it runs (it calls out to the
// stack and lets go of bus objects); a caller that comes meanwhile waits until it has run.
#pragma once

#include <condition_variable>
#include <mutex>

namespace gattlink::server {

class StopOnce {
  public:
    // True for the caller that is to stop, who calls done() once it has; false for every other,
    // once that has happened.
    bool begin();
    void done();

  private:
    enum class State { serving, stopping, stopped };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::serving;
};

}  // namespace gattlink::server
