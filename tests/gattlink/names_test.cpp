/*
 * Checks the lookups that turn UUIDs, company identifiers and appearance values into readable
 * names, and the JSON table that carries the UUID names to the page. The lookups take a value and
 * answer an optional, so a number without a name is an ordinary result, not an error. The tests
 * are tables of values and expected names, with rows just beside a known value to show where a
 * match must end. The JSON table is then run back through the UUID lookup, so the two cannot drift
 * apart.
 */
#include "gattlink/names.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace gattlink {
namespace {

// A text that does not parse fails the test but does not stop it: the zero UUID is returned in its
// place, so the remaining rows still run.
Uuid uuid(std::string_view text) {
    const auto parsed = Uuid::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Uuid{});
}

// A 16-bit number is named only when the rest of the UUID is the Bluetooth base. 0001180d has the
// same low 16 bits as Heart Rate and must still find nothing, so the number may not be cut short
// before the lookup. Upper case and braces do not matter, since parsing removes them.
TEST(UuidName, NamesAssignedNumbersAndKnownVendorUuids) {
    const struct {
        std::string_view uuid;
        std::optional<std::string_view> name;
    } cases[] = {
        {"0000180d-0000-1000-8000-00805f9b34fb", "Heart Rate"},
        {"00002A37-0000-1000-8000-00805F9B34FB", "Heart Rate Measurement"},
        {"00002902-0000-1000-8000-00805f9b34fb", "Client Characteristic Configuration"},
        {"00002901-0000-1000-8000-00805f9b34fb", "Characteristic User Description"},
        {"0000fe59-0000-1000-8000-00805f9b34fb", "Nordic Semiconductor ASA"},
        {"00000001-0000-1000-8000-00805f9b34fb", "SDP"},
        {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "Nordic UART Service"},
        {"{e95d0753-251d-470a-a062-fa1922dfa9a8}", "MicroBit Accelerometer Service"},
        // Unassigned numbers, a known number off the base UUID, a 32-bit number, unknown vendor UUIDs.
        {"00000000-0000-1000-8000-00805f9b34fb", std::nullopt},
        {"0000ffff-0000-1000-8000-00805f9b34fb", std::nullopt},
        {"0000180d-0000-1000-8000-00805f9b34fc", std::nullopt},
        {"0001180d-0000-1000-8000-00805f9b34fb", std::nullopt},
        {"6e400001-b5a3-f393-e0a9-e50e24dcca9f", std::nullopt},
        {"00000000-0000-0000-0000-000000000000", std::nullopt},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.uuid);
        EXPECT_EQ(uuid_name(uuid(row.uuid)), row.name);
    }
}

TEST(CompanyName, NamesAssignedCompanyIdentifiers) {
    const struct {
        std::uint16_t id;
        std::optional<std::string_view> name;
    } cases[] = {
        {0x0000, "Ericsson Technology Licensing"},
        {0x0006, "Microsoft"},
        {0x0059, "Nordic Semiconductor ASA"},
        {0x0380, "LLC \"MEGA-F service\""},
        {0x0788, "BubblyNet, LLC"},
        // Past the last assigned identifier, and the number 0xFFFE is as a UUID (a member, not a company).
        {0x0789, std::nullopt},
        {0xfffe, std::nullopt},
        // Kept for tests before a company identifier is assigned: a short name, not the assigned numbers'
        // paragraph.
        {0xffff, "Reserved / test"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(company_name(row.id), row.name);
    }
}

// The page's table and the lookups are one table: every member names its UUID as uuid_name does.
TEST(UuidNamesJson, IsTheWholeTableKeyedByCanonicalUuids) {
    const auto table = nlohmann::json::parse(uuid_names_json());
    ASSERT_TRUE(table.is_object());
    // A lower bound, not an exact size, so names can be added without touching the test.
    EXPECT_GT(table.size(), 1000u);
    EXPECT_EQ(table.at("0000180d-0000-1000-8000-00805f9b34fb"), "Heart Rate");
    EXPECT_EQ(table.at("6e400001-b5a3-f393-e0a9-e50e24dcca9e"), "Nordic UART Service");
    for (const auto& [key, name] : table.items()) {
        SCOPED_TRACE(key);
        const auto parsed = Uuid::parse(key);
        ASSERT_TRUE(parsed.has_value());
        // Formatting the parsed key must give the same text back, which rules out upper case or
        // braces in the keys. A page that looks up a canonical UUID would miss such an entry.
        EXPECT_EQ(parsed->to_string(), key);
        EXPECT_EQ(uuid_name(*parsed), name.get<std::string>());
    }
    // Both calls must return the same object, so the text is not built anew for each caller.
    EXPECT_EQ(&uuid_names_json(), &uuid_names_json());
}

// The low six bits are the subcategory and the bits above them the category. 0x0341 is category
// 13, subcategory 1, and has its own name; 0x037F is category 13, subcategory 63, which has none
// and falls back to "Heart Rate Sensor". 0x0B00 is category 44, which has no name to fall back to.
TEST(Names, AppearanceValuesAreNamedByTheirSubcategoryOrElseTheirCategory) {
    const struct {
        std::uint16_t value;
        std::optional<std::string_view> name;
    } cases[] = {
        {0x0000, "Unknown"},           {0x0040, "Phone"},           {0x0300, "Thermometer"},
        {0x0340, "Heart Rate Sensor"}, {0x0341, "Heart Rate Belt"}, {0x037F, "Heart Rate Sensor"},
        {0x00C1, "Sports Watch"},      {0x0C80, "Weight Scale"},    {0x1440, "Outdoor Sports Activity"},
        {0x0B00, std::nullopt},        {0xFFC0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(appearance_name(c.value), c.name) << c.value;
}

}  // namespace
}  // namespace gattlink
