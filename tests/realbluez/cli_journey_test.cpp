// tessaly-cli as a user runs it against the real stack in the rig's guest: one peripheral on hci1, each
// subcommand a process of its own, as in a script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli/cli_process.hpp"
#include "rig_peripheral.hpp"
#include "rig_stack.hpp"

namespace realbluez {
namespace {

using cli_test::lines_of;
using cli_test::run_cli;

constexpr const char* kVendor = "a7c10001-2f3e-4b5a-8c6d-7e8f90a1b2c3";
constexpr const char* kGreeting = "a7c10101-2f3e-4b5a-8c6d-7e8f90a1b2c3";
constexpr const char* kSetting = "a7c10102-2f3e-4b5a-8c6d-7e8f90a1b2c3";
constexpr const char* kCounter = "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3";

// Each test gets a fresh peripheral on hci1, and the two controllers forget each other before and
// after it, so no pairing or remembered device passes from one test to the next.
class CliOnTheRig : public ::testing::Test {
  protected:
    CliOnTheRig() {
        // Both directions are cleared before the peripheral starts, since either controller may
        // still know the other from an earlier run.
        stack.forget(kCentralAdapter, stack.adapter_address("hci1"));
        stack.forget("hci1", stack.adapter_address(kCentralAdapter));
        // Values are bytes in hex: 68656c6c6f is "hello" and 4772656574696e67 is "Greeting". The
        // counter is four bytes wide and ticks every 50 ms from the start, whether or not a test
        // subscribes to it.
        peripheral = std::make_unique<RigPeripheral>(nlohmann::json{
            {"adapter", "hci1"},
            {"name", "Pulse"},
            {"advertise", {{"service_uuids", {"180d"}}, {"tx_power", true}}},
            {"tick", {{"char", kCounter}, {"every_ms", 50}}},
            {"services",
             {{{"uuid", "180d"},
               {"characteristics", {{{"uuid", "2a38"}, {"flags", {"read"}}, {"value", "01"}}}}},
              {{"uuid", kVendor},
               {"characteristics",
                {{{"uuid", kGreeting},
                  {"flags", {"read"}},
                  {"value", "68656c6c6f"},
                  {"descriptors", {{{"uuid", "2901"}, {"value", "4772656574696e67"}}}}},
                 {{"uuid", kSetting},
                  {"flags", {"read", "write", "write-without-response"}},
                  {"value", "00"}},
                 {{"uuid", kCounter}, {"flags", {"read", "notify"}}, {"value", "00000000"}}}}}}}});
        // Kept as a copy because the destructor still needs it once the peripheral is gone.
        address = peripheral->address();
    }
    ~CliOnTheRig() override {
        // The peripheral ends before the forgetting, so it is no longer there to be heard again in
        // between.
        peripheral.reset();
        stack.forget(kCentralAdapter, address);
        stack.forget("hci1", stack.adapter_address(kCentralAdapter));
    }

