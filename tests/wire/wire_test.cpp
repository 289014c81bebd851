// The wire between the back end and the page, as the real writers write it: each command with sample
// arguments and what it answers through the host's dispatch, each event payload, and the vocabularies
// both sides name things by. The files beside this one hold them; the page's tests decode the same files
// through its bridge (web/src/core/wire.test.ts). A difference fails here; TESSALY_WIRE_WRITE=1 writes
// the files anew instead (README.md).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app_state.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "gattlink/address.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/server.hpp"
#include "host/app_harness.hpp"
#include "servings.hpp"
#include "startup.hpp"
#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

using Json = nlohmann::ordered_json;
namespace central = gattlink::central;
namespace events = gattlink::events;
namespace sim = gattlink::sim;
using gattlink::Uuid;

// The folder comes from the build as a macro, so the files found do not depend on the directory
// the test is run from.
const std::filesystem::path kWire = TESSALY_WIRE_DIR;

// Where the samples' home folder and times are written as they would be on a user's machine, so the
// files stay the same from run to run.
constexpr std::string_view kHome = "/home/user";
// In milliseconds since the Unix epoch. The Normaliser puts it in place of the run's own times,
// and the serving samples use it directly.
constexpr std::int64_t kTime = 1'798'804'800'000;  // 2027-01-01T12:00:00Z
// The same moment with dashes for the colons, as in file names. It matches the pattern the
// Normaliser looks for, so normalising a text twice changes nothing more.
constexpr std::string_view kFileTime = "2027-01-01T12-00-00Z";
constexpr std::string_view kSampleVersion = "1.2.3";

// Exactly "1" turns writing on: unset, empty, "0" and "true" all leave the tests comparing. The
// null check has to come first, since a string_view must not be built from a null pointer.
bool writing() {
    const char* write = std::getenv("TESSALY_WIRE_WRITE");
    return write != nullptr && std::string_view(write) == "1";
}

// A file that is missing reads as an empty text. What check_file() produces ends in a newline at
// least, so a missing sample fails the comparison as a changed one does.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes the file when asked to, else compares it with what the writers wrote now.
void check_file(const std::filesystem::path& relative, const Json& produced) {
    const auto path = kWire / relative;
    // The comparison is of text, not of JSON values: indentation, the closing newline and the
    // order of members all count. ordered_json keeps members in the order they were inserted, so a
    // writer that reorders its members shows up too. Characters outside ASCII are written as they
    // are, not escaped.
    const std::string text = produced.dump(2, ' ', false) + "\n";
    if (writing()) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        // A run that writes ends here, without comparing the file with itself.
        return;
    }
    EXPECT_EQ(read_text(path), text) << relative << " differs; TESSALY_WIRE_WRITE=1 writes it anew";
}

// Every file of a folder of the wire, by its name without ".json"; when writing, those not among
// `kept` go.
std::set<std::string> files_in(const std::filesystem::path& relative, const std::set<std::string>& kept) {
    // When comparing, a file not in `kept` is returned with the others, and so makes the caller's
    // comparison fail; when writing, it is deleted and left out. The iterator throws if the folder
    // does not exist, so call this after check_file(), which creates it when writing.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kWire / relative)) {
        if (entry.path().extension() != ".json") continue;
        const auto name = entry.path().stem().string();
        if (writing() && !kept.contains(name)) {
            std::filesystem::remove(entry.path());
        } else {
            names.insert(name);
        }
    }
    return names;
}

// The home folder of the test and the times of this run, written as on a user's machine.
class Normaliser {
  public:
    // The home must not be empty or occur within kHome. The replacing loop starts again from the
    // front of the text after each replacement, and would not end in either case.
    explicit Normaliser(std::string home) : home_(std::move(home)) {}

