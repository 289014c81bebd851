/*
 * Builds invocations from JSON text and checks what the typed getters make of their arguments.
 * Each getter returns either the value or an error text that names the key, the command and the
 * type found. The texts are compared whole, so a change in wording breaks these tests.
 */
#include "host/invocation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

// The arguments must be valid JSON, since parse throws on anything else. The tests never answer
// the call, so the reply is given no sink.
Invocation call(std::string_view command, std::string_view args) {
    return Invocation(std::string(command), nlohmann::json::parse(args),
                      Reply(std::string(command), nullptr));
}

// An empty error means the extraction must succeed. That is how the row with an empty id expects
// an empty string as a valid value, not a failure.
struct Expected {
    std::string value;
    std::string error;
};

TEST(InvocationText, ExtractsTextOrNamesTheKeyCommandAndTypeFound) {
    const std::string prefix = "invalid args `id` for command `connect_device`: ";
    const struct {
        std::string args;
        Expected expected;
    } cases[] = {
        {R"({"id":"D0:5A:00:00:00:01"})", {"D0:5A:00:00:00:01", ""}},
        {R"({"id":""})", {"", ""}},
        {R"({"id":"x","extra":1})", {"x", ""}},
        {R"({"id":"\u00e9\u6e2c"})", {"\u00e9\u6e2c", ""}},
        {R"({})", {"", prefix + "command connect_device missing required key id"}},
        {R"({"ID":"x"})", {"", prefix + "command connect_device missing required key id"}},
        {R"({"id":5})", {"", prefix + "invalid type: number `5`, expected a string"}},
        {R"({"id":-2.5})", {"", prefix + "invalid type: number `-2.5`, expected a string"}},
        {R"({"id":null})", {"", prefix + "invalid type: null, expected a string"}},
        {R"({"id":true})", {"", prefix + "invalid type: boolean `true`, expected a string"}},
        {R"({"id":["a"]})", {"", prefix + "invalid type: array, expected a string"}},
        {R"({"id":{"a":"b"}})", {"", prefix + "invalid type: object, expected a string"}},
    };
    for (const auto& c : cases) {
        const auto text = call("connect_device", c.args).text("id");
        if (c.expected.error.empty()) {
            ASSERT_TRUE(text.has_value()) << c.args << ": " << text.error();
            EXPECT_EQ(*text, c.expected.value) << c.args;
        } else {
            ASSERT_FALSE(text.has_value()) << c.args;
            EXPECT_EQ(text.error(), c.expected.error) << c.args;
        }
    }
}

TEST(InvocationText, TheFirstFailingKeyDecides) {
    // Keys are extracted in the command's order: a bad deviceId hides a bad charUuid.
    const Invocation invocation = call("read_characteristic", R"({"deviceId":7,"charUuid":false})");
    // Only the key asked for is checked, so the wrong type of charUuid plays no part here. The
    // second call must give the same error, so asking for a key must not use up the arguments.
    ASSERT_FALSE(invocation.text("deviceId").has_value());
    EXPECT_EQ(invocation.text("deviceId").error(),
              "invalid args `deviceId` for command `read_characteristic`: invalid type: number `7`, expected "
              "a string");
}

// A page's numbers are doubles, which hold every whole number up to 2^53 = 9007199254740992. The
// next one, 9007199254740993, has no exact double and is refused. 4398046511105 is 2^42 + 1, which
// would not survive a 32-bit result.
TEST(InvocationUnsignedInteger, AcceptsWholeNumbersAPageCanSendExactly) {
    const std::string prefix = "invalid args `handler` for command `listen`: ";
    const struct {
        std::string args;
        std::uint64_t value;
        std::string error;
    } cases[] = {
        {R"({"handler":0})", 0, ""},
        {R"({"handler":4398046511105})", 4398046511105, ""},
        {R"({"handler":9007199254740992})", 9007199254740992, ""},
        {R"({"handler":9007199254740993})", 0,
         prefix + "invalid type: number `9007199254740993`, expected an unsigned integer"},
        {R"({"handler":-1})", 0, prefix + "invalid type: number `-1`, expected an unsigned integer"},
        {R"({"handler":1.5})", 0, prefix + "invalid type: number `1.5`, expected an unsigned integer"},
        {R"({"handler":"7"})", 0, prefix + "invalid type: string \"7\", expected an unsigned integer"},
        {R"({})", 0, prefix + "command listen missing required key handler"},
    };
    for (const auto& c : cases) {
        const auto number = call("listen", c.args).unsigned_integer("handler");
        if (c.error.empty()) {
            ASSERT_TRUE(number.has_value()) << c.args << ": " << number.error();
            EXPECT_EQ(*number, c.value) << c.args;
        } else {
            ASSERT_FALSE(number.has_value()) << c.args;
            EXPECT_EQ(number.error(), c.error) << c.args;
        }
    }
}

}  // namespace
}  // namespace host
