/*
 * Joins two centrals into one: the system's, called primary, and a second one beside it whose
 * peripherals are twins. CompositeCentral wraps the primary's first adapter in a CompositeAdapter,
 * which scans on both sides and lists the peripherals of both. On the way into that list,
 * BesideNames swaps a twin whose identifier clashes for a Renamed, which forwards calls to it
 * under a new identifier. Adapters are wrapped afresh on each call, so the renames live in one
 * BesideNames that the central shares with all of them.
 */
#include "gattlink/composite.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace gattlink {

namespace {

using central::Adapter;
using central::Peripheral;
using central::Result;

// A peripheral of `beside` listed under another identifier; everything else is its own.
class Renamed final : public Peripheral {
  public:
    // Holds a share of the real peripheral, which also keeps its address from being reused while
    // BesideNames has it as a key.
    Renamed(std::shared_ptr<Peripheral> peripheral, std::string id)
        : peripheral_(std::move(peripheral)), id_(std::move(id)) {}

    std::string id() const override { return id_; }
    std::array<std::uint8_t, 6> address() const override { return peripheral_->address(); }
    Result<std::optional<central::PeripheralProperties>> properties() override {
        return peripheral_->properties();
    }
    Result<bool> is_connected() override { return peripheral_->is_connected(); }
    Result<central::AdvertisingData> advertising() override { return peripheral_->advertising(); }
    Result<central::Sightings> sightings() override { return peripheral_->sightings(); }
    Result<std::optional<central::WallClock::time_point>> last_seen() override {
        return peripheral_->last_seen();
    }
    Result<void> connect() override { return peripheral_->connect(); }
    Result<void> disconnect() override { return peripheral_->disconnect(); }
    Result<void> discover_services() override { return peripheral_->discover_services(); }
    std::vector<central::Service> services() override { return peripheral_->services(); }
    std::vector<central::Characteristic> characteristics() override { return peripheral_->characteristics(); }
    Result<std::vector<std::uint8_t>> read(const central::Characteristic& characteristic) override {
        return peripheral_->read(characteristic);
    }
    Result<void> write(const central::Characteristic& characteristic, std::span<const std::uint8_t> value,
                       central::WriteType type) override {
        return peripheral_->write(characteristic, value, type);
    }
    Result<void> subscribe(const central::Characteristic& characteristic) override {
        return peripheral_->subscribe(characteristic);
    }
    Result<void> unsubscribe(const central::Characteristic& characteristic) override {
        return peripheral_->unsubscribe(characteristic);
    }
    Result<std::unique_ptr<central::NotificationStream>> notifications() override {
        return peripheral_->notifications();
    }
    Result<std::vector<std::uint8_t>> read_descriptor(const central::Descriptor& descriptor) override {
        return peripheral_->read_descriptor(descriptor);
    }
    std::optional<std::uint16_t> mtu() override { return peripheral_->mtu(); }
    Result<central::PairingState> pairing_state() override { return peripheral_->pairing_state(); }
    Result<void> pair(central::PairingAgent& agent) override { return peripheral_->pair(agent); }
    Result<void> forget() override { return peripheral_->forget(); }

  private:
    std::shared_ptr<Peripheral> peripheral_;
    std::string id_;
};

// The identifiers `beside`'s peripherals are listed by: their own, until a peripheral of the primary
// is listed with it (the device a twin was captured from comes into range); from then on, for good,
// twin_id's "{id} (twin)", so that one identifier always names one device.
class BesideNames {
  public:
    // Replaces entries of `beside` in place and leaves `primary` as it is. The identifiers are
    // read before the lock is taken, so no peripheral is called while it is held.
    void rename(std::vector<std::shared_ptr<Peripheral>>& beside,
                const std::vector<std::shared_ptr<Peripheral>>& primary) {
        // Nothing beside (no twin open): the primary's thousands in a crowd need no names taken.
        if (beside.empty()) return;
        std::vector<std::string> held;
        for (const auto& peripheral : primary) held.push_back(peripheral->id());
        // Laid out as the primary's identifiers followed by those of `beside` in order, so
        // beside[i] has its own at held.size() + i. New names go on the end and don't shift these.
        auto taken = held;
        for (const auto& peripheral : beside) taken.push_back(peripheral->id());
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < beside.size(); ++i) {
            auto& peripheral = beside[i];
            // Looked up by object, not by identifier: once renamed, a peripheral keeps the same
            // Renamed even after the primary stops listing the one it clashed with.
            auto found = renamed_.find(peripheral.get());
            if (found == renamed_.end()) {
                const auto own = taken[held.size() + i];
                // No clash so far: it stays under its own identifier and is checked again at the
                // next listing.
                if (std::ranges::find(held, own) == held.end()) continue;
                // With "A" listed by the primary and by two new peripherals beside, the first
                // becomes "A (twin)". Adding that to `taken` is what makes the second "A (twin 2)"
                // instead of the same name again.
                auto id = twin_id(own, taken);
                taken.push_back(id);
                found =
                    renamed_.emplace(peripheral.get(), std::make_shared<Renamed>(peripheral, std::move(id)))
                        .first;
            }
            peripheral = found->second;
        }
    }

