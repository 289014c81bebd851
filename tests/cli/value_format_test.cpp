// How tessaly-cli shows a value's bytes in each format, as text and as JSON.
#include "value_format.hpp"

#include <gtest/gtest.h>

namespace tessaly_cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbers are read least significant byte first, so 34 12 is 0x1234, or 4660, and signed formats
// use two's complement, so 80 as i8 is -128. Text joins numbers with spaces and JSON puts them in
// an array, even a single one; an empty value gives "" and []. The largest u64 keeps all its
// digits, and 0.1 as a float is not widened to a longer decimal. JSON has no NaN or infinity, so
// those become null.
TEST(ValueFormat, EachFormatAsTextAndJson) {
    const struct {
        Format format;
        Bytes bytes;
        const char* text;
        const char* json;
    } cases[] = {
        {Format::hex, {0x06, 0x48}, "0648", R"("0648")"},
        {Format::hex, {}, "", R"("")"},
        {Format::text, {'h', 'i'}, "hi", R"("hi")"},
        // A line for a terminal has no control characters; JSON keeps every one, escaped.
        {Format::text,
         {'"', '\n', 0x1B, '[', '2', 'J', '\t'},
         "\"\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBD",
         R"("\"\n\u001b[2J\t")"},
        {Format::text, {0xCE, 0xA9, 0xFF}, "Ω\xEF\xBF\xBD", "\"Ω\xEF\xBF\xBD\""},
        {Format::u8, {0x06, 0x48}, "6 72", "[6,72]"},
        {Format::u8, {}, "", "[]"},
        {Format::i8, {0xFF, 0x80, 0x7F}, "-1 -128 127", "[-1,-128,127]"},
        {Format::u16, {0x34, 0x12}, "4660", "[4660]"},
        {Format::u16, {0xFF, 0xFF, 0x01, 0x00}, "65535 1", "[65535,1]"},
        {Format::i16, {0xD7, 0x00}, "215", "[215]"},
        {Format::i16, {0x00, 0x80}, "-32768", "[-32768]"},
        {Format::u32, {0x78, 0x56, 0x34, 0x12}, "305419896", "[305419896]"},
        {Format::i32, {0xFF, 0xFF, 0xFF, 0xFF}, "-1", "[-1]"},
        {Format::u64,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "18446744073709551615",
         "[18446744073709551615]"},
        {Format::i64, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808", "[-9223372036854775808]"},
        {Format::float32, {0x00, 0x00, 0xAC, 0x41}, "21.5", "[21.5]"},
        {Format::float32, {0xCD, 0xCC, 0xCC, 0x3D}, "0.1", "[0.1]"},
        {Format::float32, {0x00, 0x00, 0xC0, 0x7F}, "nan", "[null]"},
        {Format::float32, {0x00, 0x00, 0x80, 0xFF}, "-inf", "[null]"},
        {Format::float64, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, "1", "[1]"},
    };
    for (const auto& test : cases) {
        // The format's name is needed in the trace because the text alone is not unique: an empty
        // value gives "" as hex and as u8.
        SCOPED_TRACE(std::string(format_name(test.format)) + " " + test.text);
        EXPECT_EQ(format_text(test.format, test.bytes), test.text);
        EXPECT_EQ(format_json(test.format, test.bytes), test.json);
    }
}

// The length has to divide by the format's width: 3 bytes leave 1 over for u16, and 4 bytes are
// only half a double. The message quotes the whole value in hex, uses the name from format_names,
// such as double for float64, and says "1 byte" in the singular.
TEST(ValueFormat, AValueThatIsNoWholeNumberOfTheFormatsNumbersIsRefused) {
    const struct {
        Format format;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {Format::u16,
         {0x06, 0x48, 0x01},
         "Value 064801 is 3 bytes long, not a whole number of u16 (2 bytes each)"},
        {Format::i32, {0x01}, "Value 01 is 1 byte long, not a whole number of i32 (4 bytes each)"},
        {Format::float64,
         {0, 0, 0, 0},
         "Value 00000000 is 4 bytes long, not a whole number of double (8 bytes each)"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.error);
        EXPECT_EQ(format_text(test.format, test.bytes).error(), test.error);
        EXPECT_EQ(format_json(test.format, test.bytes).error(), test.error);
    }
}

// The decoders' own cases are the vectors of tests/wire (value_decoders_test.cpp); here, what the
// CLI makes of their answers.
TEST(ValueFormat, DecodedShowsWhatTheValueMeansOrElseItsHex) {
    const auto sig = [](std::uint16_t number,
                        std::optional<gattlink::PresentationFormat> presentation = std::nullopt) {
        return ValueMeaning{.uuid = gattlink::Uuid::from_u16(number), .presentation = presentation};
    };
    // Battery level 0x64 is 100, while 0x65 is 101, past 100 percent, so its layout refuses it.
    // Text then falls back to hex, but JSON gives null, so a program can tell an undecoded value
    // from a decoded one. In the Presentation Format row D7 00 is 215, and exponent -1 makes it
    // 21.5.
    const struct {
        const char* name;
        ValueMeaning meaning;
        Bytes bytes;
        const char* text;
        const char* json;
    } cases[] = {
        {"a layout", sig(0x2A19), {0x64}, "100%", R"("100%")"},
        {"a value its layout cannot read", sig(0x2A19), {0x65}, "65", "null"},
        {"no decoder", sig(0x2A05), {0x01, 0x02}, "0102", "null"},
        {"a Presentation Format",
         sig(0x2B18, gattlink::PresentationFormat{.format = 0x0E, .exponent = -1, .unit = 0x272F}),
         {0xD7, 0x00},
         "21.5 \u00b0C",
         "\"21.5 \u00b0C\""},
        {"a device name with a control character",
         sig(0x2A00),
         {'a', '\n', 'b'},
         "a\xEF\xBF\xBD"
         "b",
         R"("a\nb")"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(format_text(Format::decoded, test.bytes, test.meaning), test.text);
        EXPECT_EQ(format_json(Format::decoded, test.bytes, test.meaning), test.json);
    }
}

TEST(ValueFormat, EveryNameReadsBackAsItsFormat) {
    const auto names = format_names();
    // Both the names and their order are compared, so a new format has to be added here too.
    EXPECT_EQ(names, (std::vector<std::string>{"decoded", "hex", "text", "u8", "i8", "u16", "i16", "u32",
                                               "i32", "u64", "i64", "float", "double"}));
    for (const auto& name : names) {
        ASSERT_TRUE(format_named(name).has_value()) << name;
        // Reading back also shows that no two names share a format, since one format can return
        // only one name.
        EXPECT_EQ(format_name(*format_named(name)), name);
    }
    // Another common spelling of u16 is not accepted in its place.
    EXPECT_FALSE(format_named("uint16").has_value());
}

}  // namespace
}  // namespace tessaly_cli
