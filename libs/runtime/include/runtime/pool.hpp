// A bounded set of worker threads running queued jobs first come, first served. Workers start as jobs
// arrive, one whenever every worker is busy, up to the bound; then they stay, and a job waits in the
// queue until one is free. A pool may go while its workers run: they finish what is queued, then end.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>

namespace runtime {

// Starts a detached thread running `body`; throws std::system_error, as std::thread does, when the
// system gives no thread.
using ThreadStarter = std::function<void(std::function<void()> body)>;

// The system's threads.
ThreadStarter detached_threads();

class Pool {
  public:
    using Job = std::move_only_function<void()>;

    explicit Pool(std::size_t max_workers, ThreadStarter start_thread = detached_threads());
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Queues `job`. Fails with the system's reason only when no worker runs and none can be started:
    // `job` is then not run, and neither is anything queued beside it, which is destroyed.
    std::expected<void, std::error_code> submit(Job job);

    // Workers started and not yet ended.
    std::size_t workers() const;

  private:
    struct State;
    static void work(State& state);
    std::shared_ptr<State> state_;
};

}  // namespace runtime
