// tessaly-cli run as a process on the demo's simulated peripherals (--simulated): each subcommand's
// output, exit status and error text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli_process.hpp"
#include "support/eventually.hpp"

namespace cli_test {
namespace {

// Most tests talk to this device. Its identifier is written here in capitals, as the output prints
// it; lookups also take small letters, as the gatt case for the Workbench and the JSON half of the
// info test show.
constexpr const char* kPulse = "D0:5A:00:00:00:01";
// Accepts both kinds of write: the cases below send it a request by default and a command with
// --without-response, and the "type" in the JSON tells them apart.
constexpr const char* kUartRx = "5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6";
// The device for the harder lookups: its services hold several characteristics with the same UUID,
// so tests that need one particular instance address it by handle.
constexpr const char* kWorkbench = "D0:5A:00:00:00:05";
// Value handle 0x000d, which is 13 in JSON. Its value d700 is little-endian 0x00d7, so i16 shows
// 215, while the decoded form is 21.5 °C. The cases for both forms rest on those same two bytes.
constexpr const char* kThermo = "a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3";
// Two instances in different services, at value handles 0x0003 and 0x0021. They read as "A" and
// "B", so a read by handle proves which one answered.
constexpr const char* kShared = "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3";
// Two instances inside one service, at value handles 0x0012 and 0x0016, so naming the service as
// well would not tell them apart.
constexpr const char* kChannel = "a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3";

// Puts the flag ahead of the subcommand and its arguments. The list is taken by value, so the
// caller's own stays as it was. The tables below hand this function to expect_cases and so leave
// the flag out of their entries.
std::vector<std::string> simulated(std::vector<std::string> args) {
    args.insert(args.begin(), "--simulated");
    return args;
}

// Each entry gives the arguments, the exit status, then the whole of standard output and of
// standard error. Statuses follow one rule: 0 for success, 1 when the command was understood but
// the device, characteristic or value did not allow it, 2 when the command line itself cannot be
// used or names more than one characteristic. Error entries expect empty standard output, so a
// script never takes an error text for data.
TEST(CliSimulated, SubcommandsPrintTheirLinesAndExitStatuses) {
    // Handles are where a change most easily goes wrong. The gatt text shows value handles in hex,
    // while its JSON gives declaration and value handles in decimal. A read takes either: 0X0C is
    // 12, the declaration of the characteristic whose value is at 0x000d. A descriptor's handle is
    // not a characteristic, so notify on 0x0004 is refused as not found. The short --scan-timeout
    // in the "Device not found" cases spares them the default wait of ten seconds.
    const std::vector<CliCase> cases = {
        {{"adapters"}, 0, "hci0 5A:00:00:00:00:00 powered\n", ""},
        {{"adapters", "--json"},
         0,
         R"({"name":"hci0","address":"5A:00:00:00:00:00","powered":true})"
         "\n",
         ""},
        {{"gatt", kPulse},
         0,
         "0x0001-0x0006 0000180d-0000-1000-8000-00805f9b34fb Heart Rate\n"
         "  0x0003 00002a37-0000-1000-8000-00805f9b34fb Heart Rate Measurement [notify]\n"
         "    0x0004 00002902-0000-1000-8000-00805f9b34fb Client Characteristic Configuration\n"
         "  0x0006 00002a38-0000-1000-8000-00805f9b34fb Body Sensor Location [read]\n"
         "0x0007-0x000a 0000180f-0000-1000-8000-00805f9b34fb Battery Service\n"
         "  0x0009 00002a19-0000-1000-8000-00805f9b34fb Battery Level [read, notify]\n"
         "    0x000a 00002902-0000-1000-8000-00805f9b34fb Client Characteristic Configuration\n"
         "0x000b-0x000f 0000180a-0000-1000-8000-00805f9b34fb Device Information\n"
         "  0x000d 00002a29-0000-1000-8000-00805f9b34fb Manufacturer Name String [read]\n"
         "  0x000f 00002a24-0000-1000-8000-00805f9b34fb Model Number String [read]\n",
         ""},
        // Identifiers in any letter case; a secondary service; unnamed vendor UUIDs; instances that share a
        // UUID, and descriptors that do, each with its handle.
        {{"gatt", "d0:5a:00:00:00:05", "--json"},
         0,
         R"({"uuid":"a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"primary":true,"handle":1,"end_handle":30,"characteristics":[)"
         R"({"uuid":"a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":2,"value_handle":3,"properties":["read"],"descriptors":[]},)"
         R"({"uuid":"a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":4,"value_handle":5,"properties":["read","write"],"descriptors":[{"uuid":"00002901-0000-1000-8000-00805f9b34fb","name":"Characteristic User Description","handle":6}]},)"
         R"({"uuid":"a7c10102-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":7,"value_handle":8,"properties":["read","write","write-without-response"],"descriptors":[]},)"
         R"({"uuid":"a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":9,"value_handle":10,"properties":["indicate"],"descriptors":[{"uuid":"00002902-0000-1000-8000-00805f9b34fb","name":"Client Characteristic Configuration","handle":11}]},)"
         R"({"uuid":"a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":12,"value_handle":13,"properties":["read","notify"],"descriptors":[{"uuid":"00002902-0000-1000-8000-00805f9b34fb","name":"Client Characteristic Configuration","handle":14},{"uuid":"00002901-0000-1000-8000-00805f9b34fb","name":"Characteristic User Description","handle":15},{"uuid":"00002904-0000-1000-8000-00805f9b34fb","name":"Characteristic Presentation Format","handle":16}]},)"
         R"({"uuid":"a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":17,"value_handle":18,"properties":["read","notify"],"descriptors":[{"uuid":"00002902-0000-1000-8000-00805f9b34fb","name":"Client Characteristic Configuration","handle":19},{"uuid":"00002901-0000-1000-8000-00805f9b34fb","name":"Characteristic User Description","handle":20}]},)"
         R"({"uuid":"a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":21,"value_handle":22,"properties":["read","notify"],"descriptors":[{"uuid":"00002902-0000-1000-8000-00805f9b34fb","name":"Client Characteristic Configuration","handle":23},{"uuid":"00002901-0000-1000-8000-00805f9b34fb","name":"Characteristic User Description","handle":24}]},)"
         R"({"uuid":"a7c10106-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":25,"value_handle":26,"properties":["read"],"descriptors":[{"uuid":"00002901-0000-1000-8000-00805f9b34fb","name":"Characteristic User Description","handle":27},{"uuid":"00002904-0000-1000-8000-00805f9b34fb","name":"Characteristic Presentation Format","handle":28},{"uuid":"00002904-0000-1000-8000-00805f9b34fb","name":"Characteristic Presentation Format","handle":29},{"uuid":"00002905-0000-1000-8000-00805f9b34fb","name":"Characteristic Aggregate Format","handle":30}]}]})"
         "\n"
         R"({"uuid":"a7c10002-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"primary":false,"handle":31,"end_handle":33,"characteristics":[)"
         R"({"uuid":"a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3","name":null,"handle":32,"value_handle":33,"properties":["read"],"descriptors":[]}]})"
         "\n",
         ""},
        // What the value means, by default; its bytes when asked.
        {{"read", kPulse, "2a29"}, 0, "Tessaly Labs\n", ""},
        {{"read", kPulse, "2a29", "--format", "hex"}, 0, "54657373616c79204c616273\n", ""},
        // A vendor characteristic is decoded by the Presentation Format its descriptor declares.
        {{"read", kWorkbench, "0x000d"}, 0, "21.5 \u00b0C\n", ""},
        {{"--json", "read", kWorkbench, "0x000d", "--format", "decoded"},
         0,
         R"({"id":"D0:5A:00:00:00:05","uuid":"a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3","handle":13,"value":"d700","decoded":"21.5 )"
         "\u00b0C\"}\n",
         ""},
        // Two Presentation Formats (an aggregate) read the value's fields in turn.
        {{"read", kWorkbench, "0x001a"}, 0, "21.5 \u00b0C, 45.0 %\n", ""},
        // A handle names one instance: its value's or its declaration's.
        {{"read", kPulse, "0x000d", "--format", "text"}, 0, "Tessaly Labs\n", ""},
        {{"read", kPulse, "0X0C", "--format", "text"}, 0, "Tessaly Labs\n", ""},
        {{"read", kWorkbench, "0x0003", "--format", "text"}, 0, "A\n", ""},
        {{"read", kWorkbench, "0x0021", "--format", "text", "--json"},
         0,
         R"({"id":"D0:5A:00:00:00:05","uuid":"a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3","handle":33,"value":"42","text":"B"})"
         "\n",
         ""},
        {{"write", kWorkbench, "0x0005", "c0ffee", "--json"},
         0,
         R"({"id":"D0:5A:00:00:00:05","uuid":"a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3","handle":5,"value":"c0ffee","type":"request"})"
         "\n",
         ""},
        {{"read", kWorkbench, kThermo, "--format", "i16"}, 0, "215\n", ""},
        {{"read", kWorkbench, kThermo, "--format", "i16", "--json"},
         0,
         R"({"id":"D0:5A:00:00:00:05","uuid":"a7c10104-2f3e-4b5a-8c6d-7e8f90a1b2c3","handle":13,"value":"d700","i16":[215]})"
         "\n",
         ""},
        {{"write", "D0:5A:00:00:00:02", kUartRx, "--text", "hello", "--json"},
         0,
         R"({"id":"D0:5A:00:00:00:02","uuid":"5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6","handle":3,"value":"68656c6c6f","type":"request"})"
         "\n",
         ""},
        {{"write", "D0:5A:00:00:00:02", kUartRx, "0x01ff", "--without-response", "--json"},
         0,
         R"({"id":"D0:5A:00:00:00:02","uuid":"5e1a0002-7c3b-4d8e-9f20-a1b2c3d4e5f6","handle":3,"value":"01ff","type":"command"})"
         "\n",
         ""},
        {{"write", "D0:5A:00:00:00:02", kUartRx, "01"}, 0, "", ""},
        // Bluetooth errors: the application's texts, status 1.
        {{"read", kPulse, "2a37"}, 1, "", "Failed to read: The operation is not supported: read\n"},
        {{"write", kPulse, "2a38", "01"}, 1, "", "Failed to write: The operation is not supported: write\n"},
        {{"notify", kPulse, "2a38"},
         1,
         "",
         "Failed to subscribe: The operation is not supported: subscribe\n"},
        {{"read", kPulse, "ffff"}, 1, "", "Characteristic not found: 0000ffff-0000-1000-8000-00805f9b34fb\n"},
        {{"read", kPulse, "0x0063"}, 1, "", "Characteristic not found: 0x0063\n"},
        {{"notify", kPulse, "0x0004"}, 1, "", "Characteristic not found: 0x0004\n"},
        {{"read", "D0:5A:00:00:00:09", "2a37", "--scan-timeout", "0.2"},
         1,
         "",
         "Device not found: D0:5A:00:00:00:09\n"},
        {{"gatt", "no-such-device", "--scan-timeout", "0.2"}, 1, "", "Device not found: no-such-device\n"},
        {{"info", "D0:5A:00:00:00:09", "--scan-timeout", "0.2"},
         1,
         "",
         "Device not found: D0:5A:00:00:00:09\n"},
        {{"read", kWorkbench, kThermo, "--format", "u32"},
         1,
         "",
         "Value d700 is 2 bytes long, not a whole number of u32 (4 bytes each)\n"},
        // Usage errors: status 2 before anything is scanned.
        {{"read", kPulse, "2a3"},
         2,
         "",
         "Invalid UUID: invalid length: expected length 32 for simple format, found 3\n"},
        {{"write", kPulse, "2a38", "0x1"}, 2, "", "Hex string must have even length\n"},
        {{"capture", kPulse}, 2, "", "--output is required\nRun with --help for more information.\n"},
        {{"read", kPulse, "0x0000"}, 2, "", "Invalid handle: 0x0000 (handles run from 0x0001 to 0xffff)\n"},
        // A UUID that several instances share names none of them: status 2, with their handles.
        {{"read", kWorkbench, kShared},
         2,
         "",
         "a7c1ff01-2f3e-4b5a-8c6d-7e8f90a1b2c3 names 2 characteristics (handles 0x0003, 0x0021); give the "
         "handle of one instead\n"},
        {{"write", kWorkbench, kChannel, "01"},
         2,
         "",
         "a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3 names 2 characteristics (handles 0x0012, 0x0016); give the "
         "handle of one instead\n"},
        {{"notify", kWorkbench, kChannel, "--count", "1"},
         2,
         "",
         "a7c10105-2f3e-4b5a-8c6d-7e8f90a1b2c3 names 2 characteristics (handles 0x0012, 0x0016); give the "
         "handle of one instead\n"},
    };
    // The function itself is passed, not a finished list, so the entries above read as a user
    // would type them.
    expect_cases(cases, simulated);
}

// Runs the same scan as text and as JSON against a single table, so the two outputs cannot come to
// list different devices or a different order. Lines are matched to the table by position, which
// makes the order part of what is tested.
TEST(CliSimulated, ScanListsEachListedDeviceOnceAsTheApplicationListsIt) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args{"scan", "--duration", "0.3"};
        if (json) args.emplace_back("--json");
        const auto outcome = run_cli(simulated(args));
        // Stops here on failure, with the error text in the message, since the lines compared
        // below would mean nothing.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const auto lines = lines_of(outcome.out);
        // The device without properties is never listed; the signal strength drifts.
        const std::vector<std::pair<std::string, std::string>> expected{
            {"D0:5A:00:00:00:01", "Tessaly Pulse"},
            {"D0:5A:00:00:00:02", "Tessaly UART"},
            {"D0:5A:00:00:00:03", ""},
            {"D0:5A:00:00:00:05", "Tessaly Workbench"},
            {"D0:5A:00:00:00:06", "Lab \"Ωμέγα\" 測定器"},
            {"D0:5A:00:00:00:07", "Tessaly Lock"},
        };
        // Has to be an ASSERT: the loop uses one index for both lists, and a shorter table or
        // output would be read past its end.
        ASSERT_EQ(lines.size(), expected.size()) << outcome.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& [id, name] = expected[i];
            if (json) {
                // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json
                // sorts them by name, and the comparison of key order below would then fail for
                // correct output.
                const auto device = nlohmann::ordered_json::parse(lines[i]);
                std::vector<std::string> keys;
                for (const auto& [key, value] : device.items()) keys.push_back(key);
                // Scripts and people both see this order, so adding, renaming or moving a key has
                // to be matched here.
                EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "rssi", "address", "connected"}));
                EXPECT_EQ(device["id"], id);
                EXPECT_EQ(device["address"], id);
                EXPECT_EQ(device["name"], name);
                EXPECT_EQ(device["connected"], false);
                // The strength changes from run to run, so the test settles for its sign: a
                // received strength in dBm is below zero here.
                EXPECT_LT(device["rssi"].get<int>(), 0);
            } else {
                // The space after the identifier makes sure that it ends there and is not the
                // start of a longer one.
                EXPECT_TRUE(lines[i].starts_with(id + " ")) << lines[i];
                // The name closes the line. For the device without one the expected name is empty,
                // which matches any ending, so its line is judged by the identifier in front.
                EXPECT_TRUE(lines[i].ends_with(name)) << lines[i];
            }
        }
    }
}

