/*
 * Checks that parse_message splits a JSON text into a command name and its arguments, whatever the
 * order of the keys.
 */
#include "host/message.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

// Missing args become an empty object, and unknown keys such as "extra" are ignored.
TEST(ParseMessage, ReadsTheCommandAndItsArguments) {
    const struct {
        std::string text;
        std::string command;
        std::string args;
    } cases[] = {
        {R"({"cmd":"get_devices","args":{}})", "get_devices", "{}"},
        {R"({"cmd":"get_devices"})", "get_devices", "{}"},
        {R"({"args":{"id":"A"},"cmd":"connect_device","extra":[1]})", "connect_device", R"({"id":"A"})"},
        {R"( {"cmd":"plugin:event|listen","args":{"event":"ble-event","handler":3}} )", "plugin:event|listen",
         R"({"event":"ble-event","handler":3})"},
        {R"({"cmd":"\u00e9","args":{"k":null}})", "\u00e9", R"({"k":null})"},
    };
    for (const auto& c : cases) {
        const auto message = parse_message(c.text);
        ASSERT_TRUE(message.has_value()) << c.text << ": " << message.error();
        EXPECT_EQ(message->command, c.command);
        // dump() writes no whitespace, so the expected arguments must be written in compact form.
        EXPECT_EQ(message->args.dump(), c.args);
    }
}

}  // namespace
}  // namespace host