    // Walks the value recursively on a copy of its own. `key` is the name of the member that holds
    // the value, and is empty for the items of an array; a bare number there is left alone, as its
    // meaning cannot be told from a name.
    Json operator()(Json value, std::string_view key = {}) const {
        if (value.is_string()) {
            auto text = value.get<std::string>();
            // With a home of /tmp/x, "/tmp/x/Downloads/a.csv" becomes
            // "/home/user/Downloads/a.csv". The folder's name changes from run to run, so without
            // this no sample holding a path could be compared.
            for (auto at = text.find(home_); at != std::string::npos; at = text.find(home_))
                text.replace(at, home_.size(), kHome);
            // Runs after the home is replaced and applies to every string, whatever its key: a
            // time may stand in the middle of a file name, and the text around it is kept.
            return std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ)"),
                                      std::string(kFileTime));
        }
        // Integers alone are replaced. If such a member turned into a text, a null or a fraction,
        // it would stay as it is and show as a difference.
        if (value.is_number_integer() && (key == "t" || key == "first_seen" || key == "last_seen"))
            return kTime;
        if (value.is_object()) {
            // Passes the member's name down, which is how the time keys and "signal" are
            // recognised at any depth.
            for (auto& [member, item] : value.items()) item = (*this)(item, member);
        } else if (value.is_array()) {
            // A listing's signal is [id, rssi, last_seen] each.
            const bool signal = key == "signal";
            // Rows of a signal list need their own rule, because their time is known by its
            // position and has no key. An item that is not an array takes the general path.
            for (auto& item : value) item = signal && item.is_array() ? signal_row(item) : (*this)(item);
        }
        return value;
    }

  private:
    Json signal_row(Json row) const {
        // [id, -58, 1234] becomes [id, -58, kTime]. A row of another length or with another type
        // in third place is left untouched, so a change of the row's shape reaches the comparison.
        if (row.size() == 3 && row[2].is_number_integer()) row[2] = kTime;
        return row;
    }

    std::string home_;
};

using Shell = tessaly_test::AppShell;

// Both addresses begin with 0xD0, whose two highest bits are 11: the mark of a static random
// address, in keeping with the Random type given to the builder below.
constexpr const char* kPulse = "D0:5A:00:00:00:01";
constexpr const char* kTag = "D0:5A:00:00:00:02";
// The 16-bit UUIDs in their full form on the Bluetooth base UUID: 0x2A37 becomes 00002a37 and the
// common tail. The commands below are sent this form, while the builder uses the short one.
const std::string kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
const std::string kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";
const std::string kPresentationFormat = "00002904-0000-1000-8000-00805f9b34fb";
const std::string kUart = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
const std::string kUartRx = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
const std::string kUartTx = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";

// A heart-rate sensor with a battery, a UART-style vendor service and what it advertises; its
// attributes are numbered 0x0001 to 0x0010 (see the builder): the measurement's value 0x0003, the
// battery level's 0x0007 with its Presentation Format at 0x0009, the vendor service's RX 0x000c and
// TX 0x000f.
sim::PeripheralBuilder pulse() {
    namespace property = central::property;
    const auto u16 = Uuid::from_u16;
    // The order of the chain decides the handles: a service takes one, a characteristic two
    // (declaration, then value) and a descriptor one. The first service is 1, its characteristic 2
    // and 3, its descriptor 4, and the battery service 5, so the battery level's value is 7.
    // Anything inserted before the end shifts what follows, and scenario() uses 7, 9, 12 and 15 as
    // plain numbers.
    sim::PeripheralBuilder builder(kPulse);
    builder.name("Pulse")
        .rssi(-58)
        .mtu(247)
        .address_type(central::AddressType::Random)
        .tx_power(-4)
        .appearance(0x0341)
        .manufacturer_data(0x0059, {0x01, 0x02})
        .service_data(u16(0x180F), {0x64})
        .advertised_service(u16(0x180D))
        .pairing({.prompt = central::PairingPrompt::DisplayPasskey, .passkey = 4213, .required = false})
        .service(u16(0x180D))
        .characteristic(u16(0x2A37), property::kNotify, {}, {{u16(0x2902), {}, {"read", "write"}}})
        .service(u16(0x180F))
        .characteristic(
            u16(0x2A19), property::kRead | property::kNotify, {0x64},
            {{u16(0x2902), {}, {"read", "write"}}, {u16(0x2904), {0x04, 0x00, 0xAD, 0x27, 0x01, 0x00, 0x00}}})
        .service(Uuid::parse(kUart).value())
        .characteristic(Uuid::parse(kUartRx).value(), property::kWrite | property::kWriteWithoutResponse, {},
                        {{u16(0x2901), {'R', 'X'}}})
        .characteristic(Uuid::parse(kUartTx).value(), property::kNotify, {},
                        {{u16(0x2902), {}, {"read", "write"}}});
    return builder;
}

