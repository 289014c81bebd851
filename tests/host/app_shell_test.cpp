// The application shell without a window: the commands behind the host's dispatch, the event
// forwarder and the adapter start-up, over the simulated central.
#include <grp.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "app_state.hpp"
#include "commands.hpp"
#include "components.hpp"
#include "config.hpp"
#include "gattlink/names.hpp"
#include "gattlink/sim.hpp"
#include "host_harness.hpp"
#include "preference_store.hpp"
#include "startup.hpp"
#include "support/temporary_folder.hpp"
#include "uuid_name_store.hpp"

namespace tessaly {
namespace {

using host::testing::Answer;

// The address of the one simulated device in the thread tests, under which it is added to the
// central, looked for in the device list and connected.
constexpr const char* kGatedDevice = "AA:BB:CC:DD:EE:01";
using tessaly_test::TemporaryFolder;
namespace sim = gattlink::sim;

// The page is created by its default initialiser, so make_shell gives only the app and attaches
// the page afterwards. A test reads the emitted events from this page.
struct Shell {
    host::AppHandle app;
    std::shared_ptr<host::testing::RecordingPage> page = std::make_shared<host::testing::RecordingPage>();
};

// The start-up order of main without the window: channel, manager, state, hook, handler, context.
Shell make_shell(std::shared_ptr<gattlink::central::Central> central,
                 std::shared_ptr<UuidNameStore> uuid_names = make_user_uuid_name_store(),
                 std::shared_ptr<PreferenceStore> preferences = make_user_preference_store(),
                 host::Lanes lanes = {}) {
    // The two ends of the channel part here: the sender goes into the manager, the receiver into
    // the setup hook. At most 256 events wait in between.
    auto [event_tx, event_rx] = runtime::channel<gattlink::BleEvent>(256);
    host::Builder builder;
    builder.manage(std::make_shared<AppState>(
        AppState{.manager = std::make_shared<gattlink::BleManager>(std::move(event_tx), std::move(central)),
                 .uuid_names = std::move(uuid_names),
                 .preferences = std::move(preferences)}));
    // build() only stores the hook. Nothing takes events out of the channel until a test calls
    // run_setup(), and most tests here do without it, since commands and their command-error
    // events work before the setup.
    builder.setup(make_setup_hook(std::move(event_rx)));
    builder.invoke_handler(dispatch_command);
    // Default lanes leave the host's own thread counts and thread start in place; the thread tests
    // pass theirs to make the limits small or the start fail.
    builder.lanes(std::move(lanes));
    Shell shell{std::move(builder).build(host::Context{make_config(shipped_update_settings()), {}, {}})};
    // The label must be the one that call() posts under, "main", for the calls and the page's
    // events to belong together.
    shell.app->attach_page("main", shell.page);
    return shell;
}

// Wraps a command in the envelope the host expects. message("is_scanning") gives
// {"args":{},"cmd":"is_scanning"}; the object sorts its keys, so the order differs from the one
// written here.
std::string message(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    return nlohmann::json{{"cmd", command}, {"args", args}}.dump();
}

// Returns the whole list of answers, so that comparing it with a list of one checks both the text
// and that the call was answered exactly once. It blocks until the answer is there, so a command
// held at a gate must be posted directly instead.
std::vector<Answer> call(const Shell& shell, std::string_view command,
                         const nlohmann::json& args = nlohmann::json::object()) {
    return host::testing::post(*shell.app, "main", message(command, args))->wait();
}

TEST(AppShell, CommandsAnswerWithTheManagersResultsAndTheHostsArgumentTexts) {
    auto central = std::make_shared<sim::SimCentral>();
    // Without an adapter, init_ble has to fail and the commands that need one report it as not
    // initialised, while is_scanning and get_devices still answer with their empty results.
    central->remove_adapters();
    const Shell shell = make_shell(central);
    // The table also fixes which complaint wins. Arguments are checked before the device, and in
    // order: with both wrong, deviceId is named. The write type is checked before the device too,
    // so "reliable" is refused even for the unknown "x". The device comes before the UUID: "2a37"
    // is no full UUID, yet the answer is that "x" was not found. An extra key is ignored, and
    // command names are case-sensitive.
    const struct {
        std::string command;
        nlohmann::json args;
        Answer answer;
    } cases[] = {
        {"is_scanning", nlohmann::json::object(), host::testing::ok("false")},
        {"get_devices", nlohmann::json::object(), host::testing::ok("[]")},
        {"start_scan", nlohmann::json::object(), host::testing::error("BLE adapter not initialized")},
        {"stop_scan", nlohmann::json::object(), host::testing::error("BLE adapter not initialized")},
        {"init_ble", nlohmann::json::object(),
         host::testing::error("No BLE adapter found. Is Bluetooth enabled?")},
        {"connect_device", nlohmann::json::object(),
         host::testing::error("invalid args `id` for command `connect_device`: command connect_device "
                              "missing required key id")},
        {"connect_device",
         {{"id", "D0:5A:00:00:00:09"}},
         host::testing::error("Device not found: D0:5A:00:00:00:09")},
        {"disconnect_device", {{"id", "x"}}, host::testing::error("Device not found: x")},
        {"discover_services", {{"id", ""}}, host::testing::error("Device not found: ")},
        {"read_characteristic",
         {{"deviceId", 5}, {"charUuid", 7}},
         host::testing::error(
             "invalid args `deviceId` for command `read_characteristic`: invalid type: number `5`, "
             "expected a string")},
        {"write_characteristic",
         {{"deviceId", "x"}, {"charUuid", "2a37"}},
         host::testing::error(
             "invalid args `value` for command `write_characteristic`: command write_characteristic missing "
             "required key value")},
        {"subscribe_characteristic",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"extra", true}},
         host::testing::error("Device not found: x")},
        {"unsubscribe_characteristic",
         {{"deviceId", "x"}},
         host::testing::error("invalid args `charUuid` for command `unsubscribe_characteristic`: command "
                              "unsubscribe_characteristic missing required key charUuid")},
        {"unsubscribe_characteristic",
         {{"deviceId", "x"}, {"charUuid", "2a37"}},
         host::testing::error("Device not found: x")},
        {"write_characteristic_with",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"value", "01"}},
         host::testing::error("invalid args `type` for command `write_characteristic_with`: command "
                              "write_characteristic_with missing required key type")},
        {"write_characteristic_with",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"value", "01"}, {"type", "reliable"}},
         host::testing::error(R"(type must be "request" or "command")")},
        {"write_characteristic_with",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"value", "01"}, {"type", "Request"}},
         host::testing::error(R"(type must be "request" or "command")")},
        {"write_characteristic_with",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"value", "01"}, {"type", "command"}},
         host::testing::error("Device not found: x")},
        {"get_descriptors",
         {{"deviceId", "x"}, {"charUuid", false}},
         host::testing::error("invalid args `charUuid` for command `get_descriptors`: invalid type: boolean "
                              "`false`, expected a string")},
        {"get_descriptors",
         {{"deviceId", "x"}, {"charUuid", "2a37"}},
         host::testing::error("Device not found: x")},
        {"read_descriptor",
         {{"deviceId", "x"}, {"charUuid", "2a37"}},
         host::testing::error("invalid args `descriptorUuid` for command `read_descriptor`: command "
                              "read_descriptor missing required key descriptorUuid")},
        {"read_descriptor",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"descriptorUuid", "2902"}},
         host::testing::error("Device not found: x")},
        {"get_link_info", nlohmann::json::object(),
         host::testing::error(
             "invalid args `id` for command `get_link_info`: command get_link_info missing required key id")},
        {"get_link_info", {{"id", "x"}}, host::testing::error("Device not found: x")},
        {"refresh_services", nlohmann::json::object(),
         host::testing::error("invalid args `id` for command `refresh_services`: command refresh_services "
                              "missing required key id")},
        {"refresh_services", {{"id", "x"}}, host::testing::error("Device not found: x")},
        {"get_adapter_state", nlohmann::json::object(),
         host::testing::ok(R"({"state":"no_adapter","adapters":[],"selected":null})")},
        {"set_adapter_powered", nlohmann::json::object(),
         host::testing::error("invalid args `powered` for command `set_adapter_powered`: command "
                              "set_adapter_powered missing required key powered")},
        {"set_adapter_powered",
         {{"powered", "yes"}},
         host::testing::error(
             "invalid args `powered` for command `set_adapter_powered`: invalid type: string "
             "\"yes\", expected a boolean")},
        {"set_adapter_powered", {{"powered", true}}, host::testing::error("BLE adapter not initialized")},
        {"select_adapter", {{"id", "hci3"}}, host::testing::error("Adapter not found: hci3")},
        {"connect", {{"id", "x"}}, host::testing::error("Command connect not found")},
        {"INIT_BLE", nlohmann::json::object(), host::testing::error("Command INIT_BLE not found")},
    };
    for (const auto& c : cases) {
        // EXPECT keeps the table going after a mismatch, and the streamed command and arguments
        // tell which row failed.
        EXPECT_EQ(call(shell, c.command, c.args), std::vector<Answer>{c.answer})
            << c.command << " " << c.args;
    }
}

