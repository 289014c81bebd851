/*
 * Checks how read_command_line sorts a command line into one of two results: an Action for the
 * program to carry out, or a Finish, whose status, standard text and error text end it at once.
 * The argument lists, in tables or written out in place, pass through read(), which adds the
 * program's name. The expected side of the result is the Action and the error side the Finish, so
 * --version and --help arrive as errors though their status is 0.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

// Takes the list by value, since the name inserted as argv[0] must not change the caller's table
// row. No null pointer follows the last argument, so the parser has to stop by the count.
std::expected<Action, Finish> read(std::vector<const char*> args) {
    args.insert(args.begin(), "tessaly");
    return read_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OpensTheWindowOrTouchesTheMenuEntry) {
    const struct {
        std::vector<const char*> args;
        Action action;
    } cases[] = {
        {{}, Action::run},
        // Arguments it does not know were always ignored.
        {{"--simulated"}, Action::run},
        {{"file.csv", "-x"}, Action::run},
        {{"--install-desktop-entry"}, Action::install_desktop_entry},
        {{"--remove-desktop-entry"}, Action::remove_desktop_entry},
        {{"--remove-desktop-entry", "--whatever"}, Action::remove_desktop_entry},
    };
    for (const auto& c : cases) {
        // The first row is empty and has no front() to name it by.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        const auto action = read(c.args);
        ASSERT_TRUE(action.has_value()) << action.error().err;
        EXPECT_EQ(*action, c.action);
    }
}

// --version wins over a menu switch before it, while the two menu switches together give status 2
// and leave the standard text empty.
TEST(CommandLine, AnswersWithoutRunning) {
    const struct {
        std::vector<const char*> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--version"}, 0, "tessaly 1.0.0\n", ""},
        {{"--install-desktop-entry", "--version"}, 0, "tessaly 1.0.0\n", ""},
        {{"--install-desktop-entry", "--remove-desktop-entry"},
         2,
         "",
         "tessaly: --install-desktop-entry and --remove-desktop-entry cannot be used together\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto finish = read(c.args);
        ASSERT_FALSE(finish.has_value());
        EXPECT_EQ(finish.error().status, c.status);
        EXPECT_EQ(finish.error().out, c.out);
        EXPECT_EQ(finish.error().err, c.err);
    }
}

TEST(CommandLine, HelpNamesEverySwitch) {
    for (const char* help : {"--help", "-h"}) {
        const auto finish = read({help});
        ASSERT_FALSE(finish.has_value());
        EXPECT_EQ(finish.error().status, 0);
        EXPECT_EQ(finish.error().err, "");
        const std::string& out = finish.error().out;
        EXPECT_TRUE(
            out.starts_with("Tessaly 1.0.0, a Bluetooth Low Energy inspector.\nUsage: tessaly [OPTIONS]\n"))
            << out;
        for (const char* name :
             {"--help", "--version", "--install-desktop-entry", "--remove-desktop-entry"}) {
            EXPECT_NE(out.find(name), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace tessaly