// A small profile, as a page would send the text of a file the user chose.
std::string profile_text() {
    // Spelled out because an empty pair of braces would become null in this JSON library, not an
    // empty list.
    const Json none = Json::array();
    // Handle 2 is the declaration and 3 the value. With the service itself at 1, the range 1 to 3
    // given below covers exactly this one characteristic.
    const Json level = {{"uuid", "00002a19-0000-1000-8000-00805f9b34fb"},
                        {"handle", 2},
                        {"value_handle", 3},
                        {"properties", {"read"}},
                        {"value", "50"},
                        {"descriptors", none}};
    // The extra pair of braces around the service makes "services" a list of one object; without
    // it the object itself would be the value. The result is returned as text, because the command
    // takes the profile as one string argument.
    return Json{{"version", 2},
                {"id", "D0:5A:00:00:00:09"},
                {"name", "Twin"},
                {"rssi", -70},
                {"advertising",
                 {{"address_type", nullptr},
                  {"tx_power", nullptr},
                  {"appearance", nullptr},
                  {"manufacturer_data", none},
                  {"service_data", none},
                  {"service_uuids", none}}},
                {"mtu", nullptr},
                {"services",
                 {{{"uuid", "0000180f-0000-1000-8000-00805f9b34fb"},
                   {"primary", true},
                   {"handle", 1},
                   {"end_handle", 3},
                   {"characteristics", {level}}}}},
                {"notifications", none}}
        .dump();
}

// One command and its arguments, as the page sends them.
struct Exchange {
    std::string command;
    // Starts as an object because a default Json is null: an entry such as {"init_ble"} is then
    // sent with {} for its arguments.
    Json args = Json::object();
};