    RigStack stack;
    std::unique_ptr<RigPeripheral> peripheral;
    std::string address;
};

TEST_F(CliOnTheRig, AdaptersListsTheGuestsControllers) {
    const auto outcome = run_cli({"adapters"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The whole output is compared, so the guest must have exactly these three controllers, all
    // powered and listed in this order.
    EXPECT_EQ(outcome.out, "hci0 " + stack.adapter_address("hci0") + " powered\nhci1 " +
                               stack.adapter_address("hci1") + " powered\nhci2 " +
                               stack.adapter_address("hci2") + " powered\n");
}

TEST_F(CliOnTheRig, ScanThenInfoShowWhatThePeripheralAdvertises) {
    const auto scanned = run_cli({"scan", "--duration", "3", "--json"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    bool found = false;
    // With --json the scan prints one object to a line. Lines for other devices are passed over,
    // and a device may appear on more than one line, so the name is checked on every match.
    for (const auto& line : lines_of(scanned.out)) {
        const auto device = nlohmann::json::parse(line);
        if (device["id"] != address) continue;
        found = true;
        EXPECT_EQ(device["name"], "Pulse");
    }
    EXPECT_TRUE(found) << scanned.out;
    // bluetoothd dropped the TX power when that scan stopped; info hears it again. btvirt measures no RSSI.
    const auto info = run_cli({"info", address, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    // at(0) throws when there is no output, which fails the test instead of reading past the end.
    const auto details = nlohmann::json::parse(lines_of(info.out).at(0));
    EXPECT_FALSE(details["tx_power"].is_null()) << info.out;
    EXPECT_FALSE(details["first_seen"].is_null()) << info.out;
    EXPECT_TRUE(details["rssi_history"].empty()) << info.out;
    ASSERT_EQ(details["service_uuids"].size(), 1u) << info.out;
    // The peripheral was given the short form 180d. It is reported in the 128-bit form, with the
    // short value placed in the first group of the Bluetooth base UUID.
    EXPECT_EQ(details["service_uuids"][0]["uuid"], "0000180d-0000-1000-8000-00805f9b34fb");
}

TEST_F(CliOnTheRig, GattReadAndWriteGoOverTheAir) {
    const auto tree = run_cli({"gatt", address});
    ASSERT_EQ(tree.status, 0) << tree.err;
    // Each attribute with the handle bluetoothd's database gave it.
    EXPECT_TRUE(std::regex_search(tree.out, std::regex(std::string("\n  0x[0-9a-f]{4} ") + kGreeting +
                                                       " \\[read\\]\n    0x[0-9a-f]{4} "
                                                       "00002901-0000-1000-8000-00805f9b34fb "
                                                       "Characteristic User Description\n")))
        << tree.out;
    // Text format turns the five stored bytes into "hello"; the line end is added by the command.
    const auto read = run_cli({"read", address, kGreeting, "--format", "text"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "hello\n");
    for (const auto* how : {"--without-response", "--json"}) {
        SCOPED_TRACE(how);
        const auto written = run_cli({"write", address, kSetting, "0a0b", how});
        EXPECT_EQ(written.status, 0) << written.err;
        // The reading command is a process of its own, so nothing the writing process kept in
        // memory can answer for it.
        EXPECT_EQ(run_cli({"read", address, kSetting}).out, "0a0b\n");
    }
    // bluetoothd hides GAP; the text says so.
    const auto name = run_cli({"read", address, "2a00"});
    // The refusal has to show in the exit status as well as in the text, since a script looks at
    // the status first.
    EXPECT_EQ(name.status, 1);
    EXPECT_EQ(name.err,
              "Characteristic not found: 00002a00-0000-1000-8000-00805f9b34fb\nbluetoothd keeps the GAP "
              "service (0x1800) to itself; the "
              "name and appearance are in `tessaly-cli info " +
                  address + "`\n");
}

TEST_F(CliOnTheRig, NotifyPrintsTheCounterBothWays) {
    // The first round merely repeats --json and so takes the default way; the second adds
    // --acquire-notify. Both must give the same kind of output.
    for (const auto* via : {"--json", "--acquire-notify"}) {
        SCOPED_TRACE(via);
        const auto outcome = run_cli({"notify", address, kCounter, "--count", "5", "--json", via});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const auto lines = lines_of(outcome.out);
        ASSERT_EQ(lines.size(), 5u);
        // Consecutive counter values: nothing lost, nothing out of order.
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto hex = nlohmann::json::parse(lines[i])["value"].get<std::string>();
            // The counter is sent with its lowest byte first, so the four pairs of digits are put
            // in reverse order before parsing: "2a010000" becomes "0000012a", which is 298.
            const auto value = static_cast<std::uint32_t>(std::stoul(
                hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
            // The counter has been ticking since the peripheral started, so the first value may be
            // anything and is only the base for the next comparison.
            if (i > 0) {
                EXPECT_EQ(value, previous + 1);
            }
            previous = value;
        }
    }
}

TEST_F(CliOnTheRig, ACaptureRecordsTheValuesAndNotificationsAndItsTwinAnswersBesideTheDevice) {
    const auto folder = std::filesystem::temp_directory_path() / "tessaly-rig-capture";
    std::filesystem::create_directories(folder);
    const auto profile = (folder / "pulse.json").string();
    // The counter ticks every 50 ms, so a second of listening has room for about twenty
    // notifications.
    const auto captured = run_cli({"capture", address, "-o", profile, "--listen", "1"});
    ASSERT_EQ(captured.status, 0) << captured.err;
    const auto saved = nlohmann::json::parse(std::ifstream(profile)).dump();
    // Searching the dumped text for the greeting's bytes keeps the test independent of where the
    // profile stores them.
    EXPECT_NE(saved.find("68656c6c6f"), std::string::npos) << saved;
    EXPECT_NE(saved.find(kCounter), std::string::npos) << saved;

    // The device changes after the capture; beside it, its twin answers as it was captured.
    peripheral->ask({{"op", "set"}, {"char", kSetting}, {"value", "ff"}});
    // The twin is addressed by the device's address with " (twin)" after it. It must give 00, the
    // value at capture, while the plain address gives the ff set since.
    const struct {
        std::string id;
        std::string value;
    } reads[] = {{address + " (twin)", "00\n"}, {address, "ff\n"}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.id);
        const auto outcome = run_cli({"--twin", profile, "read", read.id, kSetting});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, read.value);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace realbluez
