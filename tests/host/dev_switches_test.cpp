/*
 * Pins down how parse_switches turns a list of arguments into either a Switches value or an error
 * text. Two tables drive it: rows of the first pair an argument list with a predicate over the
 * result, rows of the second pair one with the exact message expected. Both tables go through
 * parse, and no state passes from one row to the next, so rows can be added or reordered freely.
 * Together they fix defaults, accepted spellings, number ranges and which switches are refused
 * without --simulated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "switches.hpp"

namespace tessaly::dev {
namespace {

// Holds the argument list by value, so the vector lives until parse_switches returns. The views in
// it point at string literals, which last as long as the program.
std::expected<Switches, std::string> parse(std::vector<std::string_view> args) {
    return parse_switches(args);
}

// A row passes when its predicate returns true. Predicates look only at the fields their row is
// about, so a change to another field's default shows up only in the rows that name that field.
TEST(DevSwitches, ReadsEachSwitch) {
    // std::function is needed because each lambda has a type of its own, and one array must hold
    // them together.
    const struct {
        std::vector<std::string_view> args;
        std::function<bool(const Switches&)> holds;
    } cases[] = {
        {{}, [](const Switches& s) { return !s.simulated && !s.automation && s.update_endpoints.empty(); }},
        {{"--simulated"}, [](const Switches& s) { return s.simulated; }},
        {{"--automation", "--simulated"}, [](const Switches& s) { return s.automation && s.simulated; }},
        {{"--help"}, [](const Switches& s) { return s.help; }},
        {{"--version"}, [](const Switches& s) { return s.version && !s.help; }},
        {{"--update-endpoint", "https://127.0.0.1:8443/u/{{target}}", "--update-endpoint", "https://b/"},
         [](const Switches& s) {
             // Comparing whole vectors checks count and order as well as text: a repeated switch
             // appends instead of replacing, and the {{target}} placeholder comes through parsing
             // unexpanded.
             return s.update_endpoints ==
                    std::vector<std::string>{"https://127.0.0.1:8443/u/{{target}}", "https://b/"};
         }},
        {{"--update-pubkey", "dW50cnVzdGVk", "--update-ca", "/tmp/ca.pem"},
         [](const Switches& s) { return s.update_pubkey == "dW50cnVzdGVk" && s.update_ca == "/tmp/ca.pem"; }},
        {{"--simulated", "--sim-extra-devices", "200", "--sim-notify-hz", "5000"},
         [](const Switches& s) { return s.sim_extra_devices == 200 && s.sim_notify_hz == 5000u; }},
        {{"--simulated", "--sim-notify-hz", "2000"},
         [](const Switches& s) { return s.sim_notify_hz == 2000u; }},
        {{"--simulated", "--sim-notify-hz", "max"}, [](const Switches& s) { return s.sim_notify_hz == 0u; }},
        {{"--simulated", "--sim-streams", "10"},
         [](const Switches& s) {
             // With only the number of streams given, the rate falls back to 2000 and the count to
             // 0.
             return s.sim_streams == 10 && s.sim_stream_hz == 2000u && s.sim_stream_count == 0;
         }},
        {{"--simulated", "--sim-streams", "1", "--sim-stream-hz", "max", "--sim-stream-count", "3000000"},
         [](const Switches& s) {
             // The word "max" is stored as rate 0, as it is for --sim-notify-hz. A typed 0 is
             // refused there, so a stored 0 can't be mistaken for a number the user gave.
             return s.sim_streams == 1 && s.sim_stream_hz == 0u && s.sim_stream_count == 3'000'000u;
         }},
        {{"--simulated", "--sim-adapter", "no-service", "--sim-drop-link", "8"},
         [](const Switches& s) {
             // The hyphenated word on the command line maps to an enumerator, and a second switch
             // with a value after it is still read.
             return s.sim_adapter == AdapterScene::no_service && s.sim_drop_link_seconds == 8u;
         }},
        {{"--simulated", "--sim-adapter", "two"},
         [](const Switches& s) { return s.sim_adapter == AdapterScene::two; }},
        {{"--simulated", "--sim-extra-devices", "0"},
         [](const Switches& s) { return s.sim_extra_devices == 0; }},
        {{"--simulated"}, [](const Switches& s) { return s.sim_crowd == 0; }},
        {{"--simulated", "--sim-crowd", "5000"}, [](const Switches& s) { return s.sim_crowd == 5000; }},
        {{"--sim-crowd", "100000", "--simulated", "--sim-extra-devices", "3"},
         [](const Switches& s) { return s.sim_crowd == 100000 && s.sim_extra_devices == 3; }},
        {{"--simulated", "--sim-crowd", "0"}, [](const Switches& s) { return s.sim_crowd == 0; }},
        {{"--simulated", "--twin", "a.json", "--twin", "b.json"},
         [](const Switches& s) {
             // Repeats are kept in the order given. A later row shows that --twin is also accepted
             // without --simulated, unlike --sim-serve.
             return s.twins == std::vector<std::string>{"a.json", "b.json"};
         }},
        {{"--twin", "a.json"}, [](const Switches& s) { return !s.simulated && s.twins.size() == 1; }},
        {{"--simulated", "--sim-serve", "a.json", "--sim-serve", "b.json"},
         [](const Switches& s) {
             // Collects repeats as --twin does, but the refusal table shows that it needs
             // --simulated.
             return s.sim_serve == std::vector<std::string>{"a.json", "b.json"};
         }},
    };
    // The assertion ends the test at the first list that fails to parse, since dereferencing an
    // expected that holds an error is undefined. A false predicate only records a failure, and the
    // loop goes on. The check for an empty list guards front(), which the first row would
    // otherwise call on an empty vector.
    for (const auto& c : cases) {
        const auto switches = parse(c.args);
        ASSERT_TRUE(switches.has_value()) << switches.error();
        EXPECT_TRUE(c.holds(*switches)) << (c.args.empty() ? "(none)" : c.args.front());
    }
}

// Messages are compared in full, so rewording one in the parser means changing its row here. Four
// kinds of refusal appear: an unknown word, a missing value, a value outside its range or set, and
// a simulation switch without --simulated.
TEST(DevSwitches, RefusesWhatItDoesNotKnow) {
    // Range rows sit just outside the bounds where they can: 100001 against a top of 100000, 0
    // against a bottom of 1, -1 against a bottom of 0. "--sim-crowd 0" without --simulated is
    // refused although 0 is also the default, so it is the presence of the switch that counts, not
    // its value.
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        {{"--simulate"}, "unknown switch --simulate"},
        {{"simulated"}, "unknown switch simulated"},
        {{"--simulated=yes"}, "unknown switch --simulated=yes"},
        {{"--update-endpoint"}, "--update-endpoint needs a value"},
        {{"--simulated", "--sim-notify-hz"}, "--sim-notify-hz needs a value"},
        {{"--simulated", "--sim-streams", "0"},
         "--sim-streams takes a whole number from 1 to 1000, not \"0\""},
        {{"--simulated", "--sim-stream-hz", "2k"},
         "--sim-stream-hz takes a whole number from 1 to 100000, not \"2k\""},
        {{"--simulated", "--sim-notify-hz", "0"},
         "--sim-notify-hz takes a whole number from 1 to 100000, not \"0\""},
        {{"--simulated", "--sim-notify-hz", "2k"},
         "--sim-notify-hz takes a whole number from 1 to 100000, not \"2k\""},
        {{"--simulated", "--sim-extra-devices", "-1"},
         "--sim-extra-devices takes a whole number from 0 to 100000, not \"-1\""},
        {{"--simulated", "--sim-extra-devices", "100001"},
         "--sim-extra-devices takes a whole number from 0 to 100000, not \"100001\""},
        {{"--sim-extra-devices", "5"}, "--sim-extra-devices and --sim-notify-hz need --simulated"},
        {{"--simulated", "--sim-crowd"}, "--sim-crowd needs a value"},
        {{"--simulated", "--twin"}, "--twin needs a value"},
        {{"--simulated", "--sim-serve"}, "--sim-serve needs a value"},
        {{"--sim-serve", "a.json"}, "--sim-serve needs --simulated"},
        {{"--simulated", "--sim-crowd", "100001"},
         "--sim-crowd takes a whole number from 0 to 100000, not \"100001\""},
        {{"--simulated", "--sim-crowd", "many"},
         "--sim-crowd takes a whole number from 0 to 100000, not \"many\""},
        {{"--sim-crowd", "50"}, "--sim-crowd needs --simulated"},
        {{"--sim-crowd", "0"}, "--sim-crowd needs --simulated"},
        {{"--simulated", "--sim-adapter", "asleep"},
         "--sim-adapter takes off, blocked, none, no-service, no-bus or two, not \"asleep\""},
        {{"--simulated", "--sim-drop-link", "0"},
         "--sim-drop-link takes a whole number from 1 to 3600, not \"0\""},
        // Numbers past any bound, and past what 64 bits hold, are refused as the small ones are.
        {{"--simulated", "--sim-drop-link", "99999999999999999"},
         "--sim-drop-link takes a whole number from 1 to 3600, not \"99999999999999999\""},
        {{"--simulated", "--sim-drop-link", "1e308"},
         "--sim-drop-link takes a whole number from 1 to 3600, not \"1e308\""},
        {{"--simulated", "--sim-notify-hz", "18446744073709551616"},
         "--sim-notify-hz takes a whole number from 1 to 100000, not \"18446744073709551616\""},
        {{"--simulated", "--sim-crowd", "99999999999999999"},
         "--sim-crowd takes a whole number from 0 to 100000, not \"99999999999999999\""},
        {{"--sim-adapter", "off"}, "--sim-adapter needs --simulated"},
        {{"--sim-drop-link", "5"}, "--sim-drop-link needs --simulated"},
    };
    // Must stop on an unexpected success, because error() on an expected that holds a value is
    // undefined. The message printed then is the refusal that should have come.
    for (const auto& c : cases) {
        const auto switches = parse(c.args);
        ASSERT_FALSE(switches.has_value()) << c.error;
        EXPECT_EQ(switches.error(), c.error);
    }
}

}  // namespace
}  // namespace tessaly::dev
