/*
 * Queues emissions and actions under one mutex and hands them out in order. A push that returns
 * true obliges its caller to schedule a drain, which calls next() until it gets Idle or Deliver;
 * after a delivery, delivery_finished() comes first and then another drain. scheduled_ and
 * in_flight_ together keep a second drain from being scheduled meanwhile.
 */
#include "host/outbox.hpp"

#include <algorithm>
#include <utility>

namespace host {

// Both limits must be at least 1: with 0, a waiting push never sees room, or next() delivers "[]"
// without removing anything.
Outbox::Outbox(std::size_t max_pending, std::size_t max_batch)
    : max_pending_(max_pending), max_batch_(max_batch) {}

bool Outbox::push_emission(std::string emission, bool may_wait) {
    std::unique_lock lock(mutex_);
    if (may_wait) room_.wait(lock, [&] { return emissions_ < max_pending_; });
    ++emissions_;
    items_.emplace_back(std::move(emission));
    if (scheduled_ || in_flight_) return false;
    scheduled_ = true;
    return true;
}

bool Outbox::push_emissions(Emissions emissions, bool may_wait) {
    // An empty run would put a comma with nothing after it into a batch.
    if (emissions.empty()) return false;
    std::unique_lock lock(mutex_);
    if (may_wait) room_.wait(lock, [&] { return emissions_ < max_pending_; });
    emissions_ += emissions.size();
    items_.emplace_back(Run{.emissions = std::move(emissions)});
    if (scheduled_ || in_flight_) return false;
    scheduled_ = true;
    return true;
}

bool Outbox::push_action(Action action) {
    std::lock_guard lock(mutex_);
    items_.emplace_back(std::move(action));
    if (scheduled_ || in_flight_) return false;
    scheduled_ = true;
    return true;
}

Outbox::Step Outbox::next() {
    Step step;
    std::unique_lock lock(mutex_);
    if (in_flight_ || items_.empty()) {
        // Cleared so that the next push schedules again; during a delivery in_flight_ still
        // prevents that.
        scheduled_ = false;
        return step;
    }
    if (auto* action = std::get_if<Action>(&items_.front())) {
        step.kind = Step::Kind::Run;
        step.action = std::move(*action);
        items_.pop_front();
        return step;
    }
    step.kind = Step::Kind::Deliver;
    step.emissions += '[';
    for (std::size_t taken = 0; taken < max_batch_ && !items_.empty();) {
        auto& front = items_.front();
        // Stopping here keeps an action behind the emissions queued before it.
        if (std::holds_alternative<Action>(front)) break;
        if (taken > 0) step.emissions += ',';
        if (auto* single = std::get_if<std::string>(&front)) {
            step.emissions += *single;
            ++taken;
            --emissions_;
            items_.pop_front();
            continue;
        }
        auto& run = std::get<Run>(front);
        // With max_batch_ 4, one single and a run of 5, this takes 3 now and leaves 2 for the next
        // delivery.
        const std::size_t count = std::min(run.emissions.size() - run.taken, max_batch_ - taken);
        step.emissions += run.emissions.range(run.taken, run.taken + count);
        run.taken += count;
        taken += count;
        emissions_ -= count;
        if (run.taken == run.emissions.size()) items_.pop_front();
    }
    step.emissions += ']';
    in_flight_ = true;
    lock.unlock();
    // One batch may free room for several senders, and each rechecks the bound.
    room_.notify_all();
    return step;
}

void Outbox::delivery_finished() {
    std::lock_guard lock(mutex_);
    in_flight_ = false;
    scheduled_ = true;  // the caller drains next
}

std::size_t Outbox::pending_emissions() const {
    std::lock_guard lock(mutex_);
    return emissions_;
}

}  // namespace host