// The order in which they run: the device is found, opened, used by UUID and by handle, paired,
// recorded, saved as a profile, served on the air and forgotten.
std::vector<Exchange> scenario() {
    // The same attributes are addressed in two ways: by device and characteristic UUID here, by
    // device and handle through `at`.
    const Json pulse_char = {{"deviceId", kPulse}, {"charUuid", kBatteryLevel}};
    const auto at = [](int handle) { return Json{{"deviceId", kPulse}, {"handle", handle}}; };
    // Takes `args` by value, so adding members leaves the shared `pulse_char` as it was. A member
    // present in both takes the value from `more`.
    const auto with = [](Json args, const Json& more) {
        args.update(more);
        return args;
    };
    // The order is part of the samples: a command that appears more than once gets its exchanges
    // in this order in one file, and many depend on what ran before, as get_preferences does on
    // set_preference. Handle 7 is the battery level, 9 its Presentation Format, 12 the vendor RX
    // and 15 its TX; 70000 lies beyond 65535, the largest a 16-bit handle can be. The second
    // stop_serving names a serving already asked to stop.
    return {
        {"connect_device", {{"id", kPulse}}},  // before init_ble: the device is not known yet
        {"init_ble"},
        {"get_adapter_state"},
        {"set_adapter_powered", {{"powered", true}}},
        {"select_adapter", {{"id", "hci0"}}},
        {"start_scan"},
        {"is_scanning"},
        {"get_devices"},
        {"get_device_listing", {{"since", 0}}},
        {"get_device_details", {{"id", kPulse}}},
        {"stop_scan"},
        {"connect_device", {{"id", kPulse}}},
        {"discover_services", {{"id", kPulse}}},
        {"get_descriptors", pulse_char},
        {"read_characteristic", pulse_char},
        {"read_descriptor", with(pulse_char, {{"descriptorUuid", kPresentationFormat}})},
        {"write_characteristic", {{"deviceId", kPulse}, {"charUuid", kUartRx}, {"value", "0102"}}},
        {"write_characteristic_with",
         {{"deviceId", kPulse}, {"charUuid", kUartRx}, {"value", "0304"}, {"type", "command"}}},
        {"subscribe_characteristic", {{"deviceId", kPulse}, {"charUuid", kHeartRateMeasurement}}},
        {"unsubscribe_characteristic", {{"deviceId", kPulse}, {"charUuid", kHeartRateMeasurement}}},
        {"get_link_info", {{"id", kPulse}}},
        {"refresh_services", {{"id", kPulse}}},
        {"discover_attributes", {{"id", kPulse}}},
        {"read_attribute", at(7)},
        {"read_attribute", at(70000)},
        {"write_attribute", with(at(12), {{"value", "0506"}, {"type", "request"}})},
        {"write_attribute", with(at(12), {{"value", "07"}})},
        {"subscribe_attribute", at(15)},
        {"unsubscribe_attribute", at(15)},
        {"read_descriptor_at", at(9)},
        {"set_uuid_name", {{"uuid", kUart}, {"name", "UART"}}},
        {"get_uuid_names"},
        {"get_preference_table"},
        {"get_preferences"},
        {"set_preference", {{"key", "sidebar_width"}, {"value", 480}}},
        {"get_preferences"},
        {"get_pairing_state", {{"id", kPulse}}},
        {"pair_device", {{"id", kPulse}}},
        {"get_pairing_state", {{"id", kPulse}}},
        {"answer_pairing", {{"request", 1}, {"answer", nullptr}}},
        {"set_trusted", {{"id", kPulse}, {"trusted", true}}},
        {"get_paired_devices"},
        {"start_recording"},
        {"record_entries",
         {{"entries",
           {{{"timestamp", 1798804800000},
             {"direction", "tx"},
             {"device", kPulse},
             {"uuid", kUartRx},
             {"handle", 12},
             {"value", "0102"},
             {"message", "Write to " + kUartRx + ": 0102"}}}}}},
        {"get_recording_status"},
        {"stop_recording"},
        {"export_recording_csv"},
        {"save_device_profile", {{"id", kPulse}}},
        {"open_device_profile", {{"profile", profile_text()}}},
        {"get_twins"},
        {"get_app_version"},
        {"serve_device", {{"id", kTag}, {"adapter", nullptr}}},  // not connected: nothing to serve
        {"serve_device", {{"id", kPulse}, {"adapter", "hci9"}}},
        {"serve_device", {{"id", kPulse}, {"adapter", nullptr}}},
        {"get_servings"},
        {"stop_serving", {{"serving", 1}}},
        {"stop_serving", {{"serving", 1}}},
        {"get_servings"},
        {"disconnect_device", {{"id", kPulse}}},
        {"forget_device", {{"id", kTag}}},
    };
}

