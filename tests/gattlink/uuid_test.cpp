/*
 * Checks how UUIDs are read from text, built from 16-bit numbers, written back and ordered.
 * Parsing takes four written forms and always leads to one printed form, lowercase with hyphens,
 * which most checks compare against. Texts that don't parse must give an exact message, so the
 * order in which the parser tests characters, lengths and groups is fixed here too. Equality and
 * ordering work on the value, so the form a UUID was written in plays no part.
 */
#include "gattlink/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gattlink {
namespace {

// This is the printed form, and also what from_u16(0x180d) must yield.
constexpr std::string_view kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";

TEST(UuidParse, AcceptsTheFourFormsInEitherCase) {
    // The forms are plain digits, hyphenated, braced and with the URN prefix. The case of the
    // digits is free and may be mixed, but the prefix itself must be lowercase, as the diagnostics
    // below show.
    const std::string_view texts[] = {
        "0000180d00001000800000805f9b34fb",
        "0000180D00001000800000805F9B34FB",
        "0000180d-0000-1000-8000-00805f9b34fb",
        "0000180D-0000-1000-8000-00805F9b34fB",
        "{0000180d-0000-1000-8000-00805f9b34fb}",
        "{0000180D-0000-1000-8000-00805F9B34FB}",
        "urn:uuid:0000180d-0000-1000-8000-00805f9b34fb",
        "urn:uuid:0000180D-0000-1000-8000-00805F9B34FB",
    };
    for (const auto text : texts) {
        const auto uuid = Uuid::parse(text);
        // The streamed message is evaluated just when the assertion fails, so error() is not
        // called on a result that holds a value.
        ASSERT_TRUE(uuid.has_value()) << text << ": " << uuid.error();
        EXPECT_EQ(uuid->to_string(), kHeartRate) << text;
    }
}

TEST(UuidParse, ReadsEveryDigitIntoItsByte) {
    // All sixteen bytes differ, so a swapped pair of digits or a byte in the wrong place changes
    // the result. The letters appear in both cases within the one text.
    const auto uuid = Uuid::parse("0123456789ABCDEFfedcba9876543210");
    ASSERT_TRUE(uuid.has_value());
    const std::array<std::uint8_t, 16> expected = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                                   0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(uuid->bytes(), expected);
    EXPECT_EQ(uuid->to_string(), "01234567-89ab-cdef-fedc-ba9876543210");
}

// The checks run in this order: characters, then the length for bare digits or the number of
// groups for the other forms, then the length of each group. A text with several mistakes reports
// just the first, so "180x" names its x and not its length.
TEST(UuidParse, GivesTheFirstDiagnosticThatApplies) {
    // Positions count from 1 in the text as given, with brace or prefix included: the z after the
    // 9 characters of the prefix and 35 digits and hyphens is at 45. Braces are taken off only as
    // a pair, so a lone one counts as an invalid character, and they don't combine with the
    // prefix. A hyphen at the end opens a sixth, empty group. In "000180d-00000-..." the total
    // length is right, yet group 0 has 7 digits and is named before group 1.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        // Characters other than hex digits and "-", wherever they are, come first.
        {"0000180d-0000-1000-8000-00805f9b34fg", "invalid character: found `g` at 36"},
        {" 0000180d-0000-1000-8000-00805f9b34fb", "invalid character: found ` ` at 1"},
        {"0000180d-0000-1000-8000-00805f9b34fb\n", "invalid character: found `\n` at 37"},
        {"180x", "invalid character: found `x` at 4"},
        {"0x180d", "invalid character: found `x` at 2"},
        {"{0000180d-0000-1000-8000-00805f9b34fb", "invalid character: found `{` at 1"},
        {"0000180d-0000-1000-8000-00805f9b34fb}", "invalid character: found `}` at 37"},
        {"{", "invalid character: found `{` at 1"},
        {"{0000180d-0000-1000-8000-00805f9b34fb}}", "invalid character: found `}` at 38"},
        {"URN:UUID:0000180d-0000-1000-8000-00805f9b34fb", "invalid character: found `U` at 1"},
        {"urn:uuid:0000180d-0000-1000-8000-00805f9b34fz", "invalid character: found `z` at 45"},
        {"{urn:uuid:0000180d-0000-1000-8000-00805f9b34fb}", "invalid character: found `u` at 2"},
        {"{0000180d-0000-1000-8000-00805f9b34fb\t}", "invalid character: found `\t` at 38"},
        // A non-ASCII character is shown whole, at the position of its first byte.
        {"0000180\u00e9-0000-1000-8000-00805f9b34fb", "invalid character: found `\u00e9` at 8"},
        {"00\u00e9\u20ac", "invalid character: found `\u00e9` at 3"},
        {"0\U0001d11e", "invalid character: found `\U0001d11e` at 2"},
        {"0\xff", "invalid character: found `\ufffd` at 2"},
        // Only hex digits and "-": a bare text without "-" must be the simple form.
        {"", "invalid length: expected length 32 for simple format, found 0"},
        {"180d", "invalid length: expected length 32 for simple format, found 4"},
        {"0000180d00001000800000805f9b34f", "invalid length: expected length 32 for simple format, found 31"},
        {"0000180d00001000800000805f9b34fb0",
         "invalid length: expected length 32 for simple format, found 33"},
        {"0000180d00001000800000805f9b34fb0000",
         "invalid length: expected length 32 for simple format, found 36"},
        // Braces or the URN prefix promise the hyphenated form.
        {"{}", "invalid group count: expected 5, found 1"},
        {"urn:uuid:", "invalid group count: expected 5, found 1"},
        {"{0000180d00001000800000805f9b34fb}", "invalid group count: expected 5, found 1"},
        {"urn:uuid:0000180d00001000800000805f9b34fb", "invalid group count: expected 5, found 1"},
        {"-", "invalid group count: expected 5, found 2"},
        {"0000180d-0000-1000-800000805f9b34fb", "invalid group count: expected 5, found 4"},
        {"0000180d-0000-1000-8000-0080-5f9b34fb", "invalid group count: expected 5, found 6"},
        {"0000180d-0000-1000-8000-00805f9b34fb-", "invalid group count: expected 5, found 6"},
        // Five groups: the first of wrong length, counted from 0.
        {"----", "invalid group length in group 0: expected 8, found 0"},
        {"000180d-00000-1000-8000-00805f9b34fb", "invalid group length in group 0: expected 8, found 7"},
        {"0000180d-000-10000-8000-00805f9b34fb", "invalid group length in group 1: expected 4, found 3"},
        {"0000180d-0000-100-08000-00805f9b34fb", "invalid group length in group 2: expected 4, found 3"},
        {"0000180d-0000-1000-80000-0805f9b34fb", "invalid group length in group 3: expected 4, found 5"},
        {"0000180d-0000-1000-8000-00805f9b34f", "invalid group length in group 4: expected 12, found 11"},
        {"{0000180d-0000-1000-8000-00805f9b34fb0}", "invalid group length in group 4: expected 12, found 13"},
        {"urn:uuid:0000180d-0000-1000-8000-00805f9b34",
         "invalid group length in group 4: expected 12, found 10"},
    };
    for (const auto& c : cases) {
        const auto uuid = Uuid::parse(c.text);
        // The assertion has to come first: error() may be read only when there is no value, and a
        // text that parses by mistake ends the test here.
        ASSERT_FALSE(uuid.has_value()) << c.text;
        EXPECT_EQ(uuid.error(), c.error) << c.text;
    }
}

