// tessaly-cli's command line: what each subcommand takes, and the usage errors with their exact texts.
#include "options.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tessaly_cli {
namespace {

using namespace std::chrono_literals;

// Runs the parser inside the test process, without a device or a scan. The program's name goes in
// front because, as in main, the first argument is not part of what the user asked. The result is
// either the options or a Finish, which holds the exit status and the texts for both output
// streams.
std::expected<Options, Finish> read(std::vector<const char*> args) {
    args.insert(args.begin(), "tessaly-cli");
    return read_options(static_cast<int>(args.size()), args.data());
}

// The full form of the short 2a37. Options hold UUIDs spelled out and in small letters, so 2a37
// and 2A37 both have to come out as this text.
constexpr const char* kHeartRate = "00002a37-0000-1000-8000-00805f9b34fb";

// Pairs a command line with a condition on the options it gives. A condition names the fields that
// matter to its entry, defaults included, and leaves the others alone.
TEST(CliOptions, WhatEachCommandLineAsksFor) {
    // Some limits are tested from the accepted side here and from the refused side in the next
    // test: 604800 seconds and a count of 1000000000 pass, and anything above does not. For the
    // notification rate, "max" is stored as 0, which is free for that use because a typed 0 is
    // refused.
    const struct {
        std::vector<const char*> args;
        std::function<bool(const Options&)> holds;
    } cases[] = {
        {{"adapters"},
         [](const Options& o) { return o.subcommand == Subcommand::adapters && !o.json && !o.simulated; }},
        {{"--json", "--simulated", "adapters"}, [](const Options& o) { return o.json && o.simulated; }},
        {{"adapters", "--json", "--simulated"}, [](const Options& o) { return o.json && o.simulated; }},
        {{"scan"}, [](const Options& o) { return o.subcommand == Subcommand::scan && o.duration == 5000ms; }},
        {{"scan", "--duration", "0.25"}, [](const Options& o) { return o.duration == 250ms; }},
        {{"scan", "--duration", "604800"}, [](const Options& o) { return o.duration == 604'800'000ms; }},
        {{"notify", "X", "2a37", "--count", "1000000000"},
         [](const Options& o) { return o.count == 1'000'000'000u; }},
        {{"info", "AA:BB:CC:DD:EE:01"},
         [](const Options& o) { return o.subcommand == Subcommand::info && o.id == "AA:BB:CC:DD:EE:01"; }},
        {{"gatt", "AA:BB:CC:DD:EE:01"},
         [](const Options& o) { return o.subcommand == Subcommand::gatt && o.id == "AA:BB:CC:DD:EE:01"; }},
        {{"read", "X", "2a37"},
         [](const Options& o) {
             // A target is given by UUID or by handle, and the one not used stays empty. The
             // defaults checked with it are the decoded form and a scan timeout of ten seconds.
             return o.subcommand == Subcommand::read && o.target.uuid == kHeartRate && !o.target.handle &&
                    o.format == Format::decoded && o.scan_timeout == 10000ms;
         }},
        // What a value means is the default for people; JSON carries the hex value alone unless asked.
        {{"--json", "read", "X", "2a37"}, [](const Options& o) { return o.format == Format::hex; }},
        {{"notify", "X", "2a37", "--json"}, [](const Options& o) { return o.format == Format::hex; }},
        {{"--json", "notify", "X", "2a37", "--format", "decoded"},
         [](const Options& o) { return o.format == Format::decoded; }},
        {{"read", "X", "2A37", "--format", "i16", "--scan-timeout", "2.5"},
         [](const Options& o) {
             // Seconds may have a fraction and are kept in milliseconds, so 2.5 becomes 2500.
             return o.target.uuid == kHeartRate && o.format == Format::i16 && o.scan_timeout == 2500ms;
         }},
        {{"read", "X", "0000180D"},
         [](const Options& o) { return o.target.uuid == "0000180d-0000-1000-8000-00805f9b34fb"; }},
        {{"read", "X", "0x0000180d"},
         [](const Options& o) { return o.target.uuid == "0000180d-0000-1000-8000-00805f9b34fb"; }},
        {{"read", "X", "{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}"},
         [](const Options& o) { return o.target.uuid == "6e400001-b5a3-f393-e0a9-e50e24dcca9e"; }},
        // "0x" and up to four digits is a handle.
        {{"read", "X", "0x000b"},
         [](const Options& o) { return o.target.handle == 0x000b && o.target.uuid.empty(); }},
        {{"write", "X", "0X2A", "01"}, [](const Options& o) { return o.target.handle == 0x002a; }},
        {{"notify", "X", "0xFFFF"}, [](const Options& o) { return o.target.handle == 0xffff; }},
        {{"write", "X", "2a39", "0x01 02"},
         [](const Options& o) {
             // The 0x in front and the space between bytes are dropped, so "0x01 02" gives the two
             // bytes 1 and 2.
             return o.subcommand == Subcommand::write && o.value == std::vector<std::uint8_t>{1, 2} &&
                    !o.without_response;
         }},
        {{"write", "X", "2a39", "Ω!", "--text", "--without-response"},
         [](const Options& o) {
             // Text is sent as its UTF-8 bytes: the Greek letter takes two, CE A9, and the
             // exclamation mark one, three in all.
             return o.value == std::vector<std::uint8_t>{0xCE, 0xA9, '!'} && o.without_response;
         }},
        {{"write", "X", "2a39", ""}, [](const Options& o) { return o.value.empty(); }},
        {{"notify", "X", "2a37"},
         [](const Options& o) { return o.subcommand == Subcommand::notify && !o.count && !o.duration; }},
        {{"capture", "X", "-o", "x.json"},
         [](const Options& o) {
             // Without --listen the duration is unset. The entry after this one shows that
             // --listen fills the same field that --duration fills for other subcommands.
             return o.subcommand == Subcommand::capture && o.id == "X" && o.output == "x.json" &&
                    o.twins.empty() && !o.duration;
         }},
        {{"capture", "X", "--listen", "2.5", "-o", "x.json"},
         [](const Options& o) { return o.subcommand == Subcommand::capture && o.duration == 2500ms; }},
        // --twin takes one file each time, before or after the subcommand.
        {{"--twin", "a.json", "read", "X", "2a37", "--twin", "b.json"},
         [](const Options& o) {
             // Files given before and after the subcommand end up in one list, in the order typed.
             // The order counts, because twins of the same device are numbered.
             return o.subcommand == Subcommand::read &&
                    o.twins == std::vector<std::string>{"a.json", "b.json"};
         }},
        {{"notify", "X", "2a37", "--count", "10", "--duration", "3", "--format", "u8"},
         [](const Options& o) { return o.count == 10u && o.duration == 3000ms && o.format == Format::u8; }},
        {{"--simulated", "--sim-notify-hz", "100000", "notify", "X", "2a37"},
         [](const Options& o) { return o.sim_notify_hz == 100000u; }},
        {{"notify", "X", "2a37", "--simulated", "--sim-notify-hz", "max"},
         [](const Options& o) { return o.sim_notify_hz == 0u; }},
        {{"serve", "p.json"},
         [](const Options& o) {
             // Adapter and duration are optional and stay unset when not given, so the command can
             // tell "not asked for" from a value.
             return o.subcommand == Subcommand::serve && o.profile == "p.json" && !o.adapter && !o.duration;
         }},
        {{"serve", "p.json", "--adapter", "00:AA:01:01:00:01", "--duration", "2.5", "--json"},
         [](const Options& o) { return o.adapter == "00:AA:01:01:00:01" && o.duration == 2500ms && o.json; }},
    };
    for (const auto& test : cases) {
        std::string line;
        // The table has no names for its entries, so the command line itself is put together to
        // label a failure.
        for (const char* arg : test.args) line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        const auto options = read(test.args);
        // Must stop the test on failure, since the next line dereferences the result. The message
        // shows the error text that the parser gave.
        ASSERT_TRUE(options.has_value()) << options.error().err;
        EXPECT_TRUE(test.holds(*options));
    }
}

// Compares complete texts, so a change of wording in the parser or in its library shows up here.
TEST(CliOptions, UsageErrorsEndWithStatusTwoAndTheirTexts) {
    // Ends the errors about the shape of the command line and the limits on seconds and counts.
    // Errors about a UUID, a handle, a hex value or the range of --sim-notify-hz come without it:
    // "--sim-notify-hz 5" lacking --simulated has the hint, while a rate of 0 has not.
    const std::string more = "Run with --help for more information.\n";
    // Numbers too large to hold are still sorted by direction: 1e400 is over a week, -1e400 is not
    // above 0, and nan counts as not above 0 too. A target that is not 0x with one to four hex
    // digits is read as a UUID, so "0x" and "0x2A37x" get the UUID text, which counts characters
    // from one: the x is at 2.
    const struct {
        std::vector<const char*> args;
        std::string err;
    } cases[] = {
        {{}, "A subcommand is required\n" + more},
        {{"adapters", "extra"}, "The following argument was not expected: extra\n" + more},
        {{"adapters", "--bogus"}, "The following argument was not expected: --bogus\n" + more},
        {{"read"}, "ID is required\n" + more},
        {{"info"}, "ID is required\n" + more},
        {{"read", "X"}, "UUID is required\n" + more},
        {{"write", "X", "2a39"}, "VALUE is required\n" + more},
        {{"read", "X", "2a37", "--format", "uint16"},
         "--format: uint16 not in {decoded,hex,text,u8,i8,u16,i16,u32,i32,u64,i64,float,double}\n" + more},
        {{"scan", "--duration", "0"}, "--duration: takes a number of seconds above 0, not \"0\"\n" + more},
        {{"notify", "X", "2a37", "--duration", "-1"},
         "--duration: takes a number of seconds above 0, not \"-1\"\n" + more},
        {{"capture", "X", "-o", "x.json", "--listen", "0"},
         "--listen: takes a number of seconds above 0, not \"0\"\n" + more},
        {{"notify", "X", "2a37", "--count", "0"},
         "--count: takes a whole number above 0, not \"0\"\n" + more},
        {{"serve"}, "PROFILE is required\n" + more},
        {{"serve", "p.json", "--duration", "0"},
         "--duration: takes a number of seconds above 0, not \"0\"\n" + more},
        {{"serve", "p.json", "--adapter"}, "--adapter: 1 required ADDRESS missing\n" + more},
        // Past a week the clock's arithmetic would overflow: 1e308 seconds used to scan for no time at all.
        {{"scan", "--duration", "1e308"},
         "--duration: takes at most 604800 seconds (a week), not \"1e308\"\n" + more},
        {{"scan", "--duration", "99999999999999999"},
         "--duration: takes at most 604800 seconds (a week), not \"99999999999999999\"\n" + more},
        {{"scan", "--duration", "1e400"},
         "--duration: takes at most 604800 seconds (a week), not \"1e400\"\n" + more},
        {{"scan", "--duration", "inf"},
         "--duration: takes at most 604800 seconds (a week), not \"inf\"\n" + more},
        {{"scan", "--duration", "nan"},
         "--duration: takes a number of seconds above 0, not \"nan\"\n" + more},
        {{"scan", "--duration", "-1e400"},
         "--duration: takes a number of seconds above 0, not \"-1e400\"\n" + more},
        {{"notify", "X", "2a37", "--duration", "604800.001"},
         "--duration: takes at most 604800 seconds (a week), not \"604800.001\"\n" + more},
        {{"capture", "X", "-o", "x.json", "--listen", "1e18"},
         "--listen: takes at most 604800 seconds (a week), not \"1e18\"\n" + more},
        {{"gatt", "X", "--scan-timeout", "1e308"},
         "--scan-timeout: takes at most 604800 seconds (a week), not \"1e308\"\n" + more},
        {{"notify", "X", "2a37", "--count", "1000000001"},
         "--count: takes at most 1000000000, not \"1000000001\"\n" + more},
        {{"notify", "X", "2a37", "--count", "99999999999999999999"},
         "--count: takes at most 1000000000, not \"99999999999999999999\"\n" + more},
        {{"notify", "X", "2a37", "--count", "-1"},
         "--count: takes a whole number above 0, not \"-1\"\n" + more},
        {{"gatt", "X", "--scan-timeout", "soon"},
         "--scan-timeout: takes a number of seconds above 0, not \"soon\"\n" + more},
        {{"--sim-notify-hz", "5", "adapters"}, "--sim-notify-hz requires --simulated\n" + more},
        {{"--simulated", "--sim-notify-hz", "0", "adapters"},
         "--sim-notify-hz takes a whole number from 1 to 100000 or max, not \"0\"\n"},
        {{"--simulated", "--sim-notify-hz", "100001", "adapters"},
         "--sim-notify-hz takes a whole number from 1 to 100000 or max, not \"100001\"\n"},
        // The application's own texts for a UUID and a hex value it cannot use.
        {{"read", "X", "2a3"},
         "Invalid UUID: invalid length: expected length 32 for simple format, found 3\n"},
        {{"notify", "X", "0x2A37x"}, "Invalid UUID: invalid character: found `x` at 2\n"},
        {{"read", "X", "0x0000"}, "Invalid handle: 0x0000 (handles run from 0x0001 to 0xffff)\n"},
        {{"read", "X", "0x"}, "Invalid UUID: invalid character: found `x` at 2\n"},
        {{"read", "X", ""}, "Invalid UUID: invalid length: expected length 32 for simple format, found 0\n"},
        {{"write", "X", "2a39", "0x1"}, "Hex string must have even length\n"},
        {{"write", "X", "2a39", "zz"}, "invalid digit found in string\n"},
    };
    for (const auto& test : cases) {
        std::string line;
        for (const char* arg : test.args) line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        const auto options = read(test.args);
        // Must stop the test here, because error() may not be called on a result that holds
        // options.
        ASSERT_FALSE(options.has_value());
        EXPECT_EQ(options.error().status, 2);
        EXPECT_EQ(options.error().err, test.err);
        // Usage errors belong on standard error, so a program reading the output gets nothing to
        // misread.
        EXPECT_EQ(options.error().out, "");
    }
}

// Help and version are no failures, yet they also leave nothing to run, so they come back as a
// Finish like the usage errors. What differs is the status of 0 and the text in out instead of
// err.
TEST(CliOptions, HelpAndVersionEndWithStatusZero) {
    const auto version = read({"--version"});
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().status, 0);
    EXPECT_EQ(version.error().out, std::string("tessaly-cli ") + TESSALY_VERSION + "\n");
    // The vector type is spelled out for both lists, since the loop cannot work out a common type
    // from bare braces.
    for (const auto& args :
         {std::vector<const char*>{"--help"}, std::vector<const char*>{"notify", "--help"}}) {
        const auto help = read(args);
        ASSERT_FALSE(help.has_value());
        EXPECT_EQ(help.error().status, 0);
        EXPECT_NE(help.error().out.find("Usage: tessaly-cli"), std::string::npos) << help.error().out;
    }
    // The general help must name the subcommands, and the help of a subcommand must show its own
    // options, with the placeholder for their value. Looking for fragments leaves the layout free
    // to change.
    EXPECT_NE(read({"--help"}).error().out.find("notify"), std::string::npos);
    EXPECT_NE(read({"notify", "--help"}).error().out.find("--count N"), std::string::npos);
}

}  // namespace
}  // namespace tessaly_cli