TEST(AppShell, AFailedCommandIsFollowedByItsErrorKindAndText) {
    auto central = std::make_shared<sim::SimCentral>();
    central->remove_adapters();
    const Shell shell = make_shell(central);
    // The handler number 4 is what each expected emission begins with. Listening must come first,
    // or the failures below would be emitted to nobody.
    ASSERT_EQ(call(shell, "plugin:event|listen", {{"event", "command-error"}, {"handler", 4}}),
              std::vector<Answer>{host::testing::ok("4")});
    // Each row gives the full emission. The text is the same as in the rejected answer; the kind
    // sorts the failure into a group, so that a missing adapter, an unknown device and a bad
    // argument can be told apart without reading the text.
    const struct {
        std::string command;
        nlohmann::json args;
        std::string emission;  // empty: the command succeeds and emits nothing
    } cases[] = {
        {"init_ble", nlohmann::json::object(),
         R"([[4],{"command":"init_ble","kind":"not_ready","text":"No BLE adapter found. Is Bluetooth enabled?"}])"},
        {"is_scanning", nlohmann::json::object(), ""},
        {"connect_device",
         {{"id", "x"}},
         R"([[4],{"command":"connect_device","kind":"not_found","text":"Device not found: x"}])"},
        {"read_characteristic",
         {{"deviceId", 5}, {"charUuid", 7}},
         R"([[4],{"command":"read_characteristic","kind":"invalid_argument","text":"invalid args `deviceId` for )"
         R"(command `read_characteristic`: invalid type: number `5`, expected a string"}])"},
        {"write_characteristic_with",
         {{"deviceId", "x"}, {"charUuid", "2a37"}, {"value", "01"}, {"type", "reliable"}},
         R"([[4],{"command":"write_characteristic_with","kind":"invalid_argument",)"
         R"("text":"type must be \"request\" or \"command\""}])"},
        {"get_link_info",
         {{"id", "x"}},
         R"([[4],{"command":"get_link_info","kind":"not_found","text":"Device not found: x"}])"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto answers = call(shell, c.command, c.args);
        ASSERT_EQ(answers.size(), 1u);
        // A row without an emission stands for a success, so one field decides both what the
        // answer must be and whether an event is due.
        EXPECT_EQ(answers[0].ok, c.emission.empty());
        // The list only grows. It holds the events of the rows so far, against which the page's
        // emissions are compared after each row.
        if (!c.emission.empty()) expected.push_back(c.emission);
        // In order, and none for the success: each failure's event is the next emission.
        EXPECT_EQ(shell.page->wait_for(expected.size()), expected);
    }
}

