// The decoders against the vectors the page's decoders pass too (tests/wire/value_decoders.json).
#include "gattlink/value_decoders.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gattlink/hex.hpp"

namespace gattlink {
namespace {

// The directory comes from a macro that expands to a string literal and is joined with the file
// name at compile time. A file that can't be opened leaves the text empty, and parsing that
// throws, so the test fails and doesn't pass without vectors.
nlohmann::json vectors() {
    std::ifstream file(TESSALY_WIRE_DIR "/value_decoders.json");
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str());
}

std::vector<std::uint8_t> bytes(const nlohmann::json& hex) {
    return hex_to_bytes(hex.get<std::string>()).value();
}

TEST(ValueDecoders, DecodeEveryVectorToItsTextAndNumber) {
    const auto all = vectors();
    // Without this an empty list would pass, since the loop would check nothing.
    ASSERT_FALSE(all.at("values").empty());
    for (const auto& c : all.at("values")) {
        SCOPED_TRACE(c.at("case").get<std::string>());
        std::optional<PresentationFormat> presentation;
        // Without the key the decoder gets no format at all.
        if (c.contains("presentation")) presentation = parse_presentation_format(bytes(c.at("presentation")));
        const auto decoded = decode_value(Uuid::parse(c.at("uuid").get<std::string>()).value(),
                                          bytes(c.at("value")), presentation);
        std::optional<DecodedValue> expected;
        // A null in the vectors means that the value must not decode. Otherwise the text is
        // required and the number optional; where it is missing, the decoder must give none
        // either.
        if (const auto& want = c.at("decoded"); !want.is_null()) {
            expected = DecodedValue{want.at("text"), std::nullopt};
            if (want.contains("number")) expected->number = want.at("number").get<double>();
        }
        EXPECT_EQ(decoded, expected);
    }
}

TEST(ValueDecoders, ReadPresentationFormatsOfSevenBytesAndMore) {
    const auto all = vectors();
    for (const auto& c : all.at("presentation_formats")) {
        SCOPED_TRACE(c.at("value").get<std::string>());
        std::optional<PresentationFormat> expected;
        // Null stands for bytes that must be refused as a format.
        if (const auto& want = c.at("format"); !want.is_null()) {
            expected = PresentationFormat{
                .format = want.at("format"), .exponent = want.at("exponent"), .unit = want.at("unit")};
        }
        EXPECT_EQ(parse_presentation_format(bytes(c.at("value"))), expected);
    }
}

}  // namespace
}  // namespace gattlink
