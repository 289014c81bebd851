/*
 * Lets a test hold up, fail and count the calls made on a simulated object. A call passes through
 * FaultPlan::enter, which counts it, writes it to the journal, waits at a gate if one is set and
 * then returns the planned error, or nullopt to let the call go ahead. Plans may change from
 * another thread while calls run, so plan, gate and journal each guard their state with a mutex of
 * their own.
 */
#include "gattlink/sim/faults.hpp"

#include <utility>

namespace gattlink::sim {

std::string_view call_name(Call call) {
    switch (call) {
        case Call::Adapters:
            return "adapters";
        case Call::StartScan:
            return "start_scan";
        case Call::StopScan:
            return "stop_scan";
        case Call::Peripherals:
            return "peripherals";
        case Call::Properties:
            return "properties";
        case Call::IsConnected:
            return "is_connected";
        case Call::Connect:
            return "connect";
        case Call::Disconnect:
            return "disconnect";
        case Call::DiscoverServices:
            return "discover_services";
        case Call::Read:
            return "read";
        case Call::Write:
            return "write";
        case Call::Subscribe:
            return "subscribe";
        case Call::Notifications:
            return "notifications";
        case Call::Unsubscribe:
            return "unsubscribe";
        case Call::ReadDescriptor:
            return "read_descriptor";
        case Call::SetPowered:
            return "set_powered";
        case Call::Services:
            return "services";
        case Call::PairingState:
            return "pairing_state";
        case Call::Pair:
            return "pair";
        case Call::Forget:
            return "forget";
    }
    return "?";
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

// Counts the arrival before waiting, even at an open gate, and wakes wait_for_arrivals, which
// shares the condition variable with the callers held here.
void Gate::pass() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
}

// Counts arrivals since the gate was made, not callers still held; false means guard ran out
// first.
bool Gate::wait_for_arrivals(std::size_t count, std::chrono::milliseconds guard) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [&] { return arrivals_ >= count; });
}

std::size_t Gate::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

void CallJournal::enable(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
}

void CallJournal::record(Call call, std::string_view subject) {
    std::lock_guard lock(mutex_);
    if (enabled_) records_.push_back({call, std::string(subject)});
}

std::vector<CallRecord> CallJournal::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

FaultPlan::FaultPlan(std::shared_ptr<CallJournal> journal, std::string subject)
    : journal_(std::move(journal)), subject_(std::move(subject)) {}

void FaultPlan::fail(Call call, Error error) {
    std::lock_guard lock(mutex_);
    plans_[call].always = std::move(error);
}

// Holds one error, not a queue: a second call before the next enter replaces the first.
void FaultPlan::fail_next(Call call, Error error) {
    std::lock_guard lock(mutex_);
    plans_[call].once = std::move(error);
}

// Clears both errors but leaves the gate and the count.
void FaultPlan::heal(Call call) {
    std::lock_guard lock(mutex_);
    auto& plan = plans_[call];
    plan.always.reset();
    plan.once.reset();
}

// A new gate replaces the old one for later calls; callers held at the old gate stay there until
// that one is opened.
std::shared_ptr<Gate> FaultPlan::gate(Call call) {
    auto gate = std::make_shared<Gate>();
    std::lock_guard lock(mutex_);
    plans_[call].gate = gate;
    return gate;
}

std::size_t FaultPlan::count(Call call) const {
    std::lock_guard lock(mutex_);
    const auto plan = plans_.find(call);
    return plan == plans_.end() ? 0 : plan->second.count;
}

std::optional<Error> FaultPlan::enter(Call call) {
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(mutex_);
        auto& plan = plans_[call];
        ++plan.count;
        // The copy keeps the gate alive and lets the wait happen without mutex_, so fail, heal and
        // count still work meanwhile.
        gate = plan.gate;
    }
    if (journal_) journal_->record(call, subject_);
    if (gate) gate->pass();
    // The error is decided after the gate, so a test may plan it while the call waits.
    std::lock_guard lock(mutex_);
    auto& plan = plans_[call];
    // The one-time error wins over the lasting one and is cleared as it is returned.
    if (plan.once) return std::exchange(plan.once, std::nullopt);
    return plan.always;
}

}  // namespace gattlink::sim
