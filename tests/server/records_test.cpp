// The words and JSON forms of a serving's report and activities, and what both servers plan alike.
#include <gtest/gtest.h>

#include "gattlink/peripheral_server.hpp"
#include "server/serving_plan.hpp"

namespace {

namespace central = gattlink::central;
using gattlink::Uuid;
using gattlink::server::Activity;
using gattlink::server::ActivityKind;

// Dereferenced unchecked while the program starts, so the text must be a valid UUID.
const Uuid kCounter = *Uuid::parse("a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3");

// Builds an activity with a fixed time and central, so the expected texts can be literals. Handle
// 0 means that no attribute is involved and leaves the uuid unset; any other handle gets kCounter.
Activity activity(ActivityKind kind, std::uint16_t handle = 0, std::vector<std::uint8_t> value = {},
                  std::optional<central::WriteType> type = std::nullopt) {
    Activity made;
    made.kind = kind;
    // Microseconds since the epoch, with a fraction of 123456 below the second. The JSON cases
    // expect the same integer back, so a loss of precision on the way would show.
    made.time = central::WallClock::time_point(std::chrono::microseconds(1767355200123456));
    made.central = "00:AA:01:00:00:00";
    made.handle = handle;
    if (handle != 0) made.uuid = kCounter;
    made.value = std::move(value);
    made.write_type = type;
    return made;
}

TEST(ServingActivity, IsWordedForTheLog) {
    // For a descriptor, uuid names the descriptor itself and characteristic the one it belongs to,
    // so the kCounter set by the helper is replaced and moved over. The text spells the 16-bit
    // 0x2901 out in its 128-bit form.
    auto descriptor = activity(ActivityKind::read, 0x0028, {0x43});
    descriptor.uuid = Uuid::from_u16(0x2901);
    descriptor.descriptor = true;
    descriptor.characteristic = kCounter;
    auto anonymous = activity(ActivityKind::connected);
    anonymous.central.clear();
    // The write cases differ in what is known of the write: without a type the text ends after the
    // value, and an empty value leaves two spaces before the bracket. Handles are padded to four
    // hex digits, and only connecting and disconnecting give the central's address.
    const struct {
        Activity activity;
        std::string text;
    } cases[] = {
        {activity(ActivityKind::connected), "Central 00:AA:01:00:00:00 connected"},
        {anonymous, "A central connected"},
        {activity(ActivityKind::disconnected), "Central 00:AA:01:00:00:00 disconnected"},
        {activity(ActivityKind::read, 0x0026, {0x01, 0x02}),
         "Central read a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026): 0102"},
        {descriptor,
         "Central read descriptor 00002901-0000-1000-8000-00805f9b34fb (0x0028) of "
         "a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3: 43"},
        {activity(ActivityKind::write, 0x0026, {0xaa}),
         "Central wrote a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026): aa"},
        {activity(ActivityKind::write, 0x0026, {0xaa}, central::WriteType::WithResponse),
         "Central wrote a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026): aa (with response)"},
        {activity(ActivityKind::write, 0x0026, {}, central::WriteType::WithoutResponse),
         "Central wrote a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026):  (without response)"},
        {activity(ActivityKind::subscribed, 0x0026),
         "Central subscribed to a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026)"},
        {activity(ActivityKind::unsubscribed, 0x0026),
         "Central unsubscribed from a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gattlink::server::activity_text(c.activity), c.text);
    }
}

TEST(ServingActivity, JsonHoldsEveryMemberInOrderWithNullsForWhatItLacks) {
    // Compared as text, so the order of the members counts too. Handle 0x0026 appears as decimal
    // 38 while the value stays hex, and a write without response is called "command". The last
    // piece needs its own raw string delimiter because the message ends in a bracket followed by a
    // quote, which would close a plain one.
    EXPECT_EQ(
        gattlink::server::activity_json(
            activity(ActivityKind::write, 0x0026, {0xaa}, central::WriteType::WithoutResponse)),
        R"({"type":"write","time":1767355200123456,"central":"00:AA:01:00:00:00","handle":38,)"
        R"("uuid":"a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3","descriptor":false,"characteristic":null,"value":"aa",)"
        R"json("write_type":"command","message":"Central wrote a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3 (0x0026): aa (without response)"})json");
    // Members that do not apply to a connection are still written, as null; descriptor is a plain
    // flag and stays false.
    EXPECT_EQ(
        gattlink::server::activity_json(activity(ActivityKind::connected)),
        R"({"type":"connected","time":1767355200123456,"central":"00:AA:01:00:00:00","handle":null,"uuid":null,)"
        R"("descriptor":false,"characteristic":null,"value":null,"write_type":null,)"
        R"("message":"Central 00:AA:01:00:00:00 connected"})");
}

// A serving that goes on although one part was refused. Both forms print each field as it is
// given, so advertising can be true beside a refused advertisement.
gattlink::server::ServingReport refused_report() {
    gattlink::server::ServingReport report;
    report.adapter = "00:AA:01:01:00:01";
    report.services = {kCounter};
    report.advertising = true;
    report.handles_kept = false;
    report.refusals = {
        {"advertisement", {gattlink::ErrorKind::other, "Failed to register advertisement"}, "Shorten it."}};
    return report;
}

TEST(ServingReport, JsonAndLinesSayWhatServesAndWhatWasRefused) {
    EXPECT_EQ(
        gattlink::server::report_json(refused_report()),
        R"({"type":"serving","adapter":"00:AA:01:01:00:01","services":["a7c10103-2f3e-4b5a-8c6d-7e8f90a1b2c3"],)"
        R"("advertising":true,"handles_kept":false,"refusals":[{"part":"advertisement","kind":"other",)"
        R"("text":"Failed to register advertisement","next_step":"Shorten it."}]})");
    // One line sums up the serving, then one follows for the refusal. A single service is counted
    // in the singular, and handles_kept being false gives the words about the stack's handles. The
    // full stop after the error's text is added in joining; the one after the next step is its
    // own.
    EXPECT_EQ(gattlink::server::report_lines(refused_report()),
              (std::vector<std::string>{
                  "Serving on 00:AA:01:01:00:01: 1 service, advertising, at handles the stack chose",
                  "Not served: advertisement: Failed to register advertisement. Shorten it."}));
}

TEST(ServingPlan, CountsTheAdvertisingDataAsLegacyAdvertisingLaysItOut) {
    const auto uuid128 = kCounter;
    // Each structure costs a length byte and a type byte before its content. Flags take 2 + 1 = 3,
    // and two 16-bit services in one list 2 + 4. In the last case the 128-bit service takes 2 + 16
    // = 18, manufacturer data 2 + 2 for the company + 2 = 6, service data 2 + 2 for the UUID + 1 =
    // 5, appearance 2 + 2 = 4 and tx power 2 + 1 = 3. That makes 39, more than the 31 bytes of a
    // legacy advertisement: the count is not capped.
    const struct {
        const char* name;
        central::AdvertisingData data;
        std::size_t bytes;
    } cases[] = {
        {"nothing but the flags", {}, 3},
        {"16-bit services share a list",
         {.address_type = std::nullopt,
          .tx_power = std::nullopt,
          .appearance = std::nullopt,
          .manufacturer_data = {},
          .service_data = {},
          .service_uuids = {Uuid::from_u16(0x180d), Uuid::from_u16(0x180f)}},
         3 + 2 + 4},
        {"a 128-bit service, manufacturer and 16-bit service data, appearance and tx power",
         {.address_type = std::nullopt,
          .tx_power = -4,
          .appearance = 833,
          .manufacturer_data = {{0x0059, {0x01, 0x02}}},
          .service_data = {{Uuid::from_u16(0x180f), {0x64}}},
          .service_uuids = {uuid128}},
         3 + 18 + 6 + 5 + 4 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gattlink::DeviceProfile profile;
        // The name must not be counted; if it were, every expected sum would be too small.
        profile.name = "A name in the scan response";
        profile.advertising = c.data;
        EXPECT_EQ(gattlink::server::advertising_bytes(profile), c.bytes);
    }
}

}  // namespace