TEST(AppShell, PreferencesAreKeptInTheirFileAndOnlyKnownOnesInBounds) {
    const TemporaryFolder folder("tessaly-shell");
    // The inner folder is not made by the test, so the store has to create it when it first writes
    // the file.
    const auto file = folder.path() / "tessaly" / "preferences.json";
    // Each call opens a new store over the same file, so what two stores share can only have
    // passed through the disk. The callback takes the store's messages and drops them.
    const auto store = [&] { return std::make_shared<PreferenceStore>(file, [](const std::string&) {}); };
    {
        const Shell shell =
            make_shell(std::make_shared<sim::SimCentral>(), make_user_uuid_name_store(), store());
        // With no file yet the preferences are an empty object and not an error.
        EXPECT_EQ(call(shell, "get_preferences"), std::vector<Answer>{host::testing::ok("{}")});
        // Only the first row may change anything: 480 lies within 220 to 1200. The unknown key,
        // the 2000 and the missing arguments are all refused, and the check after the second start
        // shows that none of them touched the stored value.
        const struct {
            nlohmann::json args;
            Answer answer;
        } cases[] = {
            {{{"key", "sidebar_width"}, {"value", 480}}, host::testing::ok("null")},
            {{{"key", "theme"}, {"value", "dark"}}, host::testing::error("Unknown preference: theme")},
            {{{"key", "sidebar_width"}, {"value", 2000}},
             host::testing::error(
                 "Invalid value for preference sidebar_width: expected a whole number from 220 to 1200")},
            {{{"key", "sidebar_width"}},
             host::testing::error("invalid args `value` for command `set_preference`: command set_preference "
                                  "missing required key value")},
            {{{"value", 480}},
             host::testing::error("invalid args `key` for command `set_preference`: command set_preference "
                                  "missing required key key")},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.dump());
            EXPECT_EQ(call(shell, "set_preference", c.args), std::vector<Answer>{c.answer});
        }
    }
    // The next start reads what the last one set.
    const Shell shell = make_shell(std::make_shared<sim::SimCentral>(), make_user_uuid_name_store(), store());
    // The answer still holds 480 and nothing else: the refused 2000 did not replace it and "theme"
    // was not saved.
    EXPECT_EQ(call(shell, "get_preferences"),
              std::vector<Answer>{host::testing::ok(R"({"sidebar_width":480})")});
}

