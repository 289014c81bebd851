// tessaly-cli run as a process against the fake bluetoothd on a private system bus: each subcommand's
// output, exit status and error text, and the device left as the run found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "bluez_harness.hpp"
#include "cli_process.hpp"

namespace cli_test {
namespace {

using bluez_test::kAddress;
using bluez_test::kBatteryLevel;
using bluez_test::kBodySensorLocation;
using bluez_test::kControlPoint;
using bluez_test::kHeartRateMeasurement;
using bluez_test::kUartRx;
using tessaly_test::eventually;

// Fixture whose fake bus outlives each CLI process, so a test can inspect afterwards what the
// executable asked of the device.
class CliOverBluez : public bluez_test::BluezHarness {
  protected:
    // How often `method` was called on `path`.
    std::size_t calls_of(const std::string& path, const std::string& method) {
        // The count covers the whole test so far, not just the last run, so expectations after a
        // second run are running totals.
        const auto calls = bus.calls(path);
        return static_cast<std::size_t>(std::ranges::count(calls, method));
    }
};

// Runs the subcommands one after another against a single fake bus, then checks the writes that
// reached it.
TEST_F(CliOverBluez, SubcommandsPrintTheirLinesAndExitStatuses) {
    const auto paths = add_gatt_peripheral();
    // Both errors are planned before any process starts and wait on the bus for the first matching
    // call. The battery error is used up by one ReadValue, which is why the same read later in the
    // table succeeds.
    bus.inject_error(paths.battery_level, "ReadValue", "org.bluez.Error.NotPermitted", "Read not permitted");
    bus.inject_error(paths.heart_rate, "StartNotify", "org.bluez.Error.NotSupported",
                     "Operation is not supported");
    // The order of the cases is part of the test, since they share the bus. An argument such as
    // 2a19 is taken as a UUID and 0x0025 as a handle; that handle is the 37 in the JSON case, as 2
    // * 16 + 5 = 37. One write gives the address in lower case and must still find the device.
    const std::vector<CliCase> cases = {
        {{"adapters"}, 0, "hci0 00:01:02:03:04:05 powered\n", ""},
        {{"scan", "--duration", "0.2"}, 0, "AA:BB:CC:DD:EE:01  -60 Pulse\n", ""},
        {{"scan", "--duration", "0.2", "--json"},
         0,
         R"({"id":"AA:BB:CC:DD:EE:01","name":"Pulse","rssi":-60,"address":"AA:BB:CC:DD:EE:01","connected":false})"
         "\n",
         ""},
        {{"gatt", kAddress},
         0,
         // In handle order, as bluetoothd names its objects after them.
         "0x0010-0x0013 0000180f-0000-1000-8000-00805f9b34fb Battery Service\n"
         "  0x0012 00002a19-0000-1000-8000-00805f9b34fb Battery Level [read, notify]\n"
         "    0x0013 00002902-0000-1000-8000-00805f9b34fb Client Characteristic Configuration\n"
         "0x0020-0x0027 0000180d-0000-1000-8000-00805f9b34fb Heart Rate\n"
         "  0x0022 00002a37-0000-1000-8000-00805f9b34fb Heart Rate Measurement [notify]\n"
         "  0x0025 00002a38-0000-1000-8000-00805f9b34fb Body Sensor Location [read]\n"
         "  0x0027 00002a39-0000-1000-8000-00805f9b34fb Heart Rate Control Point [write]\n"
         "0x0030-0x0034 6e400001-b5a3-f393-e0a9-e50e24dcca9e Nordic UART Service\n"
         "  0x0032 6e400003-b5a3-f393-e0a9-e50e24dcca9e Nordic UART TX [notify]\n"
         "  0x0034 6e400002-b5a3-f393-e0a9-e50e24dcca9e Nordic UART RX [write, write-without-response]\n"
         "0x0040-0x0040 0000180d-0000-1000-8000-00805f9b34fb Heart Rate (secondary)\n",
         ""},
        // The injected refusal meets the first read of the battery level; the next one reads.
        {{"read", kAddress, "2a19"}, 1, "", "Failed to read: Permission denied\n"},
        {{"read", kAddress, "2a19", "--format", "u8"}, 0, "100\n", ""},
        {{"read", kAddress, kBodySensorLocation, "--json"},
         0,
         R"({"id":"AA:BB:CC:DD:EE:01","uuid":"00002a38-0000-1000-8000-00805f9b34fb","handle":37,"value":"01"})"
         "\n",
         ""},
        {{"read", kAddress, "0x0025", "--format", "u8"}, 0, "1\n", ""},
        {{"write", kAddress, "2a39", "01"}, 0, "", ""},
        {{"write", "aa:bb:cc:dd:ee:01", kUartRx, "--text", "hi", "--without-response"}, 0, "", ""},
        {{"notify", kAddress, "2a37"},
         1,
         "",
         "Failed to subscribe: The operation is not supported: notify\n"},
        {{"read", "AA:BB:CC:DD:EE:09", "2a19", "--scan-timeout", "0.2"},
         1,
         "",
         "Device not found: AA:BB:CC:DD:EE:09\n"},
    };
    expect_cases(cases);
    // A successful write prints nothing, so the bus's record is the only proof that the bytes
    // arrived.
    const auto control = bus.writes(paths.control_point);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].value, std::vector<std::uint8_t>{0x01});
    // Without --without-response the write goes out as a request, which the peripheral
    // acknowledges.
    EXPECT_EQ(control[0].type, "request");
    const auto uart = bus.writes(paths.uart_rx);
    ASSERT_EQ(uart.size(), 1u);
    // --text sends the characters' bytes with no terminator: "hi" is two bytes, 0x68 and 0x69.
    EXPECT_EQ(uart[0].value, (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(uart[0].type, "command");
}

TEST_F(CliOverBluez, InfoPrintsWhatTheDeviceAdvertisesWithoutConnecting) {
    const auto paths = add_gatt_peripheral();
    // The explicit int16_t gives the variant the D-Bus type "n"; a plain -8 would be stored as a
    // 32-bit integer, a different type on the bus.
    bus.set_property(paths.device, "org.bluez.Device1", "TxPower", sdbus::Variant(std::int16_t{-8}));
    const auto outcome = run_cli({"info", kAddress});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = lines_of(outcome.out);
    // The exact count also fails the test if an extra line appears, and as an ASSERT it protects
    // the indexing below.
    ASSERT_EQ(lines.size(), 6u) << outcome.out;
    EXPECT_EQ(lines[0], "id: AA:BB:CC:DD:EE:01");
    EXPECT_EQ(lines[1], "address type: random");
    EXPECT_EQ(lines[2], "tx power: -8 dBm");
    EXPECT_EQ(lines[3], "rssi: -60 dBm (1 reading in the last 60 s)");
    // The time depends on when the test runs, so only the label and the start of the year are
    // compared.
    EXPECT_TRUE(lines[4].starts_with("first seen: 20")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("last seen: 20")) << lines[5];
    EXPECT_EQ(calls_of(paths.device, "Connect"), 0u);
}

TEST_F(CliOverBluez, ADeviceIsLeftConnectedOnlyWhenItWasFoundConnected) {
    const auto paths = add_gatt_peripheral();
    // The first run finds the device disconnected, so it has to both connect and disconnect: one
    // call of each.
    ASSERT_EQ(run_cli({"read", kAddress, kBatteryLevel}).status, 0);
    EXPECT_EQ(calls_of(paths.device, "Connect"), 1u);
    EXPECT_EQ(calls_of(paths.device, "Disconnect"), 1u);

    auto connected = peripheral();
    ASSERT_NE(connected, nullptr);
    // This connection is made by the test itself and accounts for the second Connect.
    ASSERT_TRUE(connected->connect().has_value());
    ASSERT_EQ(run_cli({"read", kAddress, kBatteryLevel}).status, 0);
    // Two in total means the second run added no Connect: one from the first run, one from the
    // test. Disconnect staying at 1 shows that the run left a link it had not opened.
    EXPECT_EQ(calls_of(paths.device, "Connect"), 2u);
    EXPECT_EQ(calls_of(paths.device, "Disconnect"), 1u);
}

TEST_F(CliOverBluez, NotifyPrintsWhatThePeripheralSendsThenUnsubscribesAndDisconnects) {
    const auto paths = add_gatt_peripheral();
    // Started in the background, because run_cli would wait for an exit that cannot come until the
    // test has sent the notifications.
    CliProcess notify(
        {"notify", kAddress, kHeartRateMeasurement, "--count", "3", "--json", "--format", "u8"});
    // Values sent before the subscription would not reach the process, which would then keep
    // waiting for its count.
    ASSERT_TRUE(eventually([&] { return calls_of(paths.heart_rate, "StartNotify") == 1; }));
    // One value more than --count asks for, so the run must stop by itself after the third and
    // leave 0x4b unprinted.
    bus.notify(paths.heart_rate, {{0x06, 0x48}, {0x06, 0x49}, {0x06, 0x4a}, {0x06, 0x4b}});
    const auto outcome = notify.finish();
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    // Each notification is shown twice: as hex text in "value" and, through --format u8, as one
    // number per byte. The bytes 0x06 0x48 become "0648" and {6, 72}, since 4 * 16 + 8 = 72.
    const std::vector<std::pair<std::string, std::vector<int>>> expected{
        {"0648", {6, 72}}, {"0649", {6, 73}}, {"064a", {6, 74}}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto notification = nlohmann::ordered_json::parse(lines[i]);
        EXPECT_EQ(notification["id"], kAddress);
        EXPECT_EQ(notification["uuid"], kHeartRateMeasurement);
        EXPECT_EQ(notification["value"], expected[i].first);
        EXPECT_EQ(notification["u8"], expected[i].second);
        // The timestamp cannot be predicted, so it only has to be a positive number.
        EXPECT_GT(notification["t"].get<double>(), 0);
    }
    // The process has already ended here, so the unsubscribe and the disconnect must have happened
    // before it exited.
    EXPECT_EQ(calls_of(paths.heart_rate, "StopNotify"), 1u);
    EXPECT_EQ(calls_of(paths.device, "Disconnect"), 1u);
}

TEST_F(CliOverBluez, CaptureSavesTheDeviceAndDisconnectsAndItsTwinAnswersWithoutBluetooth) {
    const auto paths = add_gatt_peripheral();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder_name[] = "/tmp/tessaly-cli-capture-XXXXXX";
    const std::filesystem::path folder = mkdtemp(folder_name);
    const auto profile = (folder / "pulse.json").string();
    // The capture has to finish while the fake service is still up; the reads further down have
    // only the saved profile to answer from.
    auto outcome = run_cli({"capture", kAddress, "-o", profile});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(calls_of(paths.device, "Connect"), 1u);
    EXPECT_EQ(calls_of(paths.device, "Disconnect"), 1u);

    // With no Bluetooth service the twin is listed alone.
    bus.stop_bluetoothd();
    // The location byte is 0x01: with no format it prints by its meaning, "Chest", whereas
    // --format u8 would print 1. The battery read asks for u8 and so gets the bare number.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } reads[] = {
        {{"--twin", profile, "read", kAddress, kBodySensorLocation}, "Chest\n"},
        {{"--twin", profile, "read", kAddress, kBatteryLevel, "--format", "u8"}, "100\n"},
    };
    for (const auto& test : reads) {
        SCOPED_TRACE(test.args[3]);
        outcome = run_cli(test.args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, test.out);
        EXPECT_EQ(outcome.err, "");
    }
    // The checks above are EXPECTs, which let the test continue after a failure, so the folder is
    // still removed.
    std::filesystem::remove_all(folder);
}

TEST_F(CliOverBluez, WithoutBluetoothTheApplicationsTextsEndWithStatusOne) {
    add_gatt_peripheral();
    // The service keeps running without an adapter, and the two commands differ: gatt needs an
    // adapter and fails, while adapters succeeds with an empty list.
    bus.remove_adapter("hci0");
    auto outcome = run_cli({"gatt", kAddress});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "No BLE adapter found. Is Bluetooth enabled?\n");
    outcome = run_cli({"adapters"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");

    // With the service gone even listing adapters is an error. All three commands must end with
    // the same text, which shows that read fails at the adapter step, before it looks for the
    // device.
    bus.stop_bluetoothd();
    for (const auto& args : {std::vector<std::string>{"adapters"}, std::vector<std::string>{"scan"},
                             std::vector<std::string>{"read", kAddress, "2a19"}}) {
        SCOPED_TRACE(args.front());
        outcome = run_cli(args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "Failed to get adapters: The Bluetooth service (org.bluez) is not running\n");
    }
}

}  // namespace
}  // namespace cli_test
