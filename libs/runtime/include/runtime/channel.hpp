// Bounded first-in, first-out channel: many cloneable senders, one receiver.
// A send waits while the channel is full; the receiver sees "closed" once every sender is gone
// and the queue is drained. Every wait takes the waiting task's stop token.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <iterator>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

namespace runtime {

enum class ChannelError {
    Closed,     // send: the receiver is gone; recv: every sender is gone and nothing is left
    Cancelled,  // the waiting task was asked to stop
    Empty,      // try_recv: nothing is queued right now
};

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

    // Values queued, oldest first, from `head` on: the buffers are kept and handed between the two ends,
    // so a steady flow allocates nothing.
    std::size_t size() const { return queue.size() - head; }
    bool empty() const { return head == queue.size(); }
    T take_front() {
        T value = std::move(queue[head++]);
        if (head == queue.size()) {
            queue.clear();
            head = 0;
        } else if (head >= capacity) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        return value;
    }
    void take_all(std::vector<T>& into) {
        if (head == 0) {
            std::swap(queue, into);
        } else {
            into.insert(into.end(),
                        std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(head)),
                        std::make_move_iterator(queue.end()));
        }
        queue.clear();
        head = 0;
    }

    std::mutex mutex;
    std::condition_variable_any not_full;
    std::condition_variable_any not_empty;
    std::vector<T> queue;
    std::size_t head = 0;
    std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    // Tasks inside a wait: a notification is only worth its cost when someone sleeps.
    std::size_t blocked_senders = 0;
    bool receiver_blocked = false;
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity);

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Waits for room, then enqueues. Fails with Closed when the receiver is gone, or with
    // Cancelled when stop is requested while waiting (the value is then not sent).
    std::expected<void, ChannelError> send(T value, std::stop_token stop = {}) {
        auto& state = *state_;
        std::unique_lock lock(state.mutex);
        if (state.receiver_alive && state.size() >= state.capacity) {
            ++state.blocked_senders;
            state.not_full.wait(lock, stop,
                                [&] { return !state.receiver_alive || state.size() < state.capacity; });
            --state.blocked_senders;
        }
        if (!state.receiver_alive) return std::unexpected(ChannelError::Closed);
        if (state.size() >= state.capacity) return std::unexpected(ChannelError::Cancelled);
        state.queue.push_back(std::move(value));
        const bool wake = state.receiver_blocked;
        lock.unlock();
        if (wake) state.not_empty.notify_one();
        return {};
    }

    // Enqueues every value of `values` in order, as many at a time as there is room for, and leaves
    // `values` empty (its capacity kept for the next batch). The receiver is woken once per call, or
    // once more each time the channel fills, rather than once per value. On Closed or Cancelled the
    // values not yet enqueued are not sent.
    std::expected<void, ChannelError> send_all(std::vector<T>& values, std::stop_token stop = {}) {
        auto& state = *state_;
        std::expected<void, ChannelError> outcome;
        std::unique_lock lock(state.mutex);
        for (auto value = values.begin(); value != values.end();) {
            if (state.receiver_alive && state.size() >= state.capacity) {
                // What went in so far must reach a receiver that sleeps, or the room waited for never comes.
                if (state.receiver_blocked) state.not_empty.notify_one();
                ++state.blocked_senders;
                state.not_full.wait(lock, stop,
                                    [&] { return !state.receiver_alive || state.size() < state.capacity; });
                --state.blocked_senders;
            }
            if (!state.receiver_alive) {
                outcome = std::unexpected(ChannelError::Closed);
                break;
            }
            if (state.size() >= state.capacity) {
                outcome = std::unexpected(ChannelError::Cancelled);
                break;
            }
            for (; value != values.end() && state.size() < state.capacity; ++value)
                state.queue.push_back(std::move(*value));
        }
        const bool wake = state.receiver_blocked;
        lock.unlock();
        values.clear();
        if (wake) state.not_empty.notify_one();
        return outcome;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->not_empty.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Waits for the next value. Closed once every sender is gone and the queue is empty.
    std::expected<T, ChannelError> recv(std::stop_token stop = {}) {
        auto& state = *state_;
        auto lock = wait_for_value(stop);
        if (!state.empty()) return pop(lock);
        if (state.senders > 0) return std::unexpected(ChannelError::Cancelled);
        return std::unexpected(ChannelError::Closed);
    }

    // Waits for the next value, then takes it and every value queued behind it into `into` (cleared
    // first, its capacity kept), in order: one lock and at most one wake-up of the senders per batch.
    // Closed once every sender is gone and the queue is empty.
    std::expected<void, ChannelError> recv_all(std::vector<T>& into, std::stop_token stop = {}) {
        into.clear();
        auto& state = *state_;
        auto lock = wait_for_value(stop);
        if (state.empty())
            return std::unexpected(state.senders > 0 ? ChannelError::Cancelled : ChannelError::Closed);
        state.take_all(into);
        const bool wake = state.blocked_senders > 0;
        lock.unlock();
        if (wake) state.not_full.notify_all();
        return {};
    }

    // Takes the next value if one is queued, without waiting.
    std::expected<T, ChannelError> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (!state_->empty()) return pop(lock);
        return std::unexpected(state_->senders == 0 ? ChannelError::Closed : ChannelError::Empty);
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // Waits until a value is queued, every sender is gone or `stop` is requested; the lock stays held.
    std::unique_lock<std::mutex> wait_for_value(std::stop_token stop) {
        auto& state = *state_;
        std::unique_lock lock(state.mutex);
        if (state.empty() && state.senders > 0) {
            state.receiver_blocked = true;
            state.not_empty.wait(lock, stop, [&] { return !state.empty() || state.senders == 0; });
            state.receiver_blocked = false;
        }
        return lock;
    }

    T pop(std::unique_lock<std::mutex>& lock) {
        T value = state_->take_front();
        const bool wake = state_->blocked_senders > 0;
        lock.unlock();
        if (wake) state_->not_full.notify_one();
        return value;
    }

    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
            state_->head = 0;
        }
        state_->not_full.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` undelivered values.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime
