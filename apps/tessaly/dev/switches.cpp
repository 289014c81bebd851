/*
 * Turns the command line into a Switches value or a message that says why it is refused. One pass
 * goes over the arguments: plain flags are set at once, other switches take the argument after
 * them, and numbers are parsed and range-checked by one helper. Rules that involve two switches
 * wait until the pass is over, so the order on the command line does not matter to them. The first
 * error ends the parsing, so a bad argument is refused even beside --help.
 */
#include "switches.hpp"

#include <charconv>

namespace tessaly::dev {

// The ranges and the default rate are written out here as plain text. They have to be changed
// together with the limits below and with the defaults in Switches.
const std::string_view kUsage =
    "usage: tessaly-dev [switches]\n"
    "  --simulated                 simulated peripherals instead of the Bluetooth adapter\n"
    "  --automation                let WebKitWebDriver drive the window\n"
    "  --update-endpoint URL       check this update endpoint (repeatable) instead of the shipped one\n"
    "  --update-pubkey KEY         verify updates with this minisign public key (Base64 of the key file)\n"
    "  --update-ca FILE            also trust this CA certificate (PEM) for update downloads\n"
    "  --sim-extra-devices N       with --simulated: N more simulated beacons (0 to 100000)\n"
    "  --sim-crowd N               with --simulated: a crowded room of N advertisers (0 to 100000) whose\n"
    "                              RSSI drifts and a few percent of whom come and go every second\n"
    "  --sim-notify-hz N           with --simulated: heart-rate notifications per second (1 to 100000,\n"
    "                              or max: as fast as the application takes them)\n"
    "  --sim-streams N             with --simulated: N benchmark streams (1 to 1000), each notifying its\n"
    "                              sequence number and the moment it was made\n"
    "  --sim-stream-hz N           with --sim-streams: notifications per second of each stream (1 to\n"
    "                              100000, default 2000, or max: as fast as the application takes them)\n"
    "  --sim-stream-count N        with --sim-streams: each stream ends after N notifications\n"
    "  --sim-adapter SCENE         with --simulated: off, blocked, none, no-service, no-bus (each but off\n"
    "                              recovers after 20 s) or two (a second adapter)\n"
    "  --sim-drop-link N           with --simulated: a connected device loses its link N seconds\n"
    "                              (1 to 3600) after each connect\n"
    "  --twin FILE                 list the device profile's twin beside the other devices (repeatable)\n"
    "  --sim-serve FILE            with --simulated: serve the device profile from a second simulated\n"
    "                              adapter from the start, for the first to connect to (repeatable)\n"
    "  --version                   print the version and exit\n"
    "  --help                      this text\n";

namespace {

// Bounds --sim-crowd as well as --sim-extra-devices.
constexpr std::uint64_t kMaxExtraDevices = 100000;
// Shared by both rate switches. It keeps the period that main.cpp works out at 10 microseconds or
// more (1000000 / 100000); a rate above 1000000 would divide down to 0, which means "as fast as
// possible".
constexpr std::uint64_t kMaxNotifyHz = 100000;
constexpr std::uint64_t kMaxDropLinkSeconds = 3600;
constexpr std::uint64_t kMaxStreams = 1000;
constexpr std::uint64_t kMaxStreamCount = 1'000'000'000;

// Accepts a plain decimal number within low and high, both included. from_chars takes no leading
// space or plus sign and reports overflow as an error, and comparing `end` with the end of the
// text refuses trailing characters: "12x" stops after 12 and is turned down.
std::expected<std::uint64_t, std::string> number(std::string_view name, std::string_view text,
                                                 std::uint64_t low, std::uint64_t high) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::unexpected(std::string(name) + " takes a whole number from " + std::to_string(low) +
                               " to " + std::to_string(high) + ", not \"" + std::string(text) + "\"");
    }
    return value;
}

}  // namespace