TEST(AppShell, UuidNamesAreTheLibrarysTableBesideTheUsersOwn) {
    const TemporaryFolder folder("tessaly-shell");
    const auto file = folder.path() / "tessaly" / "uuid-names.json";
    // The store works on a file in the temporary folder, so the names a user of this machine has
    // set are neither read nor changed.
    const Shell shell = make_shell(std::make_shared<sim::SimCentral>(),
                                   std::make_shared<UuidNameStore>(file, [](const std::string&) {}));
    // Needed before the table runs, because its refused rows are checked by their command-error
    // events as well as by their answers.
    ASSERT_EQ(call(shell, "plugin:event|listen", {{"event", "command-error"}, {"handler", 4}}),
              std::vector<Answer>{host::testing::ok("4")});
    // Asks afresh each time, so the result shows what the store holds at that moment. at(0) throws
    // if there was no answer, which ends the test instead of reading past the end of an empty
    // list.
    const auto names = [&] {
        const auto answers = call(shell, "get_uuid_names");
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers.at(0).ok);
        return nlohmann::json::parse(answers.at(0).text);
    };
    // The full lower-case spelling, which is the form both tables use for their keys.
    const std::string heart_rate = "0000180d-0000-1000-8000-00805f9b34fb";

    // The expected table comes from the library itself, so adding a name there does not break this
    // test. The fixed entry checked next makes sure that the table is not empty or keyed in
    // another form.
    const auto standard = nlohmann::json::parse(gattlink::uuid_names_json());
    EXPECT_EQ(standard.at(heart_rate), "Heart Rate");
    // The two tables are answered side by side and not merged, so a user's name cannot hide the
    // standard one.
    EXPECT_EQ(names(), (nlohmann::json{{"standard", standard}, {"user", nlohmann::json::object()}}));

    // The rows build on each other in one store: the first sets a name, the next two are refused
    // and must leave it, and the last takes it away.
    const struct {
        nlohmann::json args;
        Answer answer;
        std::string kind;  // of the command-error event; empty: no event
        // The user's whole table as it must stand after the row, including the rows that fail.
        nlohmann::json user;
    } cases[] = {
        {{{"uuid", "0000180D-0000-1000-8000-00805F9B34FB"}, {"name", "Pulse"}},
         host::testing::ok("null"),
         "",
         {{heart_rate, "Pulse"}}},
        {{{"uuid", "180d"}, {"name", "Pulse"}},
         host::testing::error(
             "Error parsing UUID: invalid length: expected length 32 for simple format, found 4"),
         "invalid_argument",
         {{heart_rate, "Pulse"}}},
        {{{"uuid", heart_rate}},
         host::testing::error(
             "invalid args `name` for command `set_uuid_name`: command set_uuid_name missing "
             "required key name"),
         "invalid_argument",
         {{heart_rate, "Pulse"}}},
        {{{"uuid", heart_rate}, {"name", "  "}}, host::testing::ok("null"), "", nlohmann::json::object()},
    };
    std::vector<std::string> emitted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // The first row spells the UUID in capitals and is accepted, while the short form "180d"
        // is refused; the name is then found under the lower-case key.
        EXPECT_EQ(call(shell, "set_uuid_name", c.args), std::vector<Answer>{c.answer});
        if (!c.kind.empty()) {
            // The inner list becomes an object because each pair in it starts with a string; the
            // explicit array() calls keep the handler list and the outer pair arrays. The keys are
            // dumped in alphabetical order, which is also the order command, kind, text of the
            // emission.
            emitted.push_back(nlohmann::json::array(
                                  {nlohmann::json::array({4}),
                                   {{"command", "set_uuid_name"}, {"kind", c.kind}, {"text", c.answer.text}}})
                                  .dump());
        }
        // After a success the expected list has not grown, so an event emitted by mistake would
        // show here or take the place of the next one.
        EXPECT_EQ(shell.page->wait_for(emitted.size()), emitted);
        // A name of blanks removes the entry: after the last row the user's table is empty again,
        // not a table with a blank name.
        EXPECT_EQ(names().at("user"), c.user);
    }
}

