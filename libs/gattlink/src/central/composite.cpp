/*
 * Presents two centrals as one. adapters() wraps the primary's first adapter in a
 * CompositeAdapter, which forwards scans to both sides and appends the other side's peripherals to
 * the primary's. The primary's results decide success or failure, and the other side's errors are
 * dropped. If the primary offers no adapter, the other central's adapters stand in, provided its
 * first one lists a peripheral.
 */
#include "gattlink/composite.hpp"

#include <utility>

namespace gattlink {

namespace {

using central::Adapter;
using central::Peripheral;
using central::Result;

// A failed call and an empty list both give nullptr, so callers need a single test.
std::shared_ptr<Adapter> first_adapter(central::Central& central) {
    auto adapters = central.adapters();
    if (!adapters || adapters->empty()) return nullptr;
    return adapters->front();
}

class CompositeAdapter final : public Adapter {
  public:
    CompositeAdapter(std::shared_ptr<Adapter> primary, std::shared_ptr<central::Central> beside)
        : primary_(std::move(primary)), beside_(std::move(beside)) {}

    // The system adapter is the one described.
    Result<central::AdapterInfo> info() override { return primary_->info(); }
    Result<void> set_powered(bool powered) override { return primary_->set_powered(powered); }

    // The other side is looked up afresh on each call and started even when the primary failed;
    // its own result is discarded.
    Result<void> start_scan(std::span<const Uuid> services) override {
        auto started = primary_->start_scan(services);
        if (auto other = first_adapter(*beside_)) (void)other->start_scan(services);
        return started;
    }

    Result<void> stop_scan() override {
        auto stopped = primary_->stop_scan();
        if (auto other = first_adapter(*beside_)) (void)other->stop_scan();
        return stopped;
    }

    Result<std::vector<std::shared_ptr<Peripheral>>> peripherals() override {
        auto listed = primary_->peripherals();
        if (!listed) return listed;
        if (auto other = first_adapter(*beside_)) {
            // Appended without a check for duplicates: a peripheral listed by both sides appears
            // twice, the primary's entry first.
            if (auto more = other->peripherals()) listed->insert(listed->end(), more->begin(), more->end());
        }
        return listed;
    }

  private:
    std::shared_ptr<Adapter> primary_;
    std::shared_ptr<central::Central> beside_;
};

class CompositeCentral final : public central::Central {
  public:
    CompositeCentral(std::shared_ptr<central::Central> primary, std::shared_ptr<central::Central> beside)
        : primary_(std::move(primary)), beside_(std::move(beside)) {}

    Result<std::vector<std::shared_ptr<Adapter>>> adapters() override {
        auto adapters = primary_->adapters();
        // Only the first adapter is wrapped; wrapping more would list the other side's peripherals
        // once per adapter. The wrapper is new on each call, so adapter pointers from two calls
        // differ.
        if (adapters && !adapters->empty()) {
            (*adapters)[0] = std::make_shared<CompositeAdapter>((*adapters)[0], beside_);
            return adapters;
        }
        // Reached when the primary failed or has no adapters. With nothing to show on the other
        // side either, the primary's own result goes back, its error included.
        auto other = first_adapter(*beside_);
        if (!other) return adapters;
        auto twins = other->peripherals();
        if (!twins || twins->empty()) return adapters;
        return beside_->adapters();
    }

    // The system's adapters are the ones that come and go; twins are opened by the user.
    std::uint64_t wait_for_change(std::uint64_t seen, std::stop_token stop) override {
        return primary_->wait_for_change(seen, stop);
    }

  private:
    std::shared_ptr<central::Central> primary_;
    std::shared_ptr<central::Central> beside_;
};

}  // namespace

std::shared_ptr<central::Central> make_composite_central(std::shared_ptr<central::Central> primary,
                                                         std::shared_ptr<central::Central> beside) {
    return std::make_shared<CompositeCentral>(std::move(primary), std::move(beside));
}

}  // namespace gattlink
