// A crowded room: many advertisers with lifelike names (some none), company data and advertised
// services, whose RSSI drifts every second while a few percent leave and as many come (back).
//
//   sim::add_crowd(central, 5000);  // one ticker moves them all, once a second, until the central goes
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gattlink/sim/central.hpp"
#include "gattlink/sim/peripheral.hpp"

namespace gattlink::sim {

class Crowd {
  public:
    // Adds `count` advertisers to the central; a further twentieth wait outside to come in later.
    // Deterministic for one seed. The central must outlive the crowd (add_crowd makes the central keep it).
    Crowd(SimCentral& central, std::size_t count, std::uint32_t seed = 1);

    // One second of the room: every advertiser present is heard with a drifted RSSI, then
    // max(1, count / 50) of them leave and as many of those outside come in.
    void step();

    // The advertisers present now, in the order they came in.
    std::size_t present() const { return present_.size(); }

  private:
    struct Member {
        std::size_t index;
        std::int16_t base_rssi;
        std::int16_t rssi;
        std::shared_ptr<SimPeripheral> peripheral;  // while present
    };

    std::uint32_t next_random();
    void enter(Member& member);

    SimCentral& central_;
    std::vector<Member> members_;
    std::vector<std::size_t> present_;  // indexes into members_
    std::vector<std::size_t> outside_;
    std::uint32_t seed_;
};

// A crowd of `count` in the central, moved once a second by one ticker for as long as the central lives.
void add_crowd(const std::shared_ptr<SimCentral>& central, std::size_t count);

}  // namespace gattlink::sim
