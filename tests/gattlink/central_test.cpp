/*
 * Checks the plain value helpers of the central layer: error texts, UTF-8 repair, and the orders
 * in which services, characteristics and descriptors are put. The order tests build their input
 * with small helpers that give each characteristic a locator, then compare lists of locators, so
 * instances with equal UUIDs can still be told apart. Two kinds of order are covered: by UUID,
 * where handles or else the incoming position settle ties, and by handle alone. No adapter or
 * backend takes part; the tests call a function and compare its result.
 */
#include "gattlink/central.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gattlink::central {
namespace {

// U+FFFD in UTF-8, written as bytes so that it does not depend on the encoding of the source.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(CentralErrors, PutTheDetailAfterTheFixedText) {
    EXPECT_EQ(errors::not_supported("indications"), "The operation is not supported: indications");
    EXPECT_EQ(errors::timed_out("30s"), "Timed out after 30s");
    EXPECT_EQ(errors::uuid_parse_error("invalid group count: expected 5, found 1"),
              "Error parsing UUID: invalid group count: expected 5, found 1");
    EXPECT_EQ(errors::invalid_address("AA:BB"), "Invalid Bluetooth address: AA:BB");
    EXPECT_EQ(errors::runtime_error(""), "Runtime Error: ");
}

TEST(ValidUtf8, KeepsWellFormedTextUnchanged) {
    // The escapes sit at the edges of the encoded lengths: U+0080 and U+07FF take two bytes,
    // U+0800 and U+FFFF three, U+10000 and U+10FFFF four. U+D7FF and U+E000 lie on either side of
    // the surrogates. The text with a NUL gives its length, 10, because it would otherwise end at
    // the NUL.
    const std::string texts[] = {
        "",
        "Pulse 2",
        std::string("nul\0inside", 10),
        "\x7f",
        "\u0080\u07ff\u0800\ud7ff\ue000\uffff",
        "\U00010000\U0010ffff",
        "Пульс 心拍計 ❤️ 𝄞",
    };
    for (const auto& text : texts) EXPECT_EQ(valid_utf8(text), text);
}

