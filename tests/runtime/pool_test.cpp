// The worker pool: every job runs, on no more threads than the bound, and a system that gives no
// thread makes a submit fail instead of ending the process.
#include "runtime/pool.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace runtime {
namespace {

// Holds the jobs that pass it until it opens.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void wait_for_arrivals(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// A thread starter that starts `allowed` threads and refuses every later one as a full process does.
ThreadStarter refusing_after(int allowed) {
    auto left = std::make_shared<std::atomic<int>>(allowed);
    return [left](std::function<void()> body) {
        if (left->fetch_sub(1) <= 0) throw std::system_error(EAGAIN, std::generic_category());
        std::thread(std::move(body)).detach();
    };
}

TEST(Pool, RunsEveryJobOnNoMoreThreadsThanItsBound) {
    constexpr int kJobs = 400;
    constexpr std::size_t kBound = 4;
    Pool pool(kBound);
    Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    auto done = std::make_shared<std::latch>(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(pool.submit([&, done] {
                            gate.pass();
                            {
                                std::lock_guard lock(mutex);
                                threads.insert(std::this_thread::get_id());
                            }
                            done->count_down();
                        })
                        .has_value());
    }
    // Every worker holds a job at the gate and the rest wait in the queue.
    gate.wait_for_arrivals(kBound);
    EXPECT_EQ(pool.workers(), kBound);
    gate.open();
    done->wait();
    std::lock_guard lock(mutex);
    EXPECT_LE(threads.size(), kBound);
}

TEST(Pool, ASubmitFailsWithTheSystemsReasonWhenNoThreadCanStart) {
    Pool pool(4, refusing_after(0));
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<std::atomic<bool>> held = ran;
    const auto submitted = pool.submit([ran] { *ran = true; });
    ASSERT_FALSE(submitted.has_value());
    EXPECT_EQ(submitted.error(), std::error_code(EAGAIN, std::generic_category()));
    // The job was let go unrun.
    EXPECT_FALSE(*ran);
    ran.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(pool.workers(), 0u);
}

TEST(Pool, AJobWhoseThreadIsRefusedWaitsForTheWorkerThatRuns) {
    Pool pool(4, refusing_after(1));
    Gate gate;
    auto done = std::make_shared<std::latch>(2);
    ASSERT_TRUE(pool.submit([&gate, done] {
                        gate.pass();
                        done->count_down();
                    })
                    .has_value());
    gate.wait_for_arrivals(1);
    // The only worker is busy and no second one can start: the job waits for the first.
    ASSERT_TRUE(pool.submit([done] { done->count_down(); }).has_value());
    gate.open();
    done->wait();
    EXPECT_EQ(pool.workers(), 1u);
}

TEST(Pool, JobsQueuedWhenThePoolGoesStillRun) {
    Gate gate;
    auto done = std::make_shared<std::latch>(3);
    {
        Pool pool(1);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(pool.submit([&gate, done] {
                                gate.pass();
                                done->count_down();
                            })
                            .has_value());
        }
        gate.wait_for_arrivals(1);
    }
    gate.open();
    done->wait();
}

}  // namespace
}  // namespace runtime