// What one exchange answered: {"args", "reply"} or {"args", "error"}, the error with the kind its
// command-error event named.
Json answered(const Shell& shell, const Exchange& exchange, std::size_t& emissions,
              const Normaliser& normal) {
    // The same envelope of "cmd" and "args" is used for the listen call in the test, so commands
    // go through the host's dispatch and not straight to their functions.
    const auto message = Json{{"cmd", exchange.command}, {"args", exchange.args}}.dump();
    const auto answers = host::testing::post(*shell.app, "main", message)->wait();
    // A command must be answered once. With no answer the exchange is returned with its arguments
    // alone, so the test goes on to the other commands and the sample comparison fails too.
    EXPECT_EQ(answers.size(), 1u) << exchange.command;
    Json out{{"args", exchange.args}};
    if (answers.empty()) return out;
    if (answers[0].ok) {
        // Replies alone are normalised. Arguments and error texts go into the sample as they are,
        // so a scenario entry must not bring a path or a time of this run into either.
        out["reply"] = normal(Json::parse(answers[0].text));
        return out;
    }
    // The rejection's kind is the command-error event that follows it.
    const auto emitted = shell.page->wait_for(emissions + 1);
    // `emissions` is how many events earlier rejections accounted for. If two have been seen, this
    // rejection must bring the total to exactly three: fewer means its event did not arrive, more
    // means that something else was emitted.
    EXPECT_EQ(emitted.size(), emissions + 1) << exchange.command;
    if (emitted.size() != emissions + 1) return out;
    // An emission is a JSON array whose second item is the event's payload.
    const auto event = Json::parse(emitted.back()).at(1);
    // Counted once the event is matched, and through the reference, so the next rejection waits
    // for the one after it.
    ++emissions;
    out["error"] = {{"kind", event.at("kind")}, {"text", answers[0].text}};
    return out;
}

// get_uuid_names answers the library's whole table (names_test.cpp holds it to the generated
// table); the sample keeps the names of the UUIDs the sample device holds.
Json sample_names(Json reply) {
    // Just the "standard" table is narrowed; the other members of the reply stay whole, so names
    // set by the scenario remain in the sample. A table that grows in the library then leaves this
    // file as it is.
    Json kept = Json::object();
    for (const auto& [uuid, name] : reply.at("standard").items()) {
        if (uuid.starts_with("0000180d") || uuid.starts_with("00002a37") || uuid.starts_with("0000180f") ||
            uuid.starts_with("00002a19"))
            kept[uuid] = name;
    }
    reply["standard"] = kept;
    return reply;
}

TEST(Wire, EachCommandAnswersAsItsSampleExchangesSay) {
    // Declared first, so it is destroyed last, after the shell that works inside it.
    const tessaly_test::TemporaryFolder home("tessaly-wire");
    // GLib reads these on first use: the download folder, the configuration folder.
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    std::filesystem::create_directories(home.path() / ".config");
    std::filesystem::create_directories(home.path() / "Downloads");
    // GLib takes the download folder from this file. Without it the folder would depend on the
    // machine's own set-up, and replies that hold its path could not be compared.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    const Normaliser normal(home.path().string());

    // One simulated central is shared by the app and by the server below, so the device the app
    // connects to and the serving of it live in the same simulation.
    auto simulated = std::make_shared<sim::SimCentral>();
    simulated->add(pulse());
    // A second device with no name and no services. The scenario does not connect it, which gives
    // serve_device a case to refuse and forget_device a device to forget.
    simulated->add(sim::PeripheralBuilder(kTag).rssi(-80));
    // Served from the simulated central's second adapter.
    const Shell shell = tessaly_test::make_app_shell(simulated, [&](AppState& state) {
        // The servings are given the state's own recorder, which ties them to the recorder the
        // recording commands work with.
        state.servings =
            std::make_shared<Servings>(std::make_shared<sim::SimServer>(simulated), state.recorder);
    });
    // Must come before the scenario: answered() waits for a command-error event after each
    // rejection. It is the one event the page listens for here, which is what lets answered()
    // count emissions as rejections.
    ASSERT_EQ(host::testing::post(
                  *shell.app, "main",
                  Json{{"cmd", "plugin:event|listen"}, {"args", {{"event", "command-error"}, {"handler", 1}}}}
                      .dump())
                  ->wait(),
              std::vector<host::testing::Answer>{host::testing::ok("1")});

    std::map<std::string, Json> exchanges;
    std::size_t emissions = 0;
    // Runs strictly one after another, since answered() waits for the answer before it returns.
    for (const auto& exchange : scenario()) {
        SCOPED_TRACE(exchange.command);
        auto out = answered(shell, exchange, emissions, normal);
        // Skipped when the command was rejected: there is no reply to narrow, and the error should
        // reach the comparison as it is.
        if (exchange.command == "get_uuid_names" && out.contains("reply"))
            out["reply"] = sample_names(out["reply"]);
        // The version is the build's; the sample keeps its shape, a text.
        if (exchange.command == "get_app_version" && out.contains("reply") && out["reply"].is_string())
            out["reply"] = kSampleVersion;
        // The first push turns the map's new null value into an array, so a command with a single
        // exchange is still written as a list of one.
        exchanges[exchange.command].push_back(std::move(out));
    }

    std::set<std::string> commands;
    // Taken from the app's own list, so a command added there fails this test until scenario()
    // uses it.
    for (const auto name : command_names()) commands.insert(std::string(name));
    std::set<std::string> sampled;
    for (const auto& [command, samples] : exchanges) {
        sampled.insert(command);
        check_file(std::filesystem::path("commands") / (command + ".json"), samples);
    }
    // The first check finds a command without an exchange or an exchange without a command; the
    // next one does the same for the files on disk.
    EXPECT_EQ(sampled, commands) << "every command has sample exchanges, and only commands do";
    // After the loop above on purpose: when writing, the files have to be there before they are
    // listed, and those of removed commands are deleted now.
    EXPECT_EQ(files_in("commands", commands), commands) << "a file for each command, none for others";

    Json errors = Json::array();
    // The exchanges keep the kind and the text of an error; this file holds the whole payloads, in
    // the order in which the scenario was rejected.
    for (const auto& emission : shell.page->emissions()) errors.push_back(Json::parse(emission).at(1));
    check_file("events/command-error.json", errors);
}

