// Fault injection for the simulated central: every call can be made to fail with a chosen error,
// to wait at a gate until a test opens it, and is counted (and optionally journaled) on arrival.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gattlink/error.hpp"

namespace gattlink::sim {

// Every call the simulated central answers.
enum class Call {
    Adapters,
    StartScan,
    StopScan,
    Peripherals,
    Properties,
    IsConnected,
    Connect,
    Disconnect,
    DiscoverServices,
    Read,
    Write,
    Subscribe,
    Notifications,
    Unsubscribe,
    ReadDescriptor,
    SetPowered,
    // A snapshot of the services (services() or characteristics()): counted and gated, never failed.
    Services,
    PairingState,
    Pair,
    Forget,
};

// The call's name in the central's own words ("read_descriptor"). Every call has one: the compiler
// checks the switch that names them.
std::string_view call_name(Call call);

// A call that arrives at a closed gate waits until the gate opens; an open gate lets every call
// through. Tests use it to hold a call (and whatever locks its caller holds) at a known point.
class Gate {
  public:
    void open();
    // Called by the simulated central on arrival.
    void pass();
    // Waits until `count` calls have arrived (passed or waiting). False if `guard` ran out first:
    // the guard only keeps a broken test from hanging.
    bool wait_for_arrivals(std::size_t count,
                           std::chrono::milliseconds guard = std::chrono::seconds(20)) const;
    std::size_t arrivals() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t arrivals_ = 0;
    bool open_ = false;
};

// One recorded call: what was called and on which object ("" for the central and its adapters).
struct CallRecord {
    Call call;
    std::string subject;
    friend bool operator==(const CallRecord&, const CallRecord&) = default;
};

// The order in which calls arrived across the whole simulated central. Off until enabled, so a
// long-running demo does not grow it without bound.
class CallJournal {
  public:
    void enable(bool on = true);
    void record(Call call, std::string_view subject);
    std::vector<CallRecord> records() const;

  private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::vector<CallRecord> records_;
};

// The faults planned for one simulated object and the count of its calls.
class FaultPlan {
  public:
    FaultPlan(std::shared_ptr<CallJournal> journal, std::string subject);

    // Every later call of this kind fails with `error` (a text of central::errors or any other, with
    // the kind a real central would give it).
    void fail(Call call, Error error);
    // Only the next call of this kind fails with `error`.
    void fail_next(Call call, Error error);
    // Later calls of this kind succeed again.
    void heal(Call call);
    // Later calls of this kind wait at the returned (closed) gate until it is opened.
    std::shared_ptr<Gate> gate(Call call);
    // Calls of this kind that have arrived, failed and gated ones included.
    std::size_t count(Call call) const;

    // For the simulated objects: counts and journals the call, waits at its gate if one is set,
    // then answers the error to inject, if any.
    std::optional<Error> enter(Call call);

  private:
    struct Plan {
        std::optional<Error> always;
        std::optional<Error> once;
        std::shared_ptr<Gate> gate;
        std::size_t count = 0;
    };

    std::shared_ptr<CallJournal> journal_;
    std::string subject_;
    mutable std::mutex mutex_;
    std::map<Call, Plan> plans_;  // a call is planned once it is first named
};

}  // namespace gattlink::sim