std::expected<Switches, std::string> parse_switches(std::span<const std::string_view> args) {
    Switches switches;
    // Records that a switch was given, since its value cannot tell: --sim-extra-devices 0 leaves
    // the field at its default.
    bool sim_only_given = false;
    bool crowd_given = false;
    // Holds the name of the last scene switch seen, for the message after the loop. It is a view
    // into args, so it needs no copy.
    std::string_view scene_switch;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--simulated") {
            switches.simulated = true;
            continue;
        }
        if (arg == "--automation") {
            switches.automation = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            switches.help = true;
            continue;
        }
        if (arg == "--version") {
            switches.version = true;
            continue;
        }
        // This list and the chain of branches below must name the same switches. One missing here
        // is refused as unknown, and one without a branch below would end up in the last branches
        // and be read as --sim-notify-hz.
        const bool takes_value =
            arg == "--update-endpoint" || arg == "--update-pubkey" || arg == "--update-ca" ||
            arg == "--sim-extra-devices" || arg == "--sim-notify-hz" || arg == "--sim-crowd" ||
            arg == "--sim-adapter" || arg == "--sim-drop-link" || arg == "--twin" || arg == "--sim-streams" ||
            arg == "--sim-stream-hz" || arg == "--sim-stream-count" || arg == "--sim-serve";
        if (!takes_value) return std::unexpected("unknown switch " + std::string(arg));
        // Must come before the next line, which steps to the following argument and reads it
        // unchecked.
        if (i + 1 == args.size()) return std::unexpected(std::string(arg) + " needs a value");
        // Takes the next argument whatever it looks like, so "--twin --help" names a file called
        // --help. Moving i on also keeps the loop from reading the value as a switch.
        const std::string_view value = args[++i];
        if (arg == "--update-endpoint") {
            // Repeatable switches append, here and for --twin and --sim-serve. For the others that
            // take a value, the last one given wins.
            switches.update_endpoints.emplace_back(value);
        } else if (arg == "--update-pubkey") {
            switches.update_pubkey = std::string(value);
        } else if (arg == "--update-ca") {
            switches.update_ca = std::string(value);
        } else if (arg == "--twin") {
            switches.twins.emplace_back(value);
        } else if (arg == "--sim-serve") {
            switches.sim_serve.emplace_back(value);
            scene_switch = arg;
        } else if (arg == "--sim-extra-devices") {
            const auto count = number(arg, value, 0, kMaxExtraDevices);
            if (!count) return std::unexpected(count.error());
            switches.sim_extra_devices = *count;
            sim_only_given = true;
        } else if (arg == "--sim-crowd") {
            const auto count = number(arg, value, 0, kMaxExtraDevices);
            if (!count) return std::unexpected(count.error());
            switches.sim_crowd = *count;
            crowd_given = true;
        } else if (arg == "--sim-adapter") {
            switches.sim_adapter = adapter_scene(value);
            // An unknown scene is refused here, so after parsing an empty sim_adapter can only
            // mean that the switch was not given.
            if (!switches.sim_adapter) {
                return std::unexpected(
                    "--sim-adapter takes off, blocked, none, no-service, no-bus or two, not \"" +
                    std::string(value) + "\"");
            }
            scene_switch = arg;
        } else if (arg == "--sim-drop-link") {
            const auto seconds = number(arg, value, 1, kMaxDropLinkSeconds);
            if (!seconds) return std::unexpected(seconds.error());
            // The narrowing loses nothing, as number has already held the value to 3600 or less.
            switches.sim_drop_link_seconds = static_cast<std::uint32_t>(*seconds);
            scene_switch = arg;
        } else if (arg == "--sim-streams") {
            const auto count = number(arg, value, 1, kMaxStreams);
            if (!count) return std::unexpected(count.error());
            switches.sim_streams = *count;
            sim_only_given = true;
        } else if (arg == "--sim-stream-hz") {
            // "max" is stored as 0. A typed 0 is refused by the lower limit of 1, so a zero rate
            // has no other source.
            const auto hz = value == "max" ? std::expected<std::uint64_t, std::string>(0)
                                           : number(arg, value, 1, kMaxNotifyHz);
            if (!hz) return std::unexpected(hz.error());
            switches.sim_stream_hz = static_cast<std::uint32_t>(*hz);
            sim_only_given = true;
        } else if (arg == "--sim-stream-count") {
            // The lower limit of 1 keeps a given count apart from the field's default of 0.
            const auto count = number(arg, value, 1, kMaxStreamCount);
            if (!count) return std::unexpected(count.error());
            switches.sim_stream_count = *count;
            sim_only_given = true;
        } else if (value == "max") {
            // Only --sim-notify-hz can get this far, because the branches above have taken the
            // other names in takes_value. As with the stream rate, 0 stands for "max".
            switches.sim_notify_hz = 0;
            sim_only_given = true;
        } else {
            const auto hz = number(arg, value, 1, kMaxNotifyHz);
            if (!hz) return std::unexpected(hz.error());
            switches.sim_notify_hz = static_cast<std::uint32_t>(*hz);
            sim_only_given = true;
        }
    }
    // The update switches, --automation and --twin set none of the markers tested from here on, so
    // they also work with the real adapter.
    if (crowd_given && !switches.simulated)
        return std::unexpected(std::string("--sim-crowd needs --simulated"));
    if (sim_only_given && !switches.simulated) {
        return std::unexpected(std::string("--sim-extra-devices and --sim-notify-hz need --simulated"));
    }
    // With several scene switches the message names the last one: --sim-adapter off
    // --sim-drop-link 5 complains about --sim-drop-link.
    if (!scene_switch.empty() && !switches.simulated)
        return std::unexpected(std::string(scene_switch) + " needs --simulated");
    return switches;
}

}  // namespace tessaly::dev
