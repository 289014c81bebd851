#include "host/outbox.hpp"

#include <utility>

namespace host {

Outbox::Outbox(std::size_t max_pending_scripts) : max_pending_scripts_(max_pending_scripts) {}

bool Outbox::push_script(std::string piece, bool may_wait) {
    std::unique_lock lock(mutex_);
    if (may_wait) room_.wait(lock, [&] { return scripts_ < max_pending_scripts_; });
    ++scripts_;
    items_.emplace_back(std::move(piece));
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
        scheduled_ = false;
        return step;
    }
    if (auto* action = std::get_if<Action>(&items_.front())) {
        step.kind = Step::Kind::Run;
        step.action = std::move(*action);
        items_.pop_front();
        return step;
    }
    step.kind = Step::Kind::Evaluate;
    while (!items_.empty() && std::holds_alternative<std::string>(items_.front())) {
        step.script += std::get<std::string>(items_.front());
        items_.pop_front();
        --scripts_;
    }
    in_flight_ = true;
    lock.unlock();
    room_.notify_all();
    return step;
}

void Outbox::evaluation_finished() {
    std::lock_guard lock(mutex_);
    in_flight_ = false;
    scheduled_ = true;  // the caller drains next
}

std::size_t Outbox::pending_scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

}  // namespace host
