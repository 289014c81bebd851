// The profile written by hand in docs/device-profile.md: the page shows the example file itself, it serves as
// a captured one does, and a hand-writer's mistakes are refused naming their field.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gattlink/device_profile.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/server.hpp"

namespace {

namespace central = gattlink::central;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty string, not an error, so a caller that depends on
// the content has to check for that. Binary mode keeps line endings as they are, which the
// byte-for-byte search in the page needs.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kExample = std::string(TESSALY_DOCS) + "/examples/hand-written-profile.json";

TEST(HandWrittenProfile, TheDocumentShowsTheExampleFileAsItIs) {
    const auto example = read_file(kExample);
    // Without this check a missing example would turn the search below into one for an empty code
    // block.
    ASSERT_FALSE(example.empty());
    // The fences are part of the text searched for, so the block must hold the whole file and
    // nothing else. The file has to end in a line break for the closing fence to stand on its own
    // line.
    EXPECT_NE(read_file(std::string(TESSALY_DOCS) + "/device-profile.md").find("```json\n" + example + "```"),
              std::string::npos);
}

TEST(HandWrittenProfile, ServesItsReadsWritesAndNotifications) {
    const auto profile = gattlink::load_device_profile(kExample);
    ASSERT_TRUE(profile) << profile.error();
    auto simulated = std::make_shared<gattlink::sim::SimCentral>();
    gattlink::sim::SimServer server(simulated);
    auto serving = server.serve(*profile, {});
    ASSERT_TRUE(serving) << serving.error().text;
    // A serving can start and still have parts refused, so success alone does not show that the
    // whole profile is served.
    EXPECT_TRUE((*serving)->report().refusals.empty());
    std::shared_ptr<central::Peripheral> peripheral;
    const auto listed = simulated->adapter(0)->peripherals();
    for (const auto& each : *listed) {
        // The remote side knows the served peripheral by the address of the adapter that serves
        // it, which the report gives.
        if (each->id() == (*serving)->report().adapter) peripheral = each;
    }
    ASSERT_TRUE(peripheral);
    ASSERT_TRUE(peripheral->connect());
    ASSERT_TRUE(peripheral->discover_services());
    // The indexes below count in handle order: 0 is read, 1 is written and read back, 2 notifies.
    const auto characteristics = central::in_handle_order(peripheral->services()).front().characteristics;
    ASSERT_EQ(characteristics.size(), 3u);
    EXPECT_EQ(peripheral->read(characteristics[0]), (Bytes{'H', 'e', 'l', 'l', 'o'}));
    ASSERT_TRUE(peripheral->write(characteristics[1], Bytes{0x07}, central::WriteType::WithResponse));
    EXPECT_EQ(peripheral->read(characteristics[1]), Bytes{0x07});
    // The stream is opened before subscribing, so it is already there when the first notification
    // comes.
    auto stream = peripheral->notifications();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(peripheral->subscribe(characteristics[2]));
    std::vector<Bytes> received;
    while (received.size() < 3) {
        auto next = (*stream)->next({});
        ASSERT_TRUE(next);
        received.push_back(next->value);
    }
    EXPECT_EQ(received, (std::vector<Bytes>{{0x01}, {0x02}, {0x03}}));
}

TEST(HandWrittenProfile, AMistakeIsRefusedNamingItsField) {
    using Json = nlohmann::ordered_json;
    const auto example = Json::parse(read_file(kExample));
    // Each case makes one edit. Its error gives the path to the field with zero-based indexes, so
    // the third notification is notifications[2]; setting its t_us to 1 puts it before the second
    // one.
    const struct {
        const char* mistake;
        void (*make)(Json&);
        const char* error;
    } cases[] = {
        {"a characteristic without descriptors",
         [](Json& p) { p["services"][0]["characteristics"][0].erase("descriptors"); },
         "Invalid device profile: services[0].characteristics[0].descriptors: missing"},
        {"a value handle that does not follow its declaration",
         [](Json& p) { p["services"][0]["characteristics"][1]["value_handle"] = 261; },
         "Invalid device profile: services[0].characteristics[1].value_handle: not the handle after the "
         "characteristic's"},
        {"a property misspelt",
         [](Json& p) { p["services"][0]["characteristics"][2]["properties"][0] = "notifies"; },
         "Invalid device profile: services[0].characteristics[2].properties[0]: not a characteristic "
         "property"},
        {"a notification of the readable characteristic",
         [](Json& p) { p["notifications"][1]["handle"] = 258; },
         "Invalid device profile: notifications[1].handle: no characteristic of the profile notifies or "
         "indicates "
         "there"},
        {"notifications out of order", [](Json& p) { p["notifications"][2]["t_us"] = 1; },
         "Invalid device profile: notifications[2].t_us: earlier than the notification before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mistake);
        // Edits are made to a copy: a mistake left over from an earlier case could be reported in
        // place of the one under test.
        auto broken = example;
        c.make(broken);
        const auto read = gattlink::parse_device_profile(broken.dump());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

}  // namespace