// The number fills the third and fourth bytes and the rest comes from the base, so 0x0000 gives
// the base itself. The lowest and highest numbers show that both bytes are written in full.
TEST(UuidFromU16, PlacesTheNumberOnTheBluetoothBase) {
    EXPECT_EQ(Uuid::from_u16(0x180d).to_string(), kHeartRate);
    EXPECT_EQ(Uuid::from_u16(0x0000).to_string(), "00000000-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(Uuid::from_u16(0xffff).to_string(), "0000ffff-0000-1000-8000-00805f9b34fb");
    // Compares the values directly; the parsed text is in uppercase, which must make no
    // difference.
    EXPECT_EQ(Uuid::from_u16(0x2a37), Uuid::parse("00002A37-0000-1000-8000-00805F9B34FB").value());
}

TEST(UuidOrder, ComparesByValueMostSignificantByteFirst) {
    // The values starting 0f and ff have their larger last byte the other way round, so comparing
    // from the wrong end would swap them. The two built from numbers first differ in the third
    // byte, where 0x18 comes before 0x2a.
    std::vector<Uuid> uuids = {
        Uuid::parse("ff000000-0000-0000-0000-000000000000").value(),
        Uuid::parse("00000000-0000-0000-0000-000000000001").value(),
        Uuid::from_u16(0x2a37),
        Uuid::parse("00000000-0000-0000-0000-000000000000").value(),
        Uuid::from_u16(0x180d),
        Uuid::parse("0f000000-0000-0000-0000-0000000000ff").value(),
    };
    std::sort(uuids.begin(), uuids.end());
    std::vector<std::string> texts;
    for (const auto& uuid : uuids) texts.push_back(uuid.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "00000000-0000-0000-0000-000000000000",
                         "00000000-0000-0000-0000-000000000001",
                         "0000180d-0000-1000-8000-00805f9b34fb",
                         "00002a37-0000-1000-8000-00805f9b34fb",
                         "0f000000-0000-0000-0000-0000000000ff",
                         "ff000000-0000-0000-0000-000000000000",
                     }));
    // A default-constructed UUID has all its bytes zero, not left unset.
    EXPECT_EQ(Uuid(), Uuid::parse("00000000000000000000000000000000").value());
}

}  // namespace
}  // namespace gattlink
