#include "options.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "gattlink/handle.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/uuid.hpp"

namespace tessaly_cli {

namespace {

// Keeps the result within 32 bits, and the period main derives from it at 10 microseconds or more.
constexpr std::uint64_t kMaxNotifyHz = 100000;

// Rounds to the nearest millisecond instead of cutting off: 0.0016 s becomes 2 ms, not 1.
std::chrono::milliseconds milliseconds_of(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

// Empty text passes as well, so the caller checks the length first.
bool hex_digits(std::string_view text) {
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Zero is the result for "max" alone: a typed 0 is refused below, so the two can't be confused
// later.
std::expected<std::uint32_t, std::string> notify_rate(const std::string& text) {
    if (text == "max") return 0;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end has to be compared too:
    // "50x" yields 50 but is refused. For an unsigned value it takes no minus sign, and a number
    // too large for 64 bits sets the error.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxNotifyHz) {
        return std::unexpected("--sim-notify-hz takes a whole number from 1 to " +
                               std::to_string(kMaxNotifyHz) + " or max, not \"" + text + "\"");
    }
    return static_cast<std::uint32_t>(value);
}

// Durations and counts are bounded so that the clock's arithmetic cannot overflow: a week is longer than
// any scan or capture, and a run without --duration or --count has no end at all.
constexpr double kMostSeconds = 7 * 24 * 60 * 60;
constexpr std::uint64_t kMostCount = 1'000'000'000;

// A number of seconds above zero, with its own words instead of the library's range text.
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
        double seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        const bool whole = end == text.data() + text.size();
        // Beyond a double's range: strtod tells the huge from the tiny.
        if (error == std::errc::result_out_of_range && whole) seconds = std::strtod(text.c_str(), nullptr);
        const bool number = whole && (error == std::errc() || error == std::errc::result_out_of_range);
        if (number && seconds > kMostSeconds) {
            return "takes at most " + std::to_string(static_cast<std::uint64_t>(kMostSeconds)) +
                   " seconds (a week), not \"" + text + "\"";
        }
        if (number && seconds > 0) return {};
        return "takes a number of seconds above 0, not \"" + text + "\"";
    },
    "");

const CLI::Validator kCount(
    [](std::string& text) -> std::string {
        std::uint64_t count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        const bool whole = end == text.data() + text.size();
        if (whole &&
            (error == std::errc::result_out_of_range || (error == std::errc() && count > kMostCount)))
            return "takes at most " + std::to_string(kMostCount) + ", not \"" + text + "\"";
        if (error == std::errc() && whole && count > 0) return {};
        return "takes a whole number above 0, not \"" + text + "\"";
    },
    "");

// Adds the newline because main prints the text unchanged with fputs; callers pass it without one.
Finish usage_error(std::string text) {
    return Finish{kUsageStatus, "", std::move(text) + "\n"};
}

// What the positional and value options hold before they are checked.
struct Raw {
    std::string uuid;
    std::string value;
    std::string format;  // empty: decoded as text, hex as JSON
    std::string sim_notify_hz;
    double scan_timeout = 10;
    // Shared by --duration and capture's --listen. Zero means not given, since kSeconds lets no
    // zero through.
    double duration = 0;
    bool text = false;
};

}  // namespace

std::expected<std::string, std::string> command_line_uuid(std::string_view text) {
    std::string_view digits = text;
    // Only the short forms lose their prefix here; the full parse below gets the text as it was
    // typed.
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    if ((digits.size() == 4 || digits.size() == 8) && hex_digits(digits)) {
        // Pads a 16-bit number to the eight digits of the first group: "2A37" gets four zeros, is
        // lowered to "00002a37" and then joined to the fixed rest of the Bluetooth base UUID. An
        // eight-digit number gets no padding.
        std::string full(8 - digits.size(), '0');
        for (const char c : digits)
            full.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return full + "-0000-1000-8000-00805f9b34fb";
    }
    // Other lengths and non-hex text end up here, and to_string brings the accepted forms to one
    // spelling.
    auto parsed = gattlink::Uuid::parse(text);
    if (!parsed) return std::unexpected("Invalid UUID: " + parsed.error());
    return parsed->to_string();
}

