// The composite central lists the second central's peripherals beside the first's.
#include "gattlink/composite.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gattlink/sim.hpp"

namespace gattlink {
namespace {

// Keeps the order and any duplicates of the list, so comparing the result checks which peripherals
// are listed, how often and in what order.
std::vector<std::string> ids(const std::vector<std::shared_ptr<central::Peripheral>>& peripherals) {
    std::vector<std::string> out;
    for (const auto& peripheral : peripherals) out.push_back(peripheral->id());
    return out;
}

struct Centrals {
    std::shared_ptr<sim::SimCentral> system = std::make_shared<sim::SimCentral>();
    std::shared_ptr<sim::SimCentral> twins = std::make_shared<sim::SimCentral>();
    // Built from the two members above, which must stay declared before it because members are
    // initialised in declaration order.
    std::shared_ptr<central::Central> both = make_composite_central(system, twins);
};

TEST(CompositeCentral, ListsTheTwinsAfterTheSystemsDevicesAndScansBoth) {
    Centrals centrals;
    centrals.system->add(sim::PeripheralBuilder("AA:00:00:00:00:01"));
    centrals.twins->add(sim::PeripheralBuilder("BB:00:00:00:00:01"));
    // Only the second central's adapter refuses to scan. The composite's start_scan must still
    // succeed, while the call count of 1 further down shows that this adapter was asked.
    centrals.twins->adapter()->faults().fail(
        sim::Call::StartScan, {ErrorKind::permission, std::string(central::errors::kPermissionDenied)});
    auto adapters = centrals.both->adapters();
    ASSERT_TRUE(adapters.has_value());
    // Each central has an adapter of its own, yet one comes out: the composite merges the two
    // instead of listing them side by side.
    ASSERT_EQ(adapters->size(), 1u);
    auto& adapter = *adapters->front();
    EXPECT_EQ(ids(adapter.peripherals().value()),
              (std::vector<std::string>{"AA:00:00:00:00:01", "BB:00:00:00:00:01"}));

    // The system adapter's answer is the answer; the twins' refusal is not.
    EXPECT_TRUE(adapter.start_scan({}).has_value());
    EXPECT_TRUE(centrals.system->adapter()->scanning());
    EXPECT_EQ(centrals.twins->adapter()->faults().count(sim::Call::StartScan), 1u);
    ASSERT_TRUE(adapter.stop_scan().has_value());
    EXPECT_FALSE(centrals.system->adapter()->scanning());

    // The second central can still list its device, but a failure of the first one's list replaces
    // the whole answer rather than shortening it.
    centrals.system->adapter()->faults().fail(sim::Call::Peripherals,
                                              {ErrorKind::bus_lost, "The bus went away"});
    EXPECT_EQ(adapter.peripherals().error().text, "The bus went away");
}

// A twin opened before the device it was captured from came into range keeps the device's identifier
// until the device is listed; from then on it is "{id} (twin)", and each identifier names one device.
TEST(CompositeCentral, ATwinBesideItsDeviceIsListedAsTheTwinFromThenOn) {
    Centrals centrals;
    const std::string id = "AA:00:00:00:00:01";
    centrals.twins->add(sim::PeripheralBuilder(id).name("Captured"));
    auto adapter = centrals.both->adapters().value().front();
    EXPECT_EQ(ids(adapter->peripherals().value()), std::vector<std::string>{id});

    centrals.system->add(sim::PeripheralBuilder(id).name("Real"));
    auto listed = adapter->peripherals().value();
    ASSERT_EQ(ids(listed), (std::vector<std::string>{id, id + " (twin)"}));
    EXPECT_EQ(listed[1]->properties().value()->local_name, "Captured");
    // The same twin each time, under the same name, also once the device is gone again.
    EXPECT_EQ(adapter->peripherals().value()[1], listed[1]);
    centrals.system->remove(id);
    EXPECT_EQ(ids(centrals.both->adapters().value().front()->peripherals().value()),
              std::vector<std::string>{id + " (twin)"});
}

TEST(CompositeCentral, WithoutASystemAdapterListsTheTwinsAloneOrAnswersAsTheSystemDoes) {
    Centrals centrals;
    centrals.system->remove_adapters();
    // With no system adapter and no twin added yet, the answer is a successful empty list, not an
    // error.
    auto none = centrals.both->adapters();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    centrals.system->faults().fail(sim::Call::Adapters, {ErrorKind::service_unavailable, "No bluetoothd"});
    EXPECT_EQ(centrals.both->adapters().error().text, "No bluetoothd");

    // Nothing but this new peripheral changes between the two calls, and the answer turns from the
    // system's error into one adapter.
    centrals.twins->add(sim::PeripheralBuilder("BB:00:00:00:00:01"));
    auto twins_only = centrals.both->adapters();
    ASSERT_TRUE(twins_only.has_value());
    ASSERT_EQ(twins_only->size(), 1u);
    EXPECT_EQ(ids(twins_only->front()->peripherals().value()),
              (std::vector<std::string>{"BB:00:00:00:00:01"}));
}

}  // namespace
}  // namespace gattlink