// Bytes that start a valid sequence which is then cut short count once, so E2 82 gives one mark. A
// byte that cannot follow the one before it counts by itself, so E0 80 AF gives three, as E0 needs
// A0 to BF next. Scanning resumes at the byte that broke the sequence: in C3 C3 A9 the second C3
// still forms a character with A9.
TEST(ValidUtf8, ReplacesEachMaximalIllFormedSubpartOnce) {
    const std::string r = kReplacement;
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\x80", r},  // lone continuation byte
        {"a\x80\xbf"
         "b",
         "a" + r + r + "b"},  // each stray continuation byte on its own
        {"\xc0\xaf", r + r},  // overlong two-byte forms: C0, C1 start nothing
        {"\xc1\xbf", r + r},
        {"\xe0\x80\xaf", r + r + r},          // overlong three-byte form
        {"\xf0\x80\x80\xaf", r + r + r + r},  // overlong four-byte form
        {"\xed\xa0\x80", r + r + r},          // surrogate U+D800
        {"\xed\xbf\xbf", r + r + r},          // surrogate U+DFFF
        {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xf5\x80\x80\x80", r + r + r + r},
        {"\xfe\xff", r + r},
        {"\xe2\x82", r},  // truncated at the end: one replacement
        {"\xe2\x82"
         "a",
         r + "a"},  // truncated before an ASCII byte
        {"\xf0\x9f\x98", r},
        {"\xf0\x9f\x98\xf0\x9f\x98\x80", r + "\xf0\x9f\x98\x80"},
        {"\xc3", r},
        {"\xc3\xc3\xa9", r + "\xc3\xa9"},
        // The example of the Unicode Standard, chapter 3: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
        {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

Uuid uuid(std::uint16_t number) {
    return Uuid::from_u16(number);
}

// `locator` tells the instances apart in the expectations; no handle (0) unless given.
Characteristic characteristic(std::uint16_t number, std::uint16_t service, std::string locator,
                              std::uint16_t value_handle = 0) {
    // A declaration sits one handle before its value, so 0x0013 gives 0x0012. Handle 0 stays 0,
    // where subtracting would wrap to 0xFFFF. The cast is needed because the subtraction yields an
    // int, which braces will not narrow.
    return {.uuid = uuid(number),
            .service_uuid = uuid(service),
            .properties = 0,
            .descriptors = {},
            .locator = std::move(locator),
            .declaration_handle = static_cast<std::uint16_t>(value_handle == 0 ? 0 : value_handle - 1),
            .value_handle = value_handle};
}

std::vector<std::string> locators(const std::vector<Characteristic>& characteristics) {
    std::vector<std::string> out;
    for (const auto& c : characteristics) out.push_back(c.locator);
    return out;
}

// No handles are given, so UUID and the primary flag alone decide: both 0x180d services precede
// 0x180f, and the secondary one of the two leads.
TEST(OrderedServices, SortsByUuidThenSecondaryFirstAndCharacteristicsByUuid) {
    std::vector<Service> services = {
        {.uuid = uuid(0x180f),
         .primary = true,
         .characteristics = {characteristic(0x2a19, 0x180f, "battery")}},
        {.uuid = uuid(0x180d),
         .primary = true,
         .characteristics = {characteristic(0x2a39, 0x180d, "control"),
                             characteristic(0x2a37, 0x180d, "measure"),
                             characteristic(0x2a38, 0x180d, "location")}},
        {.uuid = uuid(0x180d), .primary = false, .characteristics = {}},
    };
    const auto ordered = ordered_services(std::move(services));
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].uuid, uuid(0x180d));
    EXPECT_FALSE(ordered[0].primary);
    EXPECT_EQ(ordered[1].uuid, uuid(0x180d));
    EXPECT_TRUE(ordered[1].primary);
    EXPECT_EQ(locators(ordered[1].characteristics),
              (std::vector<std::string>{"measure", "location", "control"}));
    EXPECT_EQ(ordered[2].uuid, uuid(0x180f));
}

// The characteristic's UUID is compared first and the service's second, so 0x2a37 under 0x180d
// precedes 0x2a37 under 0xfff0 although it was listed later. measure and measure-2 agree on both
// and have no handles, so they keep the order in which they were listed.
TEST(OrderedCharacteristics, FlattensByCharacteristicThenServiceKeepingTiesInPlace) {
    const std::vector<Service> services = {
        {.uuid = uuid(0xfff0),
         .primary = true,
         .characteristics = {characteristic(0x2a37, 0xfff0, "vendor-measure"),
                             characteristic(0x2a00, 0xfff0, "name")}},
        {.uuid = uuid(0x180d),
         .primary = true,
         .characteristics = {characteristic(0x2a37, 0x180d, "measure"),
                             characteristic(0x2a37, 0x180d, "measure-2")}},
        {.uuid = uuid(0x1800), .primary = true, .characteristics = {}},
    };
    EXPECT_EQ(locators(ordered_characteristics(services)),
              (std::vector<std::string>{"name", "measure", "measure-2", "vendor-measure"}));
    EXPECT_TRUE(ordered_characteristics({}).empty());
}

// Instances with one UUID come in handle order whatever order the backend found them in, so a UUID's
// first instance is the same every time.
TEST(OrderedServices, EqualUuidsComeInHandleOrder) {
    std::vector<Service> services = {
        {.uuid = uuid(0x180f),
         .primary = true,
         .characteristics = {characteristic(0x2a19, 0x180f, "second battery", 0x0023)},
         .handle = 0x0021,
         .end_handle = 0x0023},
        {.uuid = uuid(0x180f),
         .primary = true,
         .characteristics = {characteristic(0x2a19, 0x180f, "first battery", 0x0013),
                             characteristic(0x2a19, 0x180f, "first battery, level 0", 0x0011)},
         .handle = 0x0010,
         .end_handle = 0x0013},
    };
    // Passed without a move because ordered_characteristics reads the same list below.
    const auto ordered = ordered_services(services);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].handle, 0x0010);
    EXPECT_EQ(locators(ordered[0].characteristics),
              (std::vector<std::string>{"first battery, level 0", "first battery"}));
    // All three share both UUIDs, so handles decide across the two services as well as within one.
    EXPECT_EQ(locators(ordered_characteristics(services)),
              (std::vector<std::string>{"first battery, level 0", "first battery", "second battery"}));
}

TEST(InHandleOrder, PutsServicesCharacteristicsAndDescriptorsAsThePeripheralDeclaredThem) {
    auto measure = characteristic(0x2a37, 0x180d, "measure", 0x0003);
    // UUID order and handle order disagree in this list: 0x2901 has handle 0x0005 and 0x2902 has
    // 0x0004, so only a sort by handle puts configuration first.
    measure.descriptors = {{uuid(0x2901), {}, "description", 0x0005},
                           {uuid(0x2902), {}, "configuration", 0x0004}};
    std::vector<Service> services = {
        {.uuid = uuid(0x180f),
         .primary = true,
         .characteristics = {characteristic(0x2a19, 0x180f, "battery", 0x0008)},
         .handle = 0x0006,
         .end_handle = 0x0008},
        {.uuid = uuid(0x180d),
         .primary = true,
         .characteristics = {characteristic(0x2a38, 0x180d, "location", 0x0007), measure},
         .handle = 0x0001,
         .end_handle = 0x0005},
    };
    const auto ordered = in_handle_order(services);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].handle, 0x0001);
    EXPECT_EQ(locators(ordered[0].characteristics), (std::vector<std::string>{"measure", "location"}));
    ASSERT_EQ(ordered[0].characteristics[0].descriptors.size(), 2u);
    EXPECT_EQ(ordered[0].characteristics[0].descriptors[0].locator, "configuration");
    EXPECT_EQ(ordered[1].handle, 0x0006);
}

}  // namespace
}  // namespace gattlink::central
