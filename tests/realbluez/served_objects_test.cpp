// The BlueZ server's objects on the guest's bus: only bluetoothd may call them. Any other peer (here busctl)
// is refused, and learns no value.
#include <gtest/gtest.h>

#include <sstream>

#include "gattlink/bluez.hpp"
#include "gattlink/device_profile.hpp"
#include "server_world.hpp"

namespace server_contract {
namespace {

// Every unique name on the guest's bus (its busctl shows no process behind them): the serving's is among
// them.
std::vector<std::string> unique_bus_names() {
    std::vector<std::string> names;
    std::istringstream listed(busctl({"list", "--no-legend", "--unique"}));
    for (std::string line; std::getline(listed, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

TEST(ServedObjects, AnswerBluetoothdAloneAndRefuseEveryOtherCaller) {
    const auto profile =
        gattlink::load_device_profile(std::string(TESSALY_DOCS) + "/examples/hand-written-profile.json");
    ASSERT_TRUE(profile) << profile.error();
    auto server = gattlink::bluez::make_bluez_server();
    gattlink::server::ServeOptions options;
    options.adapter = RigServerWorld::kServingAdapter;
    auto serving = server->serve(*profile, options);
    ASSERT_TRUE(serving) << serving.error().text;
    ASSERT_TRUE((*serving)->report().handles_kept);

    // The readable characteristic at 0x0102 and the writable one at 0x0104.
    const std::string service = "/org/tessaly/peripheral/app1/service0100";
    const std::vector<std::vector<std::string>> calls = {
        {"call", "", service + "/char0102", "org.bluez.GattCharacteristic1", "ReadValue", "a{sv}", "0"},
        {"call", "", service + "/char0104", "org.bluez.GattCharacteristic1", "WriteValue", "aya{sv}", "1",
         "255", "0"},
        {"call", "", service + "/char0106", "org.bluez.GattCharacteristic1", "StartNotify"},
    };
    std::size_t refused = 0;
    for (const auto& name : unique_bus_names()) {
        for (auto call : calls) {
            call[1] = name;
            SCOPED_TRACE(name + " " + call[4]);
            const auto outcome = run_busctl(call);
            EXPECT_NE(outcome.status, 0) << outcome.out;
            if (outcome.out.find("Only bluetoothd may call Tessaly's served objects") != std::string::npos)
                ++refused;
        }
    }
    // The serving's own connection holds the objects and refused each call.
    EXPECT_EQ(refused, calls.size());
    EXPECT_TRUE((*serving)->stop());
    // Nothing was written or subscribed through those calls.
    std::vector<gattlink::server::Activity> activities;
    while (auto activity = (*serving)->next_activity({})) activities.push_back(*activity);
    EXPECT_TRUE(activities.empty());
}

}  // namespace
}  // namespace server_contract