// 0xFFFF is no company's: the identifier kept for tests, named in a few words.
TEST(CliSimulated, InfoNamesTheTestCompanyIdentifierShortly) {
    const auto outcome = run_cli(simulated({"info", "D0:5A:00:00:00:05"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto lines = lines_of(outcome.out);
    // Looks for an entire line equal to this text, wherever it stands, so extra words after the
    // name or a different payload would fail while the order of the other lines is left to the
    // next test.
    EXPECT_NE(std::ranges::find(lines, "manufacturer data: 0xFFFF Reserved / test: beef"), lines.end())
        << outcome.out;
}

// Checks the text form first and then the JSON form of the same device. What the device advertises
// is fixed and compared exactly; signal strength and times differ between runs and are checked by
// shape.
TEST(CliSimulated, InfoPrintsWhatTheDeviceAdvertises) {
    auto outcome = run_cli(simulated({"info", kPulse}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = lines_of(outcome.out);
    const std::vector<std::string> advertised{
        "id: D0:5A:00:00:00:01",
        "address type: random (static)",
        "tx power: -4 dBm",
        "appearance: 833 Heart Rate Belt",
        "manufacturer data: 0x0059 Nordic Semiconductor ASA: 0148522d31",
        "service: 0000180d-0000-1000-8000-00805f9b34fb Heart Rate",
        "service: 0000180f-0000-1000-8000-00805f9b34fb Battery Service",
    };
    // Seven fixed lines and three that vary make ten. It must hold before the range of seven and
    // the indexes 7 to 9 below are used.
    ASSERT_EQ(lines.size(), advertised.size() + 3) << outcome.out;
    // Comparing the seven as one list checks their order as well as their texts.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), advertised);
    // The signal drifts and the times are the run's own.
    EXPECT_TRUE(lines[7].starts_with("rssi: -")) << lines[7];
    // The beginning "20" is that of a four-digit year and the final Z marks UTC, so a time printed
    // in local form or counted from the epoch would fail.
    EXPECT_TRUE(lines[8].starts_with("first seen: 20") && lines[8].ends_with("Z")) << lines[8];
    EXPECT_TRUE(lines[9].starts_with("last seen: 20") && lines[9].ends_with("Z")) << lines[9];

    // Asks with small letters on purpose. The "id" checked below is still in capitals, so the
    // output carries the device's own spelling and not the one typed.
    outcome = run_cli(simulated({"info", "d0:5a:00:00:00:01", "--json"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // JSON output is one object to a line, so the ten lines of text become a single one, and the
    // whole output can be parsed at once.
    ASSERT_EQ(lines_of(outcome.out).size(), 1u) << outcome.out;
    const auto details = nlohmann::ordered_json::parse(outcome.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : details.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "address_type", "random_kind", "tx_power", "appearance",
                                              "manufacturer_data", "service_data", "service_uuids",
                                              "rssi_history", "first_seen", "last_seen", "advertising_data",
                                              "advertising_flags", "connectable"}));
    EXPECT_EQ(details["id"], kPulse);
    EXPECT_EQ(details["tx_power"], -4);
    // dump() writes compact JSON in the stored key order, so this one string checks names, order
    // and values together.
    EXPECT_EQ(details["appearance"].dump(), R"({"value":833,"name":"Heart Rate Belt"})");
    // The company identifier is a decimal number in JSON and hex in the text form: 89 here is the
    // 0x0059 above.
    EXPECT_EQ(details["manufacturer_data"].dump(),
              R"([{"company_id":89,"company":"Nordic Semiconductor ASA","value":"0148522d31"}])");
    // How many samples a run gathers depends on timing, so the test asks for at least one.
    EXPECT_FALSE(details["rssi_history"].empty());
}

// The sensor notifies [0x06, 66 + (7n mod 13)] as its n-th value, so each value fixes the next.
bool follows(const std::string& previous, const std::string& next) {
    // The first two hex digits are the leading byte 06, and substr(2) leaves the rate: "0642"
    // gives 0x42, which is 66.
    const int before = std::stoi(previous.substr(2), nullptr, 16);
    const int after = std::stoi(next.substr(2), nullptr, 16);
    // From "0642" the next is 66 + 7 = 73, "0649"; after that (7 + 7) % 13 is 1, so 67, "0643".
    // Since 7 and 13 share no factor, the rate takes 13 different values before it repeats, and a
    // lost, doubled or swapped notification breaks the chain at once.
    return next.starts_with("06") && after == 66 + (before - 66 + 7) % 13;
}

// Runs the simulation at full speed to see that a long stream comes out complete, in order and
// exactly as long as --count asks. Completeness is judged from the values themselves, through
// follows, and not from the number of lines alone.
TEST(CliSimulated, NotifyPrintsTheCountedNotificationsInOrder) {
    const auto outcome = run_cli(
        simulated({"--sim-notify-hz", "max", "notify", kPulse, "2a37", "--count", "20000", "--json"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 20000u);
    // Empty until the first line has been read. The first value is taken as it comes, and the
    // chain is checked from the second on.
    std::string previous;
    double previous_time = 0;
    for (const auto& line : lines) {
        const auto notification = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& [key, value] : notification.items()) keys.push_back(key);
        // The checks in this loop are ASSERTs, so the first bad line ends the test instead of
        // adding thousands of failures after it.
        ASSERT_EQ(keys, (std::vector<std::string>{"t", "id", "uuid", "handle", "value"})) << line;
        ASSERT_EQ(notification["id"], kPulse);
        ASSERT_EQ(notification["uuid"], "00002a37-0000-1000-8000-00805f9b34fb");
        ASSERT_EQ(notification["handle"], 3);
        const std::string value = notification["value"];
        if (!previous.empty()) {
            ASSERT_TRUE(follows(previous, value)) << previous << " then " << value;
        }
        // Times may be equal, as two notifications at full speed can share one, but they must not
        // run backwards. The starting value of 0 also rules out a negative first time.
        ASSERT_GE(notification["t"].get<double>(), previous_time);
        previous = value;
        previous_time = notification["t"];
    }
}

// The Workbench's two channels share a UUID; each handle hears its own instance alone.
TEST(CliSimulated, NotifyByHandlePrintsThatInstancesNotificationsAlone) {
    // The handle to subscribe to, and the first hex digit that the values of that instance begin
    // with. The digit differs between the two, so it shows which of them was heard.
    const struct {
        const char* handle;
        char first_digit;
    } cases[] = {{"0x0012", '1'}, {"0x0016", '2'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        // Needs no --format: with --json the value is hex unless another form is asked for.
        const auto outcome = run_cli(simulated({"notify", kWorkbench, c.handle, "--count", "1", "--json"}));
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const auto lines = lines_of(outcome.out);
        ASSERT_EQ(lines.size(), 1u);
        const auto notification = nlohmann::json::parse(lines[0]);
        EXPECT_EQ(notification["uuid"], kChannel);
        // With base 16, stoi accepts the 0x in front, so "0x0012" becomes 18, the decimal number
        // that the JSON carries.
        EXPECT_EQ(notification["handle"], std::stoi(c.handle, nullptr, 16));
        const std::string value = notification["value"];
        EXPECT_EQ(value[0], c.first_digit) << value;
    }
}

// With u8 the bytes of a value are printed as decimal numbers with a space between them, so the
// bytes 06 42 come out as "6 66".
TEST(CliSimulated, NotifyShowsValuesInTheFormatAsked) {
    const auto outcome = run_cli(
        simulated({"--sim-notify-hz", "max", "notify", kPulse, "2a37", "--count", "3", "--format", "u8"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        // The space belongs to the check: it shows that the first number is exactly 6. It must
        // also hold before substr(2) below can be taken for the rate.
        ASSERT_TRUE(line.starts_with("6 ")) << line;
        const int bpm = std::stoi(line.substr(2));
        // The remainder of a division by 13 runs from 0 to 12, so rates go from 66 to 78.
        EXPECT_TRUE(bpm >= 66 && bpm < 79) << line;
    }
}

// The same bytes as in the u8 test, but without --format: 06 42 is then printed as "66 bpm,
// contact detected". The leading 06 is not shown as a number; it is where the words about contact
// come from.
TEST(CliSimulated, NotificationsShowWhatTheyMeanByDefault) {
    const auto outcome =
        run_cli(simulated({"--sim-notify-hz", "max", "notify", kPulse, "2a37", "--count", "3"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        ASSERT_TRUE(line.ends_with(" bpm, contact detected")) << line;
        // stoi stops at the first character that is not a digit, so the words after the rate do no
        // harm.
        const int bpm = std::stoi(line);
        EXPECT_TRUE(bpm >= 66 && bpm < 79) << line;
    }
}

// Ctrl-C is the ordinary way to end a subscription without a limit, so it has to count as success,
// with nothing on standard error and no line lost or cut short.
TEST(CliSimulated, AnInterruptedSubscriptionEndsCleanlyWithWhatItPrinted) {
    // Has neither --count nor --duration, so the signal is what ends it. Hex is asked for because
    // follows reads hex values, and the default form would be words.
    CliProcess notify(simulated({"--sim-notify-hz", "1000", "notify", kPulse, "2a37", "--format", "hex"}));
    // Lines reach a file as they come while the stream is slower than the output.
    ASSERT_TRUE(tessaly_test::eventually([&] { return lines_of(notify.out_so_far()).size() >= 5; }));
    // Sent after five lines were seen, so the subscription is known to be running and there is
    // output whose survival can be checked.
    notify.signal(SIGINT);
    const auto outcome = notify.finish();
    // A status of 0 means the process ended by itself; the default action of SIGINT would have
    // killed it.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto lines = lines_of(outcome.out);
    // More lines may have been printed between the last look and the signal, hence at least five
    // and not exactly five.
    ASSERT_GE(lines.size(), 5u);
    // Starts at 1 to compare each line with the one before. A last line cut off in the middle
    // would fail here too, as its digits would not give the next rate.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(follows(lines[i - 1], lines[i])) << i;
}

// No --count is given, so the time limit is what ends the run, and reaching it is a success. The
// number of lines depends on timing and is left unchecked.
TEST(CliSimulated, ADurationEndsTheSubscription) {
    const auto outcome =
        run_cli(simulated({"--sim-notify-hz", "100", "notify", kPulse, "2a37", "--duration", "0.3"}));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
}

// A folder of its own for a test's files, removed with everything in it.
class Folder {
  public:
    Folder() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X in
        // place with the name it has chosen.
        char name[] = "/tmp/tessaly-cli-profiles-XXXXXX";
        path_ = mkdtemp(name);
    }
    // Runs when the test's local Folder goes out of scope, also when an ASSERT returns early, so
    // failed runs leave no folders behind. Programs that use the files must have finished by then.
    ~Folder() { std::filesystem::remove_all(path_); }
    // Returns the path of a name in the folder and writes the file only if there is text for it.
    // Without text nothing is created, which the tests use for files that a command is to make and
    // for files that must be absent.
    std::string file(const std::string& name, const std::string& text = {}) const {
        const auto path = path_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete before its path is handed out.
        if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Captures a device, then reads the saved file back through --twin, so writer and reader are
// tested against each other. The same file serves for the refusals: a copy of it with one bad
// UUID, and a second capture to the path that is already taken.
TEST(CliSimulated, ACapturedProfileOpensAsATwinThatAnswersAsItsDevice) {
    const Folder folder;
    const auto profile = folder.file("pulse.json");
    const auto captured = run_cli(simulated({"capture", kPulse, "-o", profile}));
    ASSERT_EQ(captured.status, 0) << captured.err;
    // With -o the profile goes to the file, and standard output stays empty.
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(captured.err, "");
    std::ifstream saved(profile);
    const auto json = nlohmann::ordered_json::parse(saved);
    EXPECT_EQ(json["id"], kPulse);
    EXPECT_EQ(json["name"], "Tessaly Pulse");
    // Without --listen the capture does not wait for notifications, but the list is still present
    // in the file.
    EXPECT_EQ(json["notifications"].size(), 0u);
    // Changed in a copy, so that the good profile on disk stays usable. The position chosen here,
    // services[1].characteristics[0].uuid, is the path that the error text must name in the last
    // case.
    auto malformed = json;
    malformed["services"][1]["characteristics"][0]["uuid"] = "nope";
    const auto bad_uuid = folder.file("bad-uuid.json", malformed.dump());

    // Beside the simulated device it was captured from, the twin takes "(twin)", then "(twin 2)".
    const std::string twin = std::string(kPulse) + " (twin)";
    // The calls to folder.file run while this table is built, so empty.json exists before the
    // first command starts. The name of the second twin is made by dropping the closing bracket
    // and adding " 2)". The raw string with the delimiter x needs it: the twin's identifier ends
    // in a bracket followed by a quote, which would close a plain raw string early.
    const std::vector<CliCase> cases = {
        {{"--twin", profile, "read", twin, "2a29", "--format", "text"}, 0, "Tessaly Labs\n", ""},
        {{"read", twin, "2a38", "--twin", profile, "--json"},
         0,
         R"x({"id":"D0:5A:00:00:00:01 (twin)","uuid":"00002a38-0000-1000-8000-00805f9b34fb","handle":6,"value":"01"})x"
         "\n",
         ""},
        {{"--twin", profile, "--twin", profile, "read", twin.substr(0, twin.size() - 1) + " 2)", "2a29",
          "--format", "text"},
         0,
         "Tessaly Labs\n",
         ""},
        {{"--twin", profile, "read", twin, "2a37"},
         1,
         "",
         "Failed to read: The operation is not supported: read\n"},
        // The file is never written over.
        {{"capture", kPulse, "-o", profile},
         1,
         "",
         "Failed to save device profile: " + profile + ": File exists\n"},
        {{"capture", kPulse, "-o", folder.file("missing/pulse.json")},
         1,
         "",
         "Failed to save device profile: " + folder.file("missing/pulse.json") +
             ": No such file or directory\n"},
        {{"capture", "D0:5A:00:00:00:09", "-o", folder.file("none.json"), "--scan-timeout", "0.2"},
         1,
         "",
         "Device not found: D0:5A:00:00:00:09\n"},
        // A twin file that cannot be used is a usage error, before anything is scanned.
        {{"--twin", folder.file("absent.json"), "adapters"},
         2,
         "",
         "Cannot read device profile " + folder.file("absent.json") + ": No such file or directory\n"},
        {{"--twin", folder.file("empty.json", "{}"), "adapters"},
         2,
         "",
         "Invalid device profile: version: missing\n"},
        {{"--twin", bad_uuid, "adapters"},
         2,
         "",
         "Invalid device profile: services[1].characteristics[0].uuid: not a UUID\n"},
    };
    expect_cases(cases, simulated);
    // The file is made before the device is looked for, and taken away again when no profile came.
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.json")));
}

// Paths that exist but cannot serve as a profile. Each must end in status 2 with the reader's
// reason, and none may hang the process or end it with an exception.
TEST(CliSimulated, ATwinFileThatCannotBeReadIsAUsageErrorWithTheReadersText) {
    const Folder folder;
    // Just a name so far: no text is given, so no file is made, and mkfifo would fail if one stood
    // there.
    const auto pipe = folder.file("pipe.json");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The entries fail in different ways. /proc/self/mem passes for a regular file and fails when
    // it is read from the start. A pipe without a writer would block a plain open, and /dev/zero
    // has no end, so both have to be turned away by their kind before reading. A folder has a text
    // of its own.
    const std::vector<CliCase> cases = {
        // A read that fails used to end the process with an uncaught std::ios_base::failure.
        {{"--twin", "/proc/self/mem", "adapters"},
         2,
         "",
         "Cannot read device profile /proc/self/mem: Input/output error\n"},
        {{"--twin", pipe, "adapters"},
         2,
         "",
         "Cannot read device profile " + pipe + ": not a regular file\n"},
        {{"--twin", "/dev/zero", "adapters"},
         2,
         "",
         "Cannot read device profile /dev/zero: not a regular file\n"},
        {{"--twin", folder.path(), "adapters"},
         2,
         "",
         "Cannot read device profile " + folder.path().string() + ": Is a directory\n"},
    };
    expect_cases(cases, simulated);
}

// Follows notifications all the way round: from the simulated device into the profile, and from
// the profile out again through the twin. The values in the saved file are what the replay is
// compared with.
TEST(CliSimulated, ACaptureThatListensKeepsTheNotificationsAndItsTwinReplaysThem) {
    const Folder folder;
    const auto profile = folder.file("pulse.json");
    const auto captured =
        run_cli(simulated({"--sim-notify-hz", "1000", "capture", kPulse, "-o", profile, "--listen", "1"}));
    ASSERT_EQ(captured.status, 0) << captured.err;
    EXPECT_EQ(captured.err, "");
    std::ifstream saved(profile);
    const auto json = nlohmann::ordered_json::parse(saved);
    std::vector<std::string> heart_rates;
    std::uint64_t previous_time = 0;
    for (const auto& notification : json["notifications"]) {
        // Stands before the filter by UUID, so the times must not go backwards across the whole
        // list, whichever characteristic a notification came from.
        ASSERT_GE(notification["t_us"].get<std::uint64_t>(), previous_time);
        previous_time = notification["t_us"];
        // Other characteristics may notify while the capture listens. Their values do not follow
        // the heart rate's rule and would break the chain.
        if (notification["uuid"] != "00002a37-0000-1000-8000-00805f9b34fb") continue;
        const std::string value = notification["value"];
        if (!heart_rates.empty()) {
            ASSERT_TRUE(follows(heart_rates.back(), value)) << heart_rates.back() << " then " << value;
        }
        heart_rates.push_back(value);
    }
    // Needed for the second half: an empty list would make the command below ask for --count 0,
    // which is a usage error.
    ASSERT_FALSE(heart_rates.empty());

    // The twin replays them from the first, in order.
    heart_rates.resize(std::min<std::size_t>(heart_rates.size(), 20));
    // The count is the size of the list, so the process ends by itself after the last value to be
    // compared. Hex matches the form in which the profile stores values.
    const auto replayed =
        run_cli(simulated({"--twin", profile, "notify", std::string(kPulse) + " (twin)", "2a37", "--count",
                           std::to_string(heart_rates.size()), "--format", "hex"}));
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    // Equal lists mean that the replay began at the first captured value and neither skipped nor
    // repeated one.
    EXPECT_EQ(lines_of(replayed.out), heart_rates);
}

// The example from the documentation is used as it stands, so these tests also show that it works.
// Changing its services or its advertising changes the lines expected below.
const std::string kHandWritten = std::string(TESSALY_DOCS) + "/examples/hand-written-profile.json";

// Serving reports its start and its end, as text or as one JSON object for each. The address is
// not the one that the adapters subcommand prints for hci0: it ends in 01 and not in 00. An
// adapter that is not there gives status 1, a profile that cannot be read gives status 2.
TEST(CliSimulated, ServePrintsWhatServesUntilItsDurationEnds) {
    // The two failing entries need no --duration, because they end before any serving begins.
    const std::vector<CliCase> cases = {
        {{"serve", kHandWritten, "--duration", "0.2"},
         0,
         "Serving on 5A:00:00:00:00:01: 1 service, advertising\nStopped serving\n",
         ""},
        {{"serve", kHandWritten, "--duration", "0.2", "--json"},
         0,
         R"({"type":"serving","adapter":"5A:00:00:00:00:01","services":["9a3e0001-6c21-4b8e-a1f0-5d2c7e4b3a10"],)"
         R"("advertising":true,"handles_kept":true,"refusals":[]})"
         "\n"
         R"({"type":"stopped"})"
         "\n",
         ""},
        {{"serve", kHandWritten, "--adapter", "hci9"}, 1, "", "Adapter not found: hci9\n"},
        {{"serve", "/nonexistent/profile.json"},
         2,
         "",
         "Cannot read device profile /nonexistent/profile.json: No such file or directory\n"},
    };
    expect_cases(cases, simulated);
}

TEST(CliSimulated, AnInterruptedServingStopsCleanly) {
    // Without --duration it would serve until stopped, so the test relies on the signal to end it.
    CliProcess serve(simulated({"serve", kHandWritten}));
    // The first line says that serving has begun. Interrupting sooner could hit the process while
    // it is still starting, and the output checked below would not be certain.
    ASSERT_TRUE(tessaly_test::eventually([&] { return !lines_of(serve.out_so_far()).empty(); }));
    serve.signal(SIGINT);
    const auto outcome = serve.finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The closing line is printed after the signal, so the process went through its normal ending,
    // with the same text as when a duration runs out.
    EXPECT_EQ(outcome.out, "Serving on 5A:00:00:00:00:01: 1 service, advertising\nStopped serving\n");
}

}  // namespace
}  // namespace cli_test