std::expected<Target, std::string> command_line_target(std::string_view text) {
    const bool prefixed = text.starts_with("0x") || text.starts_with("0X");
    if (prefixed && text.size() >= 3 && text.size() <= 6 && hex_digits(text.substr(2))) {
        auto handle = gattlink::parse_handle(text);
        if (!handle)
            return std::unexpected("Invalid handle: " + std::string(text) +
                                   " (handles run from 0x0001 to 0xffff)");
        return Target{{}, *handle};
    }
    auto uuid = command_line_uuid(text);
    if (!uuid) return std::unexpected(uuid.error());
    return Target{std::move(*uuid), std::nullopt};
}

std::expected<Options, Finish> read_options(int argc, const char* const* argv) {
    Options options;
    Raw raw;
    CLI::App app{
        "Scans for Bluetooth Low Energy peripherals, reads, writes and subscribes to their "
        "characteristics, saves them as device profiles and serves profiles over the air, for scripts and "
        "test rigs.",
        "tessaly-cli"};
    app.set_version_flag("--version", std::string("tessaly-cli ") + TESSALY_VERSION,
                         "Print the version and exit");
    app.require_subcommand(1, 1);
    app.fallthrough();
    app.add_flag("--json", options.json, "Print JSON Lines: one JSON object per line");
    app.add_flag("--acquire-notify", options.acquire_notify,
                 "BlueZ: take notifications through AcquireNotify's socket where offered (faster; the order "
                 "between characteristics is lost)");
    auto* simulated = app.add_flag("--simulated", options.simulated,
                                   "Use the simulated peripherals of Tessaly's demo instead of Bluetooth");
    app.add_option("--sim-notify-hz", raw.sim_notify_hz,
                   "With --simulated: the heart-rate sensor's notifications per second (1 to 100000, or max)")
        ->type_name("N|max")
        ->needs(simulated);
    app.add_option("--twin", options.twins,
                   "Also list a simulated twin of the device profile in FILE (may be given more than once)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("--scan-timeout", raw.scan_timeout,
                   "How long to scan for a device that is not listed yet (seconds, default 10)")
        ->type_name("S")
        ->check(kSeconds);
    app.footer(
        "Exit status: 0 on success, 1 when Bluetooth reports an error or a profile cannot be saved, 2 for a "
        "usage error (also a --twin file that is not a device profile, and a UUID that several "
        "characteristics of the "
        "device hold).\n"
        "Global options may also follow the subcommand. See tessaly-cli(1).");

    const std::string format_help =
        "decoded (the default as text: what the value means where its layout or its Presentation Format is "
        "known, else hex), hex (the default with --json), text (UTF-8), or little-endian u8, i8, u16, i16, "
        "u32, i32, u64, i64, float or double";
    auto add_format = [&](CLI::App* command) {
        command->add_option("--format", raw.format, format_help)
            ->type_name("FORMAT")
            ->check(CLI::IsMember(format_names()).description(""));
    };
    auto add_device = [&](CLI::App* command) {
        command->add_option("ID", options.id, "The device's identifier (its address)")->required();
    };
    auto add_uuid = [&](CLI::App* command) {
        command
            ->add_option(
                "UUID", raw.uuid,
                "The characteristic's UUID (full, or a 16-bit number like 2a37), or its handle (0x000b)")
            ->required();
    };

    auto* adapters = app.add_subcommand("adapters", "List the Bluetooth adapters");
    auto* scan = app.add_subcommand("scan", "Scan and list each device as it is found");
    scan->add_option("--duration", raw.duration, "How long to scan (seconds, default 5)")
        ->type_name("S")
        ->check(kSeconds);
    auto* info = app.add_subcommand("info", "Print what a device advertises (no connection is made)");
    add_device(info);
    auto* gatt = app.add_subcommand("gatt", "Print a device's services, characteristics and descriptors");
    add_device(gatt);
    auto* read = app.add_subcommand("read", "Read a characteristic's value");
    add_device(read);
    add_uuid(read);
    add_format(read);
    auto* write = app.add_subcommand("write", "Write a value to a characteristic");
    add_device(write);
    add_uuid(write);
    write->add_option("VALUE", raw.value, "The value in hex (or text with --text)")->required();
    write->add_flag("--text", raw.text, "VALUE is text, written as its UTF-8 bytes");
    write->add_flag("--without-response", options.without_response,
                    "Write without response (by default with response when the characteristic allows it)");
    auto* notify = app.add_subcommand("notify", "Subscribe and print each notification");
    add_device(notify);
    add_uuid(notify);
    add_format(notify);
    notify->add_option("--count", options.count, "Stop after N notifications")->type_name("N")->check(kCount);
    notify->add_option("--duration", raw.duration, "Stop after S seconds")->type_name("S")->check(kSeconds);
    auto* capture = app.add_subcommand(
        "capture", "Save a device's advertisement and GATT tree with its values as a device profile");
    add_device(capture);
    capture->add_option("-o,--output", options.output, "The profile file to create (never overwritten)")
        ->type_name("FILE")
        ->required();
    capture
        ->add_option("--listen", raw.duration,
                     "First subscribe to every characteristic that notifies or indicates and record its "
                     "notifications for S seconds")
        ->type_name("S")
        ->check(kSeconds);
    auto* serve = app.add_subcommand(
        "serve", "Serve a device profile over the air as a peripheral and print what the centrals do");
    serve->add_option("PROFILE", options.profile, "The device profile file to serve")->required();
    serve->add_option("--adapter", options.adapter, "The adapter to serve from: its address or name (hci1)")
        ->type_name("ADDRESS");
    serve
        ->add_option("--duration", raw.duration, "Stop serving after S seconds (by default when interrupted)")
        ->type_name("S")
        ->check(kSeconds);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = app.exit(error, out, err);
        return std::unexpected(Finish{status == 0 ? 0 : kUsageStatus, out.str(), err.str()});
    }

    const std::pair<CLI::App*, Subcommand> subcommands[] = {
        {adapters, Subcommand::adapters}, {scan, Subcommand::scan},       {info, Subcommand::info},
        {gatt, Subcommand::gatt},         {read, Subcommand::read},       {write, Subcommand::write},
        {notify, Subcommand::notify},     {capture, Subcommand::capture}, {serve, Subcommand::serve},
    };
    for (const auto& [command, kind] : subcommands) {
        if (command->parsed()) options.subcommand = kind;
    }
    if (!raw.sim_notify_hz.empty()) {
        auto rate = notify_rate(raw.sim_notify_hz);
        if (!rate) return std::unexpected(usage_error(rate.error()));
        options.sim_notify_hz = *rate;
    }
    options.scan_timeout = milliseconds_of(raw.scan_timeout);
    if (options.subcommand == Subcommand::scan)
        options.duration = milliseconds_of(raw.duration > 0 ? raw.duration : 5);
    if ((options.subcommand == Subcommand::notify || options.subcommand == Subcommand::capture ||
         options.subcommand == Subcommand::serve) &&
        raw.duration > 0)
        options.duration = milliseconds_of(raw.duration);
    options.format = raw.format.empty() ? (options.json ? Format::hex : Format::decoded)
                                        : format_named(raw.format).value_or(Format::hex);
    const bool names_characteristic = options.subcommand == Subcommand::read ||
                                      options.subcommand == Subcommand::write ||
                                      options.subcommand == Subcommand::notify;
    if (names_characteristic) {
        auto target = command_line_target(raw.uuid);
        if (!target) return std::unexpected(usage_error(target.error()));
        options.target = std::move(*target);
    }
    if (options.subcommand == Subcommand::write) {
        if (raw.text) {
            options.value.assign(raw.value.begin(), raw.value.end());
        } else {
            auto bytes = gattlink::hex_to_bytes(raw.value);
            if (!bytes) return std::unexpected(usage_error(bytes.error()));
            options.value = std::move(*bytes);
        }
    }
    return options;
}

}  // namespace tessaly_cli
