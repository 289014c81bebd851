// What a serving's remote central did, queued in order for whoever reads the serving's activities.
// Any thread may add; one reader takes them (Serving::next_activity).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "gattlink/peripheral_server.hpp"

namespace gattlink::server {

class ActivityQueue {
  public:
    // Ignored once closed.
    void add(Activity activity);
    // No more activities come; the reader gets what is queued, then nothing.
    void close();
    // The next activity; nothing once closed and empty, or when `stop` is requested.
    std::optional<Activity> next(std::stop_token stop);

  private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Activity> queued_;
    bool closed_ = false;
};

}  // namespace gattlink::server
