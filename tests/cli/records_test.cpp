// The lines tessaly-cli prints for devices and notifications, as text and as JSON.
#include "records.hpp"

#include <gtest/gtest.h>

namespace tessaly_cli {
namespace {

// One row feeds both forms. In the text line the RSSI is padded on the left to end five characters
// after the address: -60 takes two spaces, -5 takes three. An RSSI of -128 shows as "?" there, and
// an empty name adds nothing after it, not even a space, while the JSON keeps -128 and "" as they
// are. Whether the device is connected appears in the JSON alone.
TEST(CliRecords, DeviceLines) {
    const struct {
        gattlink::BleDevice device;
        const char* text;
        const char* json;
    } cases[] = {
        {{"AA:BB:CC:DD:EE:01", "Pulse", -60, "AA:BB:CC:DD:EE:01", false},
         "AA:BB:CC:DD:EE:01  -60 Pulse",
         R"({"id":"AA:BB:CC:DD:EE:01","name":"Pulse","rssi":-60,"address":"AA:BB:CC:DD:EE:01","connected":false})"},
        {{"AA:BB:CC:DD:EE:02", "", -128, "AA:BB:CC:DD:EE:02", true},
         "AA:BB:CC:DD:EE:02    ?",
         R"({"id":"AA:BB:CC:DD:EE:02","name":"","rssi":-128,"address":"AA:BB:CC:DD:EE:02","connected":true})"},
        // A name that would start a new line or drive the terminal shows its control characters as U+FFFD.
        {{"AA:BB:CC:DD:EE:03", "a\nb\x1b[2J", -5, "AA:BB:CC:DD:EE:03", false},
         "AA:BB:CC:DD:EE:03   -5 a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD[2J",
         R"({"id":"AA:BB:CC:DD:EE:03","name":"a\nb\u001b[2J","rssi":-5,"address":"AA:BB:CC:DD:EE:03","connected":false})"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(device_line(test.device, false), test.text);
        EXPECT_EQ(device_line(test.device, true), test.json);
    }
}

TEST(CliRecords, NotificationLinesCarryTheTimeToTheMicrosecond) {
    // Counts microseconds from the clock's epoch. This compiles only where system_clock ticks at
    // least that finely, as the implicit conversion may not lose precision.
    const auto at = [](std::int64_t micros) {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
    };
    const ValueMeaning kMeasurement{.uuid = gattlink::Uuid::from_u16(0x2A37), .presentation = std::nullopt};
    // A JSON row keeps the hex in value and adds one member named after the format, except that
    // hex adds none.
    const struct {
        Format format;
        bool json;
        // The JSON member t is this count in milliseconds with three decimals, so 999 gives 0.999
        // and 2'000 gives 2.000. Text lines leave the time out.
        std::int64_t micros;
        const char* hex;
        const char* line;
    } cases[] = {
        {Format::hex, false, 0, "0648", "0648"},
        {Format::u8, false, 0, "0648", "6 72"},
        {Format::decoded, false, 0, "0648", "72 bpm, contact detected"},
        // A value its layout cannot read is shown as it came.
        {Format::decoded, false, 0, "06", "06"},
        {Format::decoded, true, 2'000, "0648",
         R"({"t":2.000,"id":"AA:BB:CC:DD:EE:01","uuid":"00002a37-0000-1000-8000-00805f9b34fb","handle":3,"value":"0648","decoded":"72 bpm, contact detected"})"},
        {Format::decoded, true, 2'000, "06",
         R"({"t":2.000,"id":"AA:BB:CC:DD:EE:01","uuid":"00002a37-0000-1000-8000-00805f9b34fb","handle":3,"value":"06","decoded":null})"},
        {Format::hex, true, 1'797'412'955'093'045, "0648",
         R"({"t":1797412955093.045,"id":"AA:BB:CC:DD:EE:01","uuid":"00002a37-0000-1000-8000-00805f9b34fb","handle":3,"value":"0648"})"},
        {Format::u8, true, 1'000'000, "",
         R"({"t":1000.000,"id":"AA:BB:CC:DD:EE:01","uuid":"00002a37-0000-1000-8000-00805f9b34fb","handle":3,"value":"","u8":[]})"},
        {Format::text, true, 999, "6869",
         R"({"t":0.999,"id":"AA:BB:CC:DD:EE:01","uuid":"00002a37-0000-1000-8000-00805f9b34fb","handle":3,"value":"6869","text":"hi"})"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        const NotificationLines lines("AA:BB:CC:DD:EE:01", kMeasurement, 3, test.format, test.json);
        // The text already in the string shows that append adds to its end and does not replace
        // it.
        std::string out = "before ";
        ASSERT_TRUE(lines.append(out, at(test.micros), test.hex).has_value());
        EXPECT_EQ(out, std::string("before ") + test.line);
    }
    // Three bytes leave one over after the first u16, so append returns an error, and with JSON
    // chosen the error is still plain text.
    const NotificationLines words("AA:BB:CC:DD:EE:01", kMeasurement, 3, Format::u16, true);
    std::string out;
    EXPECT_EQ(words.append(out, at(0), "064801").error(),
              "Value 064801 is 3 bytes long, not a whole number of u16 (2 bytes each)");
}

}  // namespace
}  // namespace tessaly_cli