  private:
    std::mutex mutex_;
    // By the peripheral renamed, which its Renamed keeps alive.
    std::map<const Peripheral*, std::shared_ptr<Peripheral>> renamed_;
};

// A failed query and an empty list both give null, so callers treat a side without an adapter as
// having nothing to add.
std::shared_ptr<Adapter> first_adapter(central::Central& central) {
    auto adapters = central.adapters();
    if (!adapters || adapters->empty()) return nullptr;
    return adapters->front();
}

// Looks up the adapter beside anew in each call instead of keeping it, so it follows whatever that
// central lists at the time.
class CompositeAdapter final : public Adapter {
  public:
    CompositeAdapter(std::shared_ptr<Adapter> primary, std::shared_ptr<central::Central> beside,
                     std::shared_ptr<BesideNames> names)
        : primary_(std::move(primary)), beside_(std::move(beside)), names_(std::move(names)) {}

    // The system adapter is the one described.
    Result<central::AdapterInfo> info() override { return primary_->info(); }
    Result<void> set_powered(bool powered) override { return primary_->set_powered(powered); }

    // The scan beside is started even when the primary's fails, and its own outcome is dropped:
    // the caller hears about the system adapter alone.
    Result<void> start_scan(std::span<const Uuid> services) override {
        auto started = primary_->start_scan(services);
        if (auto other = first_adapter(*beside_)) (void)other->start_scan(services);
        return started;
    }

    // Stops both sides whatever the primary answers, for the same reason that start_scan starts
    // both.
    Result<void> stop_scan() override {
        auto stopped = primary_->stop_scan();
        if (auto other = first_adapter(*beside_)) (void)other->stop_scan();
        return stopped;
    }

    // A failure of the primary is the answer, while one beside just leaves its peripherals out.
    Result<std::vector<std::shared_ptr<Peripheral>>> peripherals() override {
        auto listed = primary_->peripherals();
        if (!listed) return listed;
        if (auto other = first_adapter(*beside_)) {
            if (auto more = other->peripherals()) {
                // Has to come before the insert: rename compares the two lists, and afterwards the
                // clashing identifiers would already be in one.
                names_->rename(*more, *listed);
                listed->insert(listed->end(), more->begin(), more->end());
            }
        }
        return listed;
    }

  private:
    std::shared_ptr<Adapter> primary_;
    std::shared_ptr<central::Central> beside_;
    std::shared_ptr<BesideNames> names_;
};

class CompositeCentral final : public central::Central {
  public:
    CompositeCentral(std::shared_ptr<central::Central> primary, std::shared_ptr<central::Central> beside)
        : primary_(std::move(primary)), beside_(std::move(beside)) {}

    // Wraps the first adapter and passes the others through, so that each twin is listed once and
    // not under every adapter. When the primary has no adapter or fails, the adapters beside stand
    // in, but just while the first of them lists a peripheral; otherwise the primary's own answer,
    // error included, is returned.
    Result<std::vector<std::shared_ptr<Adapter>>> adapters() override {
        auto adapters = primary_->adapters();
        if (adapters && !adapters->empty()) {
            (*adapters)[0] = std::make_shared<CompositeAdapter>((*adapters)[0], beside_, names_);
            return adapters;
        }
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
    // Shared with every CompositeAdapter made here; names kept per adapter would be lost at the
    // next adapters() call.
    std::shared_ptr<BesideNames> names_ = std::make_shared<BesideNames>();
};

}  // namespace

// Returns `id` itself when it is free, so a caller that wants a new name must have `id` in
// `taken`, as rename does. Otherwise it tries "X (twin)", "X (twin 2)", "X (twin 3)" and so on;
// the loop ends because `taken` is finite and each candidate differs.
std::string twin_id(const std::string& id, const std::vector<std::string>& taken) {
    const auto free = [&](const std::string& candidate) {
        return std::ranges::find(taken, candidate) == taken.end();
    };
    if (free(id)) return id;
    for (std::size_t n = 1;; ++n) {
        std::string candidate = id + (n == 1 ? " (twin)" : " (twin " + std::to_string(n) + ")");
        if (free(candidate)) return candidate;
    }
}

// Neither may be null: adapters() uses both without a check.
std::shared_ptr<central::Central> make_composite_central(std::shared_ptr<central::Central> primary,
                                                         std::shared_ptr<central::Central> beside) {
    return std::make_shared<CompositeCentral>(std::move(primary), std::move(beside));
}

}  // namespace gattlink