// The process's threads, as the kernel counts them.
std::size_t thread_count() {
    // Linux lists one folder for each thread of the process here, so counting the entries counts
    // threads started by libraries too. The number is only a snapshot.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A shell over one simulated device whose connects wait at `gate`, listed so that commands find it.
Shell shell_with_gated_connect(std::shared_ptr<sim::Gate>& gate, host::Lanes lanes) {
    auto central = std::make_shared<sim::SimCentral>();
    // The device is added and its gate set before the shell exists, so no connect can slip past
    // the gate.
    auto device = central->add(sim::PeripheralBuilder(kGatedDevice).name("Thermo"));
    // Handed back through the parameter, because the shell is the return value. The caller must
    // open the gate before it waits for a connect's answer, or it waits for good.
    gate = device->faults().gate(sim::Call::Connect);
    Shell shell =
        make_shell(central, make_user_uuid_name_store(), make_user_preference_store(), std::move(lanes));
    // These two calls are what makes the device known to the manager. Without them connect_device
    // would answer "Device not found" and nothing would arrive at the gate.
    EXPECT_EQ(call(shell, "init_ble"), std::vector<Answer>{host::testing::ok("null")});
    EXPECT_NE(call(shell, "get_devices").at(0).text.find(kGatedDevice), std::string::npos);
    return shell;
}

TEST(AppShell, ManyCallsAtOnceAreAllAnsweredOnABoundedNumberOfThreads) {
    // Far more than the three threads of the waiting lane, so a host that started a thread for
    // each call would clearly go over the bound.
    constexpr std::size_t kCalls = 600;
    std::shared_ptr<sim::Gate> gate;
    const Shell shell = shell_with_gated_connect(gate, {.quick_threads = 2, .waiting_threads = 3});
    // Taken after the helper's own commands have run, so the threads they needed are already in
    // the number and only the growth caused by the connects is measured.
    const std::size_t before = thread_count();
    std::vector<std::shared_ptr<host::testing::Answers>> answers;
    for (std::size_t i = 0; i < kCalls; ++i) {
        // Posted without waiting. The answers are kept for later, since none of them can come
        // while the gate is shut.
        answers.push_back(
            host::testing::post(*shell.app, "main", message("connect_device", {{"id", kGatedDevice}})));
    }
    // Every thread of the waiting lane holds a connect at the gate; the other calls wait their turn.
    ASSERT_TRUE(gate->wait_for_arrivals(3));
    // With 600 calls outstanding the process may have grown by three threads at most. This must be
    // measured before the gate opens, while the lane is at its fullest.
    EXPECT_LE(thread_count(), before + 3);
    gate->open();
    // Also covers the calls that were still queued: as threads come free from the opened gate they
    // take the rest.
    for (const auto& answer : answers) {
        EXPECT_EQ(answer->wait(), std::vector<Answer>{host::testing::ok("null")});
    }
    // Each of the 600 calls reached the device. None was dropped from the queue, and none was
    // answered early because the device was already connected.
    EXPECT_EQ(gate->arrivals(), kCalls);
}

TEST(AppShell, ConnectsThatNeverEndLeaveThePollsAnswering) {
    std::shared_ptr<sim::Gate> gate;
    const Shell shell = shell_with_gated_connect(gate, {.quick_threads = 2, .waiting_threads = 3});
    std::vector<std::shared_ptr<host::testing::Answers>> connects;
    // Ten connects against three threads: three are held at the gate and seven stay in the queue,
    // so the waiting lane has nothing left for other work.
    for (int i = 0; i < 10; ++i) {
        connects.push_back(
            host::testing::post(*shell.app, "main", message("connect_device", {{"id", kGatedDevice}})));
    }
    // The polls prove something only once the lane is full, so the test waits until its three
    // threads are really at the gate.
    ASSERT_TRUE(gate->wait_for_arrivals(3));
    for (int poll = 0; poll < 20; ++poll) {
        // If polls shared threads with connects this call would block, as the gate is still shut.
        // That it returns shows that they run on the other lane.
        EXPECT_EQ(call(shell, "is_scanning"), std::vector<Answer>{host::testing::ok("false")});
        const auto devices = call(shell, "get_devices");
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_NE(devices[0].text.find(kGatedDevice), std::string::npos);
    }
    // Checks that the connects were in fact pending while the polls were answered, so the gate did
    // hold them.
    for (const auto& connect : connects) EXPECT_TRUE(connect->all().empty());
    // Has to come before the waits below, which would otherwise not return.
    gate->open();
    for (const auto& connect : connects)
        EXPECT_EQ(connect->wait(), std::vector<Answer>{host::testing::ok("null")});
}

TEST(AppShell, ACallWithoutAThreadToRunItIsRejectedAndTheSetupFails) {
    // Replaces the way the host starts threads. The function it is given is not run; it throws as
    // the standard library does when the system has no thread to give, so the case can be tested
    // without using up real threads.
    host::Lanes refusing{.start_thread = [](std::function<void()>) {
        // EAGAIN in the generic category is where the text "Resource temporarily unavailable" in
        // the expected answers comes from.
        throw std::system_error(EAGAIN, std::generic_category());
    }};
    const Shell shell = make_shell(std::make_shared<sim::SimCentral>(), make_user_uuid_name_store(),
                                   make_user_preference_store(), std::move(refusing));
    // This call succeeds although no thread can be started, so listening does not depend on a
    // lane. Otherwise the event checked below could not be received.
    ASSERT_EQ(call(shell, "plugin:event|listen", {{"event", "command-error"}, {"handler", 4}}),
              std::vector<Answer>{host::testing::ok("4")});
    // A call that cannot be started still gets its one answer, with the system's reason in it, so
    // the page is not left waiting.
    EXPECT_EQ(call(shell, "is_scanning"),
              std::vector<Answer>{host::testing::error(
                  "Command is_scanning could not start: Resource temporarily unavailable")});
    // The failure is announced like that of a command that ran. Its kind is "other", as it is
    // about neither the arguments, nor a device, nor the adapter.
    EXPECT_EQ(shell.page->wait_for(1),
              std::vector<std::string>{
                  R"([[4],{"command":"is_scanning","kind":"other",)"
                  R"("text":"Command is_scanning could not start: Resource temporarily unavailable"}])"});
    // The setup needs a thread for its task as well. It returns the failure as a value and lets no
    // exception out, so the caller can decide what to do.
    EXPECT_EQ(shell.app->run_setup(),
              std::unexpected(std::string("cannot start a task: Resource temporarily unavailable")));
}

// Leaves this process no thread to start, as `ulimit -u` does once a user's processes reach it. The
// limit binds no privileged process, so one runs as nobody first.
void use_up_threads() {
    // The order is forced: once the user id is given up, the process may no longer change its
    // groups. Exit status 3 marks a failed preparation, apart from the 1 that stands for a wrong
    // answer.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    // Both the soft and the hard limit are one. The process itself already counts towards it, so
    // the next thread cannot be started, while those already running go on.
    const rlimit none{1, 1};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
}

// In a child process: the answers are checked there, and its exit status says whether all were right.
void answer_every_call_without_new_threads() {
    auto central = std::make_shared<sim::SimCentral>();
    // The device has a notifying characteristic because the last step subscribes to it.
    central->add(sim::PeripheralBuilder(kGatedDevice)
                     .name("Pulse")
                     .service(gattlink::Uuid::from_u16(0x180D))
                     .characteristic(gattlink::Uuid::from_u16(0x2A37), gattlink::central::property::kNotify));
    // Two threads each, of which a lane may have started only one when the limit falls. It must
    // then make do with what it has.
    const Shell shell = make_shell(central, make_user_uuid_name_store(), make_user_preference_store(),
                                   {.quick_threads = 2, .waiting_threads = 2});
    // Collects the result over all steps, so that one run reports each wrong answer and not just
    // the first.
    bool right = true;
    // Takes the place of the test macros: from this process only its error output and exit status
    // come back. A wrong answer is printed with its step and remembered in `right`.
    auto expect = [&](const std::vector<Answer>& answers, const Answer& wanted, const std::string& what) {
        if (answers == std::vector<Answer>{wanted}) return;
        // Prints the first answer only; "(none)" sets a call that was not answered apart from one
        // answered with an empty text.
        std::fprintf(stderr, "%s: %s\n", what.c_str(), answers.empty() ? "(none)" : answers[0].text.c_str());
        right = false;
    };
    // Each lane has its first thread before the limit.
    expect(call(shell, "init_ble"), host::testing::ok("null"), "init_ble");
    // Called for its effect: the device has to be listed before the connect below can find it.
    call(shell, "get_devices");
    expect(call(shell, "connect_device", {{"id", kGatedDevice}}), host::testing::ok("null"),
           "connect_device");
    // Only success is checked, as the tree itself is not the subject. It has to be found now,
    // since the subscription at the end looks for the characteristic in it.
    if (const auto discovered = call(shell, "discover_services", {{"id", kGatedDevice}});
        discovered.size() != 1 || !discovered[0].ok)
        right = false;
    // From here on no thread can be started. It cannot be undone in this process, so whatever
    // needs a new thread must have happened before.
    use_up_threads();
    std::vector<std::shared_ptr<host::testing::Answers>> polls;
    // The polls are posted in one go, so that they pile up and the lane has reason to ask for its
    // second thread. Being refused one must not lose a call: the thread it has works through the
    // 3000.
    for (int i = 0; i < 3000; ++i)
        polls.push_back(host::testing::post(*shell.app, "main", message("is_scanning")));
    // Waits for each poll in turn. A lost one would leave the child hanging here and not merely
    // print a mismatch.
    for (const auto& poll : polls) expect(poll->wait(), host::testing::ok("false"), "is_scanning");
    // A subscription needs a thread of its own for the device's notifications.
    expect(call(shell, "subscribe_characteristic",
                {{"deviceId", kGatedDevice}, {"charUuid", "00002a37-0000-1000-8000-00805f9b34fb"}}),
           host::testing::error("Command subscribe_characteristic failed: Resource temporarily unavailable"),
           "subscribe_characteristic");
    // _exit does not flush the standard streams, so what was printed has to be pushed out first.
    std::fflush(stderr);
    // Ends the child at once, without running destructors or exit handlers, so tearing down the
    // shell with no thread to spare is not part of the test.
    _exit(right ? 0 : 1);
}

TEST(AppShell, WithNoThreadLeftToStartEveryCallIsAnsweredAndTheProcessGoesOn) {
    // The statement runs in a child process, so the lowered limit and the changed user stay there
    // and the tests that follow are not touched. A crash or an exit status other than 0 fails the
    // test.
    EXPECT_EXIT(answer_every_call_without_new_threads(), ::testing::ExitedWithCode(0), "");
}

TEST(AppShell, AdapterStartUpFailureIsOnlyAWarning) {
    // Keeps the last 16 records in memory. One is expected, so there is ample room to notice extra
    // ones.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // The logger is found by its name, so it has to be registered under "tessaly" before
    // start_adapter runs.
    spdlog::register_logger(std::make_shared<spdlog::logger>("tessaly", sink));
    auto central = std::make_shared<sim::SimCentral>();
    central->remove_adapters();
    auto [event_tx, event_rx] = runtime::channel<gattlink::BleEvent>(256);
    gattlink::BleManager manager(std::move(event_tx), central);

    // Returns nothing and must not throw: without an adapter the application still starts, and the
    // log is the only place where the failure shows.
    start_adapter(manager);

    const auto records = sink->last_raw();
    // The registry is shared by the whole process. The logger is taken out before the first
    // ASSERT, which could leave the test early and let the name stay registered for later tests.
    spdlog::drop("tessaly");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    // The record holds a view of characters that need not end in a zero, so the string is built
    // from pointer and length. The same goes for the payload below.
    EXPECT_EQ(std::string(records[0].logger_name.data(), records[0].logger_name.size()), "tessaly");
    EXPECT_EQ(std::string(records[0].payload.data(), records[0].payload.size()),
              "BLE init failed: No BLE adapter found. Is Bluetooth enabled?");
    // The record names the source file that logged it, so the warning has to be written with its
    // source location and not through a call that leaves it out.
    EXPECT_TRUE(std::string_view(records[0].source.filename).ends_with("/startup.cpp"));
    // spdlog takes a line of 0 for a missing location, so a positive number shows that it was
    // filled in.
    EXPECT_GT(records[0].source.line, 0);
}

TEST(AppShell, SetupStartsTheForwarderThatEmitsEachNotificationAsBleEvent) {
    sim::DemoOptions demo;
    // One notification each half millisecond, so that the three the test waits for come almost at
    // once.
    demo.heart_rate_period = std::chrono::microseconds(500);
    const Shell shell = make_shell(sim::make_demo_central(demo));
    // Starts the forwarder. Without it the notifications would stay in the channel and the waits
    // below would see no event.
    ASSERT_TRUE(shell.app->run_setup().has_value());
    // Registered before the subscription, so the first notification already has its listener.
    ASSERT_EQ(call(shell, "plugin:event|listen", {{"event", "ble-event"}, {"handler", 3}}),
              std::vector<Answer>{host::testing::ok("3")});
    const std::string device(sim::demo::kHeartRate);
    // Each step needs the one before it: the characteristic can be subscribed only on a connected
    // device whose services have been discovered.
    for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"init_ble", nlohmann::json::object()},
             {"start_scan", nlohmann::json::object()},
             {"get_devices", nlohmann::json::object()},
             {"connect_device", {{"id", device}}},
             {"discover_services", {{"id", device}}},
             {"subscribe_characteristic",
              {{"deviceId", device}, {"charUuid", "00002a37-0000-1000-8000-00805f9b34fb"}}},
         }) {
        const auto answers = call(shell, command, args);
        // Stops before indexing if a step was not answered exactly once. A step that was answered
        // with a failure is only noted, and the steps after it still run.
        ASSERT_EQ(answers.size(), 1u) << command;
        EXPECT_TRUE(answers[0].ok) << command << ": " << answers[0].text;
    }
    // The adapter watch's adapter_state may come among them; only the notifications count here.
    std::vector<std::string> emissions;
    // Allows for one adapter_state event. If it is among the first three, two notifications are
    // left, so the loop asks for four emissions and finds three. After that it gives up, and the
    // size check fails.
    for (std::size_t wanted = 3; emissions.size() < 3 && wanted <= 4; ++wanted) {
        // The page hands out its emissions from the beginning each time, so what the last round
        // kept would otherwise be counted twice.
        emissions.clear();
        for (auto& emission : shell.page->wait_for(wanted))
            if (emission.find(R"("type":"adapter_state")") == std::string::npos)
                emissions.push_back(emission);
    }
    ASSERT_EQ(emissions.size(), 3u);
    // Ends after the first byte of the value, because the bytes that follow differ from one
    // notification to the next.
    const std::string prefix = R"([[3],{"type":"characteristic_notify","device_id":")" + device +
                               R"(","char_uuid":"00002a37-0000-1000-8000-00805f9b34fb","value":"06)";
    for (const auto& emission : emissions) EXPECT_TRUE(emission.starts_with(prefix)) << emission;
}

