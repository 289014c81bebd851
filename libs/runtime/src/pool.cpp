#include "runtime/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace runtime {

struct Pool::State {
    State(std::size_t max, ThreadStarter start) : max_workers(max), start_thread(std::move(start)) {}

    const std::size_t max_workers;
    const ThreadStarter start_thread;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::deque<Job> queue;
    std::size_t workers = 0;   // started and not ended
    std::size_t starting = 0;  // asked for by a submit, not yet running
    std::size_t idle = 0;      // workers waiting for a job
    bool closed = false;
};

ThreadStarter detached_threads() {
    return [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

Pool::Pool(std::size_t max_workers, ThreadStarter start_thread)
    : state_(std::make_shared<State>(max_workers == 0 ? 1 : max_workers, std::move(start_thread))) {}

Pool::~Pool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->work_ready.notify_all();
}

void Pool::work(State& state) {
    std::unique_lock lock(state.mutex);
    --state.starting;
    ++state.workers;
    while (true) {
        ++state.idle;
        state.work_ready.wait(lock, [&] { return !state.queue.empty() || state.closed; });
        --state.idle;
        if (state.queue.empty()) break;
        Job job = std::move(state.queue.front());
        state.queue.pop_front();
        lock.unlock();
        job();
        // What the job holds goes before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
    --state.workers;
}

std::expected<void, std::error_code> Pool::submit(Job job) {
    State& state = *state_;
    bool start = false;
    {
        std::lock_guard lock(state.mutex);
        state.queue.push_back(std::move(job));
        // Another worker only when the idle ones and those on their way cannot take the queue.
        if (state.idle + state.starting < state.queue.size() &&
            state.workers + state.starting < state.max_workers) {
            ++state.starting;
            start = true;
        }
    }
    state.work_ready.notify_one();
    if (!start) return {};
    try {
        state.start_thread([shared = state_] { work(*shared); });
    } catch (const std::system_error& error) {
        // Without a worker nothing queued would ever run: it is all let go (after the lock).
        std::deque<Job> orphans;
        std::lock_guard lock(state.mutex);
        --state.starting;
        if (state.workers + state.starting > 0) return {};
        orphans.swap(state.queue);
        return std::unexpected(error.code());
    }
    return {};
}

std::size_t Pool::workers() const {
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

}  // namespace runtime
