/*
 * Checks the crowd of simulated advertisers that a Crowd puts into a SimCentral: its size and
 * make-up, how each step changes it, and how it lives inside the demo central. The tests see the
 * room through the adapter's peripheral list, which two helpers reduce to identifiers or to sample
 * counts by identifier. Two tests call step themselves or not at all, so they can expect exact
 * numbers; the last leaves the movement to the demo central and has to poll.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "gattlink/address.hpp"
#include "gattlink/sim.hpp"
#include "support/eventually.hpp"

namespace gattlink::sim {
namespace {

std::set<std::string> listed_ids(SimCentral& central) {
    std::set<std::string> ids;
    const auto listed = central.adapter()->peripherals().value();
    for (const auto& peripheral : listed) ids.insert(peripheral->id());
    return ids;
}

// How many RSSI values were heard of each advertiser listed, by identifier.
std::map<std::string, std::size_t> heard(SimCentral& central) {
    std::map<std::string, std::size_t> samples;
    const auto listed = central.adapter()->peripherals().value();
    for (const auto& peripheral : listed)
        samples[peripheral->id()] = peripheral->sightings().value().rssi.size();
    return samples;
}

TEST(Crowd, FillsTheRoomWithLifelikeAdvertisers) {
    // Zero and one cover the edges of the constructor; only the largest room is big enough to
    // judge shares.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        auto central = std::make_shared<SimCentral>();
        Crowd crowd(*central, count);
        const auto listed = central->adapter()->peripherals().value();
        ASSERT_EQ(listed.size(), count);
        // The set merges equal identifiers, so its size matches the count only if no two
        // advertisers share one.
        EXPECT_EQ(listed_ids(*central).size(), count);
        std::size_t nameless = 0;
        std::size_t with_company = 0;
        std::size_t with_services = 0;
        for (const auto& peripheral : listed) {
            const auto properties = peripheral->properties().value().value();
            ASSERT_TRUE(properties.rssi.has_value());
            EXPECT_TRUE(*properties.rssi <= -39 && *properties.rssi >= -100) << *properties.rssi;
            if (!properties.local_name) ++nameless;
            const auto data = peripheral->advertising().value();
            EXPECT_EQ(data.address_type, central::AddressType::Random);
            EXPECT_EQ(random_address_kind(peripheral->address()), RandomAddressKind::Static);
            if (!data.manufacturer_data.empty()) ++with_company;
            if (!data.service_uuids.empty()) ++with_services;
        }
        // The bounds are strict and wide: 101 to 299 nameless out of 1000 pass, so the mix may
        // vary without failing the test.
        if (count == 1000) {
            EXPECT_TRUE(nameless > 100 && nameless < 300) << nameless;
            EXPECT_TRUE(with_company > 800 && with_company < 950) << with_company;
            EXPECT_TRUE(with_services > 500 && with_services < 800) << with_services;
        }
    }
}

TEST(Crowd, EachSecondEveryoneIsHeardAndAFiftiethComesAndGoes) {
    const struct {
        std::size_t count;
        // A fiftieth of the count, but at least one: 1000 / 50 is 20 and 5000 / 50 is 100, while
        // 40 / 50 would round down to 0 and 1 is expected.
        std::size_t moving;
    } cases[] = {{40, 1}, {1000, 20}, {5000, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto central = std::make_shared<SimCentral>();
        Crowd crowd(*central, c.count);
        for (int second = 0; second < 3; ++second) {
            // Taken anew before each step, since sample counts grow from step to step and are
            // compared with the step just before.
            const auto before = heard(*central);
            crowd.step();
            const auto after = heard(*central);
            ASSERT_EQ(after.size(), c.count);
            std::size_t stayed = 0;
            for (const auto& [id, samples] : after) {
                // Those who stayed were heard once more; those who came in once, as they came.
                const auto known = before.find(id);
                EXPECT_EQ(samples, known == before.end() ? 1u : known->second + 1) << id;
                if (known != before.end()) ++stayed;
            }
            // The total stays the same, so as many left as came in: with 1000, 980 stay, 20 are
            // new and 20 are gone.
            EXPECT_EQ(stayed, c.count - c.moving);
        }
    }
}

TEST(Crowd, TheDemoCrowdMovesByItselfAndStopsWithTheCentral) {
    auto central = make_demo_central({.crowd = 200, .require_scan = false});
    // The crowd may already be moving: newcomers enter a moment before the leavers go, so the room
    // holds the seven demo devices and two hundred advertisers between moves.
    std::set<std::string> first;
    // Each try overwrites the set, so once this succeeds it holds the very listing that had 207
    // entries.
    ASSERT_TRUE(tessaly_test::eventually([&] {
        first = listed_ids(*central);
        return first.size() == 7u + 200u;
    }));
    EXPECT_TRUE(tessaly_test::eventually([&] {
        const auto now = listed_ids(*central);
        return std::ranges::any_of(now, [&](const std::string& id) { return !first.contains(id); });
    }));
    std::weak_ptr<SimCentral> gone = central;
    central.reset();
    // Expires only if the reset dropped the last owner, so this fails if whatever moves the crowd
    // still holds a shared_ptr to the central.
    EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace gattlink::sim
