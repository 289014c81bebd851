// The advertisement commands behind the host's dispatch, over the simulated central: a device's
// details and the incremental listing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_state.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "gattlink/sim.hpp"
#include "host_harness.hpp"
#include "uuid_name_store.hpp"

namespace tessaly {
namespace {

using host::testing::Answer;
namespace central = gattlink::central;
namespace sim = gattlink::sim;
using gattlink::Uuid;

// Keeps the page alive next to the app it is attached to, so a test needs to hold only this.
struct Shell {
    host::AppHandle app;
    std::shared_ptr<host::testing::RecordingPage> page = std::make_shared<host::testing::RecordingPage>();
};

// Builds a complete host around one central: the manager and a name store go into the managed
// state, and dispatch_command answers what the page posts. These tests look only at answers to
// commands, so the receiving end of the event channel is not kept and goes when this function
// returns.
Shell make_shell(std::shared_ptr<central::Central> central) {
    auto [event_tx, event_rx] = runtime::channel<gattlink::BleEvent>(256);
    host::Builder builder;
    builder.manage(std::make_shared<AppState>(
        AppState{std::make_shared<gattlink::BleManager>(std::move(event_tx), std::move(central)),
                 make_user_uuid_name_store()}));
    builder.invoke_handler(dispatch_command);
    Shell shell{std::move(builder).build(host::Context{make_config(shipped_update_settings()), {}, {}})};
    // The label has to be the one that `call` posts to.
    shell.app->attach_page("main", shell.page);
    return shell;
}

// Sends a command as the page would, as JSON text with `cmd` and `args`, and waits for the answer.
// Going through the text means that the checks on arguments and the exact wording of errors are
// tested too.
Answer call(const Shell& shell, std::string_view command,
            const nlohmann::json& args = nlohmann::json::object()) {
    auto answers =
        host::testing::post(*shell.app, "main", nlohmann::json{{"cmd", command}, {"args", args}}.dump())
            ->wait();
    EXPECT_EQ(answers.size(), 1u) << command;
    // The expectation above doesn't stop the function, so an empty list has to be caught here
    // before front() is called on it.
    return answers.empty() ? Answer{} : answers.front();
}

// After a refusal this gives a null JSON value, since there is no answer to parse; the failure is
// already recorded with the command's error text.
nlohmann::json ok_json(const Shell& shell, std::string_view command, const nlohmann::json& args) {
    const auto answer = call(shell, command, args);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
}

// Milliseconds since the epoch, cut down to whole ones, to compare with the `t` of an RSSI sample.
std::int64_t epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(central::WallClock::now().time_since_epoch())
        .count();
}

// Compares complete answers, so member order and the choice between null and a missing member
// count. `random_kind` is there only for a random address of a known kind, while an unknown
// company or appearance keeps its number and gets a null name.
TEST(AppAdvertising, DetailsNameTheCompaniesServicesAppearanceAndAddressKind) {
    auto central = std::make_shared<sim::SimCentral>();
    // Companies, services and advertising structures are added out of order on purpose. The answer
    // sorts them: company 0x0059 (89) comes before 0xFFFE (65534), and structure type 1 before
    // 255.
    central->add(sim::PeripheralBuilder("D3:00:00:00:00:01")
                     .name("Nordic tag")
                     .address_type(central::AddressType::Random)
                     .tx_power(-4)
                     .appearance(0x0341)
                     .manufacturer_data(0xFFFE, {0x01})
                     .manufacturer_data(0x0059, {0x01, 0x02, 0x03})
                     .service_data(Uuid::parse("6e400001-b5a3-f393-e0a9-e50e24dcca9e").value(), {})
                     .service_data(Uuid::from_u16(0x180F), {0x64})
                     .advertised_service(Uuid::parse("6e400001-b5a3-f393-e0a9-e50e24dcca9e").value())
                     .advertised_service(Uuid::from_u16(0x180D))
                     .advertising_structure(0xFF, {0x59, 0x00, 0x01, 0x02, 0x03})
                     .advertising_structure(0x01, {0x06})
                     .advertising_flags({0x06})
                     .connectable(false));
    central->add(sim::PeripheralBuilder("00:1B:DC:00:00:02").address_type(central::AddressType::Public));
    // The two top bits of a random address give its kind. 0x4A starts with 01 and is resolvable,
    // 0x1A below starts with 00 and is non-resolvable, and 0xD3 above starts with 11 and is
    // static. 0x8A starts with 10, which is reserved.
    central->add(sim::PeripheralBuilder("4A:00:00:00:00:03").address_type(central::AddressType::Random));
    central->add(sim::PeripheralBuilder("1A:00:00:00:00:04").address_type(central::AddressType::Random));
    central->add(sim::PeripheralBuilder("8A:00:00:00:00:05").address_type(central::AddressType::Random));
    // No address type is set here, so it is null and no kind is derived, whatever the address
    // looks like.
    central->add(sim::PeripheralBuilder("AA:00:00:00:00:06").appearance(0xFFC0).tx_power(20));
    const Shell shell = make_shell(central);
    ASSERT_TRUE(call(shell, "init_ble").ok);
    // Makes the central's devices known to the manager; without it each request below would be
    // refused as an unknown device.
    ASSERT_TRUE(call(shell, "get_devices").ok);
    // Completes an answer for a device that advertised nothing more: the caller gives the members
    // up to `appearance`, and this adds the empty rest. No RSSI was set for these devices, so they
    // have no history and no times.
    const auto empty = [](std::string middle) {
        return middle +
               R"(,"manufacturer_data":[],"service_data":[],"service_uuids":[],"rssi_history":[],)"
               R"("first_seen":null,"last_seen":null,"advertising_data":[],"advertising_flags":null,)"
               R"("connectable":null})";
    };
    const struct {
        std::string id;
        std::string json;
    } cases[] = {
        {"D3:00:00:00:00:01",
         R"({"id":"D3:00:00:00:00:01","address_type":"random","random_kind":"static","tx_power":-4,)"
         R"("appearance":{"value":833,"name":"Heart Rate Belt"},)"
         R"("manufacturer_data":[{"company_id":89,"company":"Nordic Semiconductor ASA","value":"010203"},)"
         R"({"company_id":65534,"company":null,"value":"01"}],)"
         R"("service_data":[{"uuid":"0000180f-0000-1000-8000-00805f9b34fb","name":"Battery Service","value":"64"},)"
         R"({"uuid":"6e400001-b5a3-f393-e0a9-e50e24dcca9e","name":"Nordic UART Service","value":""}],)"
         R"("service_uuids":[{"uuid":"0000180d-0000-1000-8000-00805f9b34fb","name":"Heart Rate"},)"
         R"({"uuid":"6e400001-b5a3-f393-e0a9-e50e24dcca9e","name":"Nordic UART Service"}],)"
         R"("rssi_history":[],"first_seen":null,"last_seen":null,)"
         R"("advertising_data":[{"type":1,"value":"06"},{"type":255,"value":"5900010203"}],)"
         R"("advertising_flags":"06","connectable":false})"},
        {"00:1B:DC:00:00:02",
         empty(R"({"id":"00:1B:DC:00:00:02","address_type":"public","tx_power":null,"appearance":null)")},
        {"4A:00:00:00:00:03",
         empty(
             R"({"id":"4A:00:00:00:00:03","address_type":"random","random_kind":"resolvable","tx_power":null,)"
             R"("appearance":null)")},
        {"1A:00:00:00:00:04", empty(R"({"id":"1A:00:00:00:00:04","address_type":"random",)"
                                    R"("random_kind":"non-resolvable","tx_power":null,"appearance":null)")},
        // The reserved top bits name no kind.
        {"8A:00:00:00:00:05",
         empty(R"({"id":"8A:00:00:00:00:05","address_type":"random","tx_power":null,"appearance":null)")},
        {"AA:00:00:00:00:06", empty(R"({"id":"AA:00:00:00:00:06","address_type":null,"tx_power":20,)"
                                    R"("appearance":{"value":65472,"name":null})")},
    };
    for (const auto& c : cases) {
        const auto answer = call(shell, "get_device_details", {{"id", c.id}});
        EXPECT_EQ(answer, host::testing::ok(c.json)) << answer.text;
    }
}

TEST(AppAdvertising, DetailsCarryTheRssiHeardWithItsTimeAndRefuseUnknownDevices) {
    auto central = std::make_shared<sim::SimCentral>();
    // Taken before the device is added, because adding it with an RSSI already counts as the first
    // time it was heard.
    const auto before = epoch_ms();
    auto pulse = central->add(sim::PeripheralBuilder("D3:00:00:00:00:01").name("Pulse").rssi(-60));
    pulse->advertise(-64);
    pulse->advertise(-70);
    const auto after = epoch_ms();
    const Shell shell = make_shell(central);
    ASSERT_TRUE(call(shell, "init_ble").ok);
    // The central has the device, but the manager hasn't listed it yet, so the answer is the same
    // as for an id that doesn't exist.
    EXPECT_EQ(call(shell, "get_device_details", {{"id", "D3:00:00:00:00:01"}}),
              host::testing::error("Device not found: D3:00:00:00:00:01"));
    ASSERT_TRUE(call(shell, "get_devices").ok);
    const auto details = ok_json(shell, "get_device_details", {{"id", "D3:00:00:00:00:01"}});
    std::vector<int> rssi;
    // Starting from `before` puts the first sample under the same check as the others. Equal times
    // are allowed, since several samples can fall into one millisecond.
    std::int64_t previous = before;
    for (const auto& sample : details["rssi_history"]) {
        rssi.push_back(sample["rssi"].get<int>());
        EXPECT_GE(sample["t"].get<std::int64_t>(), previous);
        previous = sample["t"].get<std::int64_t>();
    }
    EXPECT_LE(previous, after);
    EXPECT_EQ(rssi, (std::vector<int>{-60, -64, -70}));
    EXPECT_EQ(details["first_seen"], details["rssi_history"].front()["t"]);
    EXPECT_EQ(details["last_seen"], details["rssi_history"].back()["t"]);

    // The first two are refused over the argument itself, and the message names the command and
    // the key. The last has a valid argument and fails only when the device is looked up.
    const struct {
        nlohmann::json args;
        std::string error;
    } refusals[] = {
        {nlohmann::json::object(),
         "invalid args `id` for command `get_device_details`: command "
         "get_device_details missing required key id"},
        {{{"id", 1}},
         "invalid args `id` for command `get_device_details`: invalid type: number `1`, expected a "
         "string"},
        {{{"id", "D3:00:00:00:00:09"}}, "Device not found: D3:00:00:00:00:09"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(call(shell, "get_device_details", refusal.args), host::testing::error(refusal.error))
            << refusal.args;
    }
}

// Keeps the order of the listing, so comparing the result checks the order as well.
std::vector<std::string> ids_of(const nlohmann::json& devices) {
    std::vector<std::string> ids;
    for (const auto& device : devices) ids.push_back(device["id"].get<std::string>());
    return ids;
}

// Plays a series of changes on one central and asks after each for what is new since some version.
// A change in RSSI alone comes as a short signal entry; a change in what the summary shows brings
// the whole summary. Asking since 0, or since a version that was never given, brings everything.
TEST(AppAdvertising, TheListingAnswersWhatChangedSinceAVersion) {
    auto central = std::make_shared<sim::SimCentral>();
    // The name ends in the address's last two digits: substr(15) of "D3:00:00:00:00:0A" is "0A".
    const auto add = [&](std::string address, std::int16_t rssi) {
        return central->add(sim::PeripheralBuilder(address).name("Tag " + address.substr(15)).rssi(rssi));
    };
    // Only this device is changed later, so only its handle is kept.
    auto a = add("D3:00:00:00:00:0A", -60);
    add("D3:00:00:00:00:0B", -70);
    // The first device's advertisement with Nordic's manufacturer data, heard at `rssi`.
    const auto tagged = [](std::uint8_t byte, std::int16_t rssi) {
        central::AdvertisingData data;
        data.manufacturer_data.push_back({0x0059, {byte}});
        // The name equals the one the device was added with, so that just the data and the RSSI
        // can make a difference.
        return sim::Advertisement{
            .raw_name = "Tag 0A", .rssi = rssi, .rssi_drift = 0, .data = std::move(data)};
    };
    const Shell shell = make_shell(central);
    ASSERT_TRUE(call(shell, "init_ble").ok);

    // Which version a step asks from: 0, the last answer's, the first answer's, or one that lies
    // 1000 beyond the last.
    enum class Since { zero, last, first, ahead };
    // `devices` are whole summaries, `signal` the ids and RSSI values that came as [id, rssi, last_seen].
    struct Step {
        // `act` changes the central before the listing is asked for, and `what` names the step in
        // a failure. `new_version` tells whether the answer's version must be higher than the
        // previous one; it is false where nothing changed in between.
        const char* what;
        std::function<void()> act;
        Since since;
        bool complete;
        std::vector<std::string> devices;
        std::vector<std::string> removed;
        std::vector<std::pair<std::string, int>> signal;
        bool new_version;
    };
    // The order matters, because each row starts from the central and the version that the rows
    // before it left. So 0B, which left and came back, is listed after 0C in the later complete
    // listings, although it was added first.
    const std::vector<Step> steps{
        {"the first listing",
         [] {},
         Since::zero,
         true,
         {"D3:00:00:00:00:0A", "D3:00:00:00:00:0B"},
         {},
         {},
         true},
        {"nothing changed", [] {}, Since::last, false, {}, {}, {}, false},
        {"an RSSI moved: its signal alone",
         [&] { a->advertise(-61); },
         Since::last,
         false,
         {},
         {},
         {{"D3:00:00:00:00:0A", -61}},
         true},
        {"one came, one left",
         [&] {
             add("D3:00:00:00:00:0C", -80);
             central->remove("D3:00:00:00:00:0B");
         },
         Since::last,
         false,
         {"D3:00:00:00:00:0C"},
         {"D3:00:00:00:00:0B"},
         {},
         true},
        {"since the first version: every change after it",
         [] {},
         Since::first,
         false,
         {"D3:00:00:00:00:0C"},
         {"D3:00:00:00:00:0B"},
         {{"D3:00:00:00:00:0A", -61}},
         false},
        {"the one that left came back",
         [&] { add("D3:00:00:00:00:0B", -71); },
         Since::last,
         false,
         {"D3:00:00:00:00:0B"},
         {},
         {},
         true},
        {"a connection after a signal change: the whole summary",
         [&] {
             a->advertise(-62);
             a->set_connected(true);
         },
         Since::last,
         false,
         {"D3:00:00:00:00:0A"},
         {},
         {},
         true},
        {"a company joins its advertisement: the whole summary",
         [&] { a->set_advertisement(tagged(0x01, -62)); },
         Since::last,
         false,
         {"D3:00:00:00:00:0A"},
         {},
         {},
         true},
        {"only the company's bytes and the RSSI moved: the signal",
         [&] { a->set_advertisement(tagged(0x02, -63)); },
         Since::last,
         false,
         {},
         {},
         {{"D3:00:00:00:00:0A", -63}},
         true},
        {"a version not yet given: everything, whole",
         [] {},
         Since::ahead,
         true,
         {"D3:00:00:00:00:0A", "D3:00:00:00:00:0C", "D3:00:00:00:00:0B"},
         {},
         {},
         false},
        {"since 0 again: everything, whole",
         [] {},
         Since::zero,
         true,
         {"D3:00:00:00:00:0A", "D3:00:00:00:00:0C", "D3:00:00:00:00:0B"},
         {},
         {},
         false},
    };
    // Zero means that no version has been given yet. The first answer's version has to be above
    // it, which is why the first row expects a new version.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const std::uint64_t since = step.since == Since::zero    ? 0
                                    : step.since == Since::last  ? last
                                    : step.since == Since::first ? first
                                                                 : last + 1000;
        const auto listing = ok_json(shell, "get_device_listing", {{"since", since}});
        EXPECT_EQ(listing["complete"], step.complete);
        EXPECT_EQ(ids_of(listing["devices"]), step.devices);
        EXPECT_EQ(listing["removed"], nlohmann::json(step.removed));
        std::vector<std::pair<std::string, int>> signal;
        for (const auto& entry : listing["signal"]) {
            // Checked first because the lines below index the entry. The time differs from run to
            // run, so only its type is looked at.
            ASSERT_EQ(entry.size(), 3u) << entry;
            EXPECT_TRUE(entry[2].is_number_integer()) << entry;
            signal.emplace_back(entry[0].get<std::string>(), entry[1].get<int>());
        }
        EXPECT_EQ(signal, step.signal);
        const auto version = listing["version"].get<std::uint64_t>();
        EXPECT_EQ(version > last, step.new_version) << version << " after " << last;
        if (first == 0) first = version;
        last = version;
    }

    // Once the removal after the first version is forgotten, that version gets a complete listing.
    for (std::int16_t i = 0; i < 700; ++i) {
        a->advertise(static_cast<std::int16_t>(-40 - i % 50));
        last = ok_json(shell, "get_device_listing", {{"since", last}})["version"].get<std::uint64_t>();
    }
    // The same request was answered with only the changes in the table above. Now it has to be
    // complete, and `removed` is empty because a complete listing already shows who is left.
    const auto stale = ok_json(shell, "get_device_listing", {{"since", first}});
    EXPECT_EQ(stale["complete"], true);
    EXPECT_EQ(ids_of(stale["devices"]),
              (std::vector<std::string>{"D3:00:00:00:00:0A", "D3:00:00:00:00:0C", "D3:00:00:00:00:0B"}));
    EXPECT_EQ(stale["removed"], nlohmann::json::array());
}

// A listing row extends the get_devices row. A company without a known name appears as its number,
// "0x0A3F", unlike in the details, where its name is null. A service without a name appears as its
// UUID, and `service_uuids` holds the full UUIDs of them all.
TEST(AppAdvertising, ListingRowsAreGetDevicesRowsWithLastSeenCompaniesAndServices) {
    auto central = std::make_shared<sim::SimCentral>();
    // No RSSI is set, so the row shows -128 and a null `last_seen`; the second device has one and
    // gets a time.
    central->add(sim::PeripheralBuilder("D3:00:00:00:00:01")
                     .name("Nordic tag")
                     .manufacturer_data(0x0059, {0x01})
                     .manufacturer_data(0x0a3f, {})
                     .advertised_service(Uuid::from_u16(0x180D))
                     .advertised_service(Uuid::parse("a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3").value()));
    central->add(sim::PeripheralBuilder("D3:00:00:00:00:02").rssi(-70));
    const Shell shell = make_shell(central);
    ASSERT_TRUE(call(shell, "init_ble").ok);
    // get_devices isn't called first: the listing takes in the central's devices by itself.
    const auto answer = call(shell, "get_device_listing", {{"since", 0}});
    ASSERT_TRUE(answer.ok) << answer.text;
    // Members in this order; the second row's last_seen is the time it was heard.
    const std::string rows =
        R"({"version":1,"complete":true,"devices":[)"
        R"({"id":"D3:00:00:00:00:01","name":"Nordic tag","rssi":-128,"address":"D3:00:00:00:00:01",)"
        R"("connected":false,"last_seen":null,"companies":["Nordic Semiconductor ASA","0x0A3F"],)"
        R"("services":["Heart Rate","a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3"],)"
        R"("service_uuids":["0000180d-0000-1000-8000-00805f9b34fb","a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3"]},)"
        R"({"id":"D3:00:00:00:00:02","name":"","rssi":-70,"address":"D3:00:00:00:00:02","connected":false,)"
        R"("last_seen":)";
    // The text is compared up to the second row's `last_seen`, whose value can't be known
    // beforehand. What follows it is checked on the parsed listing and on the end of the text.
    EXPECT_EQ(answer.text.substr(0, rows.size()), rows);
    const auto listing = nlohmann::json::parse(answer.text);
    EXPECT_TRUE(listing["devices"][1]["last_seen"].is_number_integer());
    EXPECT_EQ(listing["devices"][1]["companies"], nlohmann::json::array());
    EXPECT_EQ(listing["removed"], nlohmann::json::array());
    EXPECT_TRUE(answer.text.ends_with(R"(}],"removed":[],"signal":[]})")) << answer.text;

    // `since` has to be present and an unsigned integer: a negative number is refused, and so is a
    // number written as a string, with the offending value quoted in the message.
    const struct {
        nlohmann::json args;
        std::string error;
    } refusals[] = {
        {nlohmann::json::object(),
         "invalid args `since` for command `get_device_listing`: command "
         "get_device_listing missing required key since"},
        {{{"since", -1}},
         "invalid args `since` for command `get_device_listing`: invalid type: number `-1`, "
         "expected an unsigned integer"},
        {{{"since", "3"}},
         "invalid args `since` for command `get_device_listing`: invalid type: string \"3\", "
         "expected an unsigned integer"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(call(shell, "get_device_listing", refusal.args), host::testing::error(refusal.error))
            << refusal.args;
    }
}

}  // namespace
}  // namespace tessaly