TEST(AppShell, DescriptorsWriteTypesUnsubscribingAndTheLinkOnTheDemoWorkbench) {
    const Shell shell = make_shell(sim::make_demo_central());
    const std::string device(sim::demo::kWorkbench);
    const nlohmann::json scratch{{"deviceId", device}, {"charUuid", sim::demo::kScratch}};
    const nlohmann::json thermo{{"deviceId", device}, {"charUuid", sim::demo::kThermo}};
    // Takes its first argument by value, so the shared `scratch` and `thermo` stay as they are.
    // update() adds the keys of `more` and replaces those that are in both.
    auto with = [](nlohmann::json args, const nlohmann::json& more) {
        args.update(more);
        return args;
    };
    // One device is carried through its states, so the order counts. Before the connect the mtu is
    // null, afterwards 247. The descriptors are not found until the services are discovered. The
    // write of 0102 is read back, and the refused command write follows it. The configuration
    // descriptor 2902 reads 0100 while subscribed, the notification bit with its low byte first,
    // and 0000 once unsubscribed.
    const struct {
        std::string command;
        nlohmann::json args;
        std::optional<Answer> answer;  // none: any success
    } steps[] = {
        {"init_ble", nlohmann::json::object(), host::testing::ok("null")},
        {"start_scan", nlohmann::json::object(), host::testing::ok("null")},
        {"get_devices", nlohmann::json::object(), std::nullopt},
        {"get_link_info", {{"id", device}}, host::testing::ok(R"({"mtu":null})")},
        {"connect_device", {{"id", device}}, host::testing::ok("null")},
        {"get_link_info", {{"id", device}}, host::testing::ok(R"({"mtu":247})")},
        {"get_descriptors", scratch,
         host::testing::error("Characteristic not found: " + std::string(sim::demo::kScratch))},
        {"discover_services", {{"id", device}}, std::nullopt},
        {"get_descriptors", scratch,
         host::testing::ok(R"([{"uuid":"00002901-0000-1000-8000-00805f9b34fb","flags":["read"]}])")},
        // The simulated central keeps no cache: the tree is discovered again, and the link stays.
        {"refresh_services", {{"id", device}}, std::nullopt},
        {"get_link_info", {{"id", device}}, host::testing::ok(R"({"mtu":247})")},
        {"read_descriptor", with(scratch, {{"descriptorUuid", "00002901-0000-1000-8000-00805f9b34fb"}}),
         host::testing::ok(R"("5363726174636820706164")")},
        {"read_descriptor", with(thermo, {{"descriptorUuid", "00002904-0000-1000-8000-00805f9b34fb"}}),
         host::testing::ok(R"("0eff2f27010000")")},
        {"write_characteristic_with", with(scratch, {{"value", "0102"}, {"type", "request"}}),
         host::testing::ok("null")},
        {"read_characteristic", scratch, host::testing::ok(R"("0102")")},
        {"write_characteristic_with", with(scratch, {{"value", "03"}, {"type", "command"}}),
         host::testing::error("Failed to write: The operation is not supported: write without response")},
        {"subscribe_characteristic", thermo, host::testing::ok("null")},
        {"read_descriptor", with(thermo, {{"descriptorUuid", "00002902-0000-1000-8000-00805f9b34fb"}}),
         host::testing::ok(R"("0100")")},
        {"unsubscribe_characteristic", thermo, host::testing::ok("null")},
        {"read_descriptor", with(thermo, {{"descriptorUuid", "00002902-0000-1000-8000-00805f9b34fb"}}),
         host::testing::ok(R"("0000")")},
    };
    for (const auto& step : steps) {
        const auto answers = call(shell, step.command, step.args);
        // Stops at a step without exactly one answer, since the checks below read answers[0] and
        // the later steps depend on this one.
        ASSERT_EQ(answers.size(), 1u) << step.command;
        // Device lists and service trees are only required to succeed; spelling them out here
        // would tie the test to details of the demo that it does not look at.
        if (step.answer) {
            EXPECT_EQ(answers[0], *step.answer)
                << step.command << " " << step.args << ": " << answers[0].text;
        } else {
            EXPECT_TRUE(answers[0].ok) << step.command << ": " << answers[0].text;
        }
    }
}