// Each event of the event channel, written by the records' writer.
std::vector<gattlink::BleEvent> sample_events() {
    // The events are built by hand and not taken from a running app, so the values are fixed and
    // need no Normaliser.
    const gattlink::BleDevice device{
        .id = kPulse, .name = "Pulse", .rssi = -58, .address = kPulse, .connected = false};
    const gattlink::BleService service{.uuid = "0000180f-0000-1000-8000-00805f9b34fb",
                                       .is_primary = true,
                                       .characteristics = {{.uuid = "00002a19-0000-1000-8000-00805f9b34fb",
                                                            .properties = {.read = true, .notify = true},
                                                            .value = std::nullopt}}};
    const gattlink::BleAdapterState adapter{
        .state = "on",
        .adapters = {{.id = "hci0", .alias = "Laptop", .address = "00:1A:7D:DA:71:13", .powered = true}},
        .selected = "hci0"};
    const std::string& level = kBatteryLevel;
    // Several events appear twice to show an optional part both present and absent: an adapter
    // state with and without a selected adapter, a lost connection with a name and with an empty
    // one, a pairing request with and without its code. The code is a text of six digits, "004213"
    // for the passkey 4213, so that leading zeros survive. Handles 3 and 7 agree with the device
    // built by pulse().
    return {
        events::ScanStarted{},
        events::ScanStopped{},
        events::DeviceFound{device},
        events::DeviceUpdated{device},
        events::DeviceConnected{kPulse},
        events::DeviceDisconnected{kPulse},
        events::ServicesDiscovered{kPulse, {service}},
        events::CharacteristicRead{kPulse, level, "64"},
        events::CharacteristicWritten{kPulse, kUartRx},
        events::CharacteristicNotify{kPulse, kHeartRateMeasurement, "0648", 3},
        events::Error{"Failed to read characteristic: Not connected"},
        events::AdapterStateChanged{adapter},
        events::AdapterStateChanged{{.state = "no_adapter", .adapters = {}, .selected = std::nullopt}},
        events::ConnectionLost{kPulse, "Pulse"},
        events::ConnectionLost{kTag, ""},
        events::PairingRequest{1, kPulse, "display_passkey", "004213", std::nullopt},
        events::PairingRequest{2, kPulse, "enter_pin_code", std::nullopt, std::nullopt},
        events::PairingEnded{1},
        events::AttributeNotify{kPulse, 7, level, "63"},
    };
}

