// A lock around a value whose waiters are served first come, first served (a ticket lock).
// It may be held across a blocking call: waiters sleep, they do not spin.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace runtime {

template <class T>
class FifoMutex {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_) owner_->unlock();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class FifoMutex;
        explicit Guard(FifoMutex* owner) : owner_(owner) {}
        FifoMutex* owner_;
    };

    FifoMutex() = default;
    explicit FifoMutex(T value) : value_(std::move(value)) {}
    FifoMutex(const FifoMutex&) = delete;
    FifoMutex& operator=(const FifoMutex&) = delete;

    // Waits for this caller's turn; callers get the lock in the order they called.
    Guard lock() {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_changed_.wait(lock, [&] { return serving_ == ticket; });
        return Guard(this);
    }

    // Number of callers holding or waiting for the lock (for tests that order waiters).
    std::uint64_t queued() const {
        std::lock_guard lock(mutex_);
        return next_ticket_ - serving_;
    }

  private:
    void unlock() {
        std::lock_guard lock(mutex_);
        ++serving_;
        turn_changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable turn_changed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    T value_{};
};

}  // namespace runtime