TEST(AppShell, OnlyAReleaseFolderUpdatesItselfAnyOtherCopyRefusesWithoutAskingTheService) {
    // This test runs from the build tree, which holds no release marker: a package install as far as updates
    // go.
    const Shell shell = make_shell(std::make_shared<sim::SimCentral>());
    ASSERT_TRUE(shell.app->run_setup().has_value());
    // Both the check and the install are refused with the same text. The rid of 1 belongs to no
    // earlier check, yet the answer does not mention it: the kind of install is looked at first.
    const struct {
        std::string command;
        nlohmann::json args;
        Answer answer;
    } cases[] = {
        {"plugin:updater|install_kind", nlohmann::json::object(), host::testing::ok(R"("package")")},
        {"plugin:updater|check", nlohmann::json::object(), host::testing::error(kUpdatedByPackageManager)},
        {"plugin:updater|download_and_install",
         {{"rid", 1}, {"progressEvent", "p-1"}},
         host::testing::error(kUpdatedByPackageManager)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(shell, c.command, c.args), std::vector<Answer>{c.answer}) << c.command;
    }

    // The six X are a pattern that mkdtemp overwrites in place with a unique ending, so it needs a
    // string of our own that can be written to.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-release-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Taken only after mkdtemp has filled in the name; a path made earlier would still hold the X
    // pattern.
    const std::filesystem::path folder = pattern;
    // The stream is a temporary and closes at the end of the statement, so the marker is fully
    // written before the component looks for it.
    std::ofstream(folder / ".tessaly-app") << "com.ondrevy.tessaly 1.0.0\n";
    // The folder is passed in, so the release case can be tested although the test program itself
    // does not run from such a folder.
    auto release = make_update_component(shell.app, folder);
    // Removed before the first check that could leave the test. It also shows that the kind is
    // settled when the component is made, since install_kind is answered below with the folder
    // gone.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(release.has_value()) << release.error();
    // A second app with no state, setup hook or command handler, so the component registered by
    // hand is the one that answers for the updater.
    host::Builder builder;
    const host::AppHandle app =
        std::move(builder).build(host::Context{make_config(shipped_update_settings()), {}, {}});
    app->attach_page("main", std::make_shared<host::testing::RecordingPage>());
    // The component is moved out of the result, so `release` must not be used after this line.
    ASSERT_TRUE(app->register_component(std::move(*release)).has_value());
    EXPECT_EQ(host::testing::post(*app, "main", message("plugin:updater|install_kind"))->wait(),
              std::vector<Answer>{host::testing::ok(R"("release-folder")")});
}

}  // namespace
}  // namespace tessaly