TEST(Wire, EachEventIsWrittenAsItsSamplesSay) {
    // Grouped by the "type" the writer put into the payload, not by the C++ alternative. That name
    // becomes the file's name; a payload without it throws and fails the test.
    std::map<std::string, Json> payloads;
    std::set<std::size_t> alternatives;
    for (const auto& event : sample_events()) {
        // A set of variant indexes, so two samples of one event count once. If the variant gains
        // an alternative with no sample here, the size no longer matches variant_size_v.
        alternatives.insert(event.index());
        const auto payload = Json::parse(gattlink::to_json(event));
        payloads[payload.at("type")].push_back(payload);
    }
    EXPECT_EQ(alternatives.size(), std::variant_size_v<gattlink::BleEvent>) << "a sample of every event";
    std::set<std::string> types;
    for (const auto& [type, samples] : payloads) {
        types.insert(type);
        check_file(std::filesystem::path("events") / (type + ".json"), samples);
    }
    // These two files lie in the same folder but are written by other tests. They must be named
    // here, or a writing run would delete them and a comparing run would take them for strays.
    types.insert("command-error");
    types.insert(kServingEventName);
    EXPECT_EQ(files_in("events", types), types) << "a file for each event, none for others";
}

// What a serving's remote central does, and the serving's end, as the servings' writer writes them
// for the page's "serving-event".
std::vector<std::string> sample_serving_events() {
    namespace server = gattlink::server;
    const auto u16 = Uuid::from_u16;
    // Shared by the activities and the closing event, so the samples differ just in what happened
    // and not in which serving it happened to.
    const ServingInfo info{.serving = 1,
                           .device = kPulse,
                           .name = "Pulse",
                           .report = {.adapter = "5A:00:00:00:00:01",
                                      .services = {u16(0x180F)},
                                      .advertising = true,
                                      .handles_kept = true,
                                      .refusals = {}}};
    server::Activity base;
    // Set to the fixed time directly, as these payloads are compared without passing through the
    // Normaliser.
    base.time = central::WallClock::time_point(std::chrono::milliseconds(kTime));
    base.central = "5A:00:00:00:00:00";
    // Each call starts from a fresh copy of `base`, so a field filled in for one sample cannot
    // leak into the next. `fill` runs after the kind is set and before the payload is written.
    const auto with = [&](server::ActivityKind kind, auto&& fill) {
        server::Activity activity = base;
        activity.kind = kind;
        fill(activity);
        return serving_activity_json(info, activity);
    };
    // Marks an activity as being on the battery level, with its value at handle 3. It is called
    // inside other fillers and also passed on its own for the unsubscribed sample.
    const auto level = [&](server::Activity& activity) {
        activity.handle = 3;
        activity.uuid = u16(0x2A19);
    };
    // Follows a connection from start to end, then the end of the serving, which has a writer of
    // its own. The subscription clears the central's address to show the payload without one. The
    // second write goes to a descriptor, so it also names the characteristic that descriptor
    // belongs to; its two zero bytes switch notifications off.
    return {
        with(server::ActivityKind::connected, [](server::Activity&) {}),
        with(server::ActivityKind::read,
             [&](server::Activity& activity) {
                 level(activity);
                 activity.value = {0x64};
             }),
        with(server::ActivityKind::write,
             [&](server::Activity& activity) {
                 level(activity);
                 activity.value = {0x01, 0x02};
                 activity.write_type = central::WriteType::WithoutResponse;
             }),
        with(server::ActivityKind::subscribed,
             [&](server::Activity& activity) {
                 level(activity);
                 activity.central.clear();
             }),
        with(server::ActivityKind::write,
             [&](server::Activity& activity) {
                 activity.handle = 4;
                 activity.uuid = u16(0x2902);
                 activity.descriptor = true;
                 activity.characteristic = u16(0x2A19);
                 activity.value = {0x00, 0x00};
             }),
        with(server::ActivityKind::unsubscribed, level),
        with(server::ActivityKind::disconnected, [](server::Activity&) {}),
        serving_stopped_json(info),
    };
}

TEST(Wire, EachServingEventIsWrittenAsItsSamplesSay) {
    Json samples = Json::array();
    // The writers return text. It is parsed so that the list is laid out like the other samples,
    // with the members still in the writer's order.
    for (const auto& payload : sample_serving_events()) samples.push_back(Json::parse(payload));
    check_file(std::filesystem::path("events") / (std::string(kServingEventName) + ".json"), samples);
}

// The adapter's state in each situation the central can be in.
std::vector<std::string> adapter_states() {
    // The situation is set up before the manager exists, so the name returned is what a start
    // under those conditions reports, not the outcome of a later change. Each call has a central
    // of its own, so powering off one adapter does not affect the next state.
    const auto state_of = [](const std::function<void(sim::SimCentral&)>& situation) {
        auto simulated = std::make_shared<sim::SimCentral>();
        situation(*simulated);
        // Nothing reads the events here. `rx` is kept until the function returns, so the receiving
        // end outlives the manager, which is destroyed before it.
        auto [tx, rx] = runtime::channel<gattlink::BleEvent>(256);
        gattlink::BleManager manager(std::move(tx), simulated);
        (void)manager.init();
        // Asked for whatever init() returned: a central that cannot be reached still has a state,
        // and that is the name wanted here.
        return manager.adapter_state().state;
    };
    const auto unreachable = [](sim::SimCentral::Reach reach) {
        // `reach` is captured by value, because the inner function is called after `unreachable`
        // has returned and its parameter is gone.
        return [reach](sim::SimCentral& central) { central.set_reach(reach); };
    };
    // The order here is the order in the file: as created, powered off, blocked, no adapters,
    // service stopped, bus missing. Moving a line changes the sample.
    return {
        state_of([](sim::SimCentral&) {}),
        state_of([](sim::SimCentral& central) { (void)central.adapter()->set_powered(false); }),
        state_of([](sim::SimCentral& central) { central.adapter()->set_blocked(true); }),
        state_of([](sim::SimCentral& central) { central.remove_adapters(); }),
        state_of(unreachable(sim::SimCentral::Reach::service_stopped)),
        state_of(unreachable(sim::SimCentral::Reach::bus_missing)),
    };
}

TEST(Wire, TheVocabulariesAreTheWritersOwn) {
    // The enumerators are walked by number, which holds while they run from 0 without gaps. A kind
    // added before `other` is picked up by itself; one placed after it would be left out.
    Json kinds = Json::array();
    // `other` is the last kind.
    for (int kind = 0; kind <= static_cast<int>(gattlink::ErrorKind::other); ++kind)
        kinds.push_back(gattlink::kind_name(static_cast<gattlink::ErrorKind>(kind)));
    Json prompts = Json::array();
    // Here EnterPinCode bounds the walk, so it has to remain the last prompt.
    for (int prompt = 0; prompt <= static_cast<int>(central::PairingPrompt::EnterPinCode); ++prompt)
        prompts.push_back(central::pairing_prompt_name(static_cast<central::PairingPrompt>(prompt)));
    Json address_types = Json::array();
    // Listed by hand, as are the random kinds below: a new enumerator has to be added here to
    // reach the file.
    for (const auto type : {central::AddressType::Public, central::AddressType::Random})
        address_types.push_back(central::address_type_name(type));
    Json random_kinds = Json::array();
    for (const auto kind : {gattlink::RandomAddressKind::Static, gattlink::RandomAddressKind::Resolvable,
                            gattlink::RandomAddressKind::NonResolvable})
        random_kinds.push_back(gattlink::random_kind_name(kind));
    // One file for the five lists, beside the commands and events folders. files_in() is not run
    // on this level, so a stray file here goes unnoticed.
    check_file("vocabularies.json", Json{{"error_kinds", kinds},
                                         {"adapter_states", adapter_states()},
                                         {"pairing_prompts", prompts},
                                         {"address_types", address_types},
                                         {"random_kinds", random_kinds}});
}

}  // namespace
}  // namespace tessaly
