#include "run.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "gattlink/handle.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/notification_log.hpp"
#include "gattlink/peripheral_server.hpp"
#include "profile_files.hpp"
#include "records.hpp"
#include "session.hpp"

namespace tessaly_cli {

namespace {

using gattlink::Error;
using gattlink::Result;

// Why a run failed: the text for standard error and the exit status (Bluetooth's errors: 1).
struct Failure {
    Failure(Error error) : text(std::move(error.text)) {}
    Failure(int exit_status, std::string reason) : status(exit_status), text(std::move(reason)) {}
    int status = kFailureStatus;
    std::string text;
};

using Outcome = std::expected<void, Failure>;

// The line formatters report errors as plain strings; this wraps such a string so that handlers
// return one error type and run() can print it like any other.
Result<void> failed(std::string text) {
    return std::unexpected(Error{gattlink::ErrorKind::other, std::move(text)});
}

// The open device's characteristic the command line names. A UUID that several instances share names
// none of them: a script must never get the wrong one, so it is refused, with their handles, as a
// usage error.
std::expected<gattlink::central::Characteristic, Failure> target_characteristic(const Options& options,
                                                                                Session& session) {
    auto& manager = session.manager();
    if (options.target.handle) {
        auto found = manager.find_attribute(session.device_id(), *options.target.handle);
        if (!found) return std::unexpected(found.error());
        return std::move(*found);
    }
    std::vector<std::uint16_t> handles;
    for (const auto& service : session.tree()) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.uuid == options.target.uuid) handles.push_back(characteristic.value_handle);
        }
    }
    if (handles.size() > 1) {
        std::string listed;
        for (const auto handle : handles)
            listed += (listed.empty() ? "" : ", ") + gattlink::handle_text(handle);
        return std::unexpected(Failure{
            kUsageStatus, options.target.uuid + " names " + std::to_string(handles.size()) +
                              " characteristics (handles " + listed + "); give the handle of one instead"});
    }
    auto found = manager.find_characteristic(session.device_id(), options.target.uuid);
    if (!found) return std::unexpected(found.error());
    return std::move(*found);
}

// What the characteristic's values mean: for the decoded format, with the Presentation Formats its
// descriptors declare, in order. Of several (an aggregate), one that cannot be read or understood
// leaves the first that can, as the inspector does; none leaves the assigned layout to decode.
ValueMeaning meaning_of(const Options& options, Session& session,
                        const gattlink::central::Characteristic& target) {
    ValueMeaning meaning{.uuid = target.uuid, .presentations = {}};
    if (options.format != Format::decoded) return meaning;
    const auto kPresentationFormat = gattlink::Uuid::from_u16(0x2904);
    std::size_t declared = 0;
    for (const auto& descriptor : target.descriptors) {
        if (descriptor.uuid != kPresentationFormat || descriptor.handle == 0) continue;
        ++declared;
        const auto hex = session.manager().read_descriptor_at(session.device_id(), descriptor.handle);
        if (!hex) continue;
        const auto bytes = gattlink::hex_to_bytes(*hex);
        if (!bytes) continue;
        if (const auto format = gattlink::parse_presentation_format(*bytes))
            meaning.presentations.push_back(*format);
    }
    if (meaning.presentations.size() != declared && meaning.presentations.size() > 1)
        meaning.presentations.resize(1);
    return meaning;
}

Result<void> list_adapters(Session& session, LineOutput& out, bool json) {
    auto adapters = session.adapters();
    if (!adapters) return std::unexpected(adapters.error());
    for (const auto& adapter : *adapters) out.line(adapter_line(adapter, json));
    return {};
}

// The duration is dereferenced unchecked, so options for this subcommand must carry one.
Result<void> scan(const Options& options, Session& session, LineOutput& out) {
    return session.scan(*options.duration, [&](const gattlink::BleDevice& device) {
        out.line(device_line(device, options.json));
        // Devices come a few at a time: a reader sees each as it is found.
        out.flush();
        // Answering false makes Session::scan return at once, so a closed output ends the scan
        // before its duration is over.
        return !out.closed();
    });
}

Result<void> print_details(const Options& options, Session& session, LineOutput& out) {
    if (auto found = session.find(options.id, options.scan_timeout); !found)
        return std::unexpected(found.error());
    auto details = session.manager().get_device_details(session.device_id());
    // A device the stack already listed has not been heard by this run, and bluetoothd dropped its
    // RSSI and TX power when the discovery that heard it stopped: it is listened for once more.
    if (details && !details->first_seen) {
        if (auto heard = session.listen_for(session.device_id(), options.scan_timeout); !heard)
            return std::unexpected(heard.error());
        details = session.manager().get_device_details(session.device_id());
    }
    if (!details) return std::unexpected(details.error());
    for (const auto& line : details_lines(*details, options.json)) out.line(line);
    return {};
}

Result<void> print_tree(const Options& options, Session& session, LineOutput& out) {
    auto services = session.open(options.id, options.scan_timeout);
    if (!services) return std::unexpected(services.error());
    for (const auto& service : *services) {
        for (const auto& line : service_lines(service, options.json)) out.line(line);
    }
    return {};
}

Outcome read_value(const Options& options, Session& session, LineOutput& out) {
    if (auto opened = session.open(options.id, options.scan_timeout); !opened)
        return std::unexpected(opened.error());
    const auto target = target_characteristic(options, session);
    if (!target) return std::unexpected(target.error());
    auto hex = session.manager().read_attribute(session.device_id(), target->value_handle);
    if (!hex) return std::unexpected(hex.error());
    const auto bytes = gattlink::hex_to_bytes(*hex).value_or(std::vector<std::uint8_t>{});
    auto line = value_line(session.device_id(), meaning_of(options, session, *target), target->value_handle,
                           bytes, options.format, options.json);
    if (!line) return failed(line.error());
    out.line(*line);
    return {};
}

// With response unless asked otherwise or the characteristic only takes writes without one.
gattlink::central::WriteType write_type(const Options& options,
                                        const gattlink::central::Characteristic& target) {
    namespace property = gattlink::central::property;
    const bool only_without =
        (target.properties & property::kWriteWithoutResponse) && !(target.properties & property::kWrite);
    // An explicit request wins; otherwise the properties decide. A characteristic with both write
    // bits, or with neither, is written with response, and one with only the without-response bit
    // is written without.
    return options.without_response || only_without ? gattlink::central::WriteType::WithoutResponse
                                                    : gattlink::central::WriteType::WithResponse;
}

Outcome write_value(const Options& options, Session& session, LineOutput& out) {
    if (auto opened = session.open(options.id, options.scan_timeout); !opened)
        return std::unexpected(opened.error());
    const auto target = target_characteristic(options, session);
    if (!target) return std::unexpected(target.error());
    const auto type = write_type(options, *target);
    auto written = session.manager().write_attribute(session.device_id(), target->value_handle,
                                                     gattlink::bytes_to_hex(options.value), type);
    if (!written) return std::unexpected(written.error());
    if (options.json) {
        out.line(written_line(session.device_id(), target->uuid.to_string(), target->value_handle,
                              options.value, type));
    }
    return {};
}

// Asks `ending` to stop once `duration` has passed (or when destroyed).
class Deadline {
  public:
    // Copies of a stop_source share one stop state, so a request made on the copy held by the
    // thread reaches the caller's source. With no duration no thread starts, and this object never
    // requests a stop.
    Deadline(std::stop_source ending, std::optional<std::chrono::milliseconds> duration) {
        if (!duration) return;
        // The end time is computed here, in the constructing thread, so a slow thread start does
        // not lengthen the wait.
        thread_ = std::jthread(
            [ending, until = std::chrono::steady_clock::now() + *duration](std::stop_token own) mutable {
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                // The predicate is constantly false, so a spurious wake goes back to waiting. Only
                // the end time or a stop request on the thread's own token gets past this line.
                wake.wait_until(lock, own, until, [] { return false; });
                ending.request_stop();
            });
    }

  private:
    // The jthread destructor requests a stop and then joins, so leaving the scope early, for
    // example once enough notifications were printed, does not sit out the remaining time.
    std::jthread thread_;
};

Outcome print_notifications(const Options& options, Session& session, LineOutput& out,
                            std::stop_token interrupted) {
    if (auto opened = session.open(options.id, options.scan_timeout); !opened)
        return std::unexpected(opened.error());
    const auto target = target_characteristic(options, session);
    if (!target) return std::unexpected(target.error());
    if (auto subscribed = session.subscribe(target->value_handle); !subscribed)
        return std::unexpected(subscribed.error());
    std::stop_source ending;
    std::stop_callback on_interrupt(interrupted, [&ending] { ending.request_stop(); });
    Deadline deadline(ending, options.duration);
    const NotificationLines lines(session.device_id(), meaning_of(options, session, *target),
                                  target->value_handle, options.format, options.json);
    auto& events = session.events();
    for (std::uint64_t printed = 0; !options.count || printed < *options.count;) {
        auto event = events.try_recv();
        if (!event && event.error() == runtime::ChannelError::Empty) {
            // Nothing is waiting: what was printed goes out now, not when the block fills.
            out.flush();
            event = events.recv(ending.get_token());
        }
        if (!event || out.closed() || !out.error().empty()) break;
        const auto* notification = std::get_if<gattlink::events::AttributeNotify>(&*event);
        if (!notification || notification->handle != target->value_handle) continue;
        auto& buffer = out.begin_line();
        const auto mark = buffer.size();
        if (auto appended = lines.append(buffer, std::chrono::system_clock::now(), notification->value);
            !appended) {
            buffer.resize(mark);
            return failed(appended.error());
        }
        out.end_line();
        ++printed;
    }
    return {};
}

// Subscribes to every characteristic of the open device that notifies or indicates, and records what
// arrives until `duration` has passed or the run is interrupted.
Result<std::vector<gattlink::ProfileNotification>> listen(
    const std::vector<gattlink::BleAttributeService>& services, Session& session,
    std::chrono::milliseconds duration, std::stop_token interrupted) {
    for (const auto& service : services) {
        for (const auto& characteristic : service.characteristics) {
            if (!characteristic.properties.notify && !characteristic.properties.indicate) continue;
            if (auto subscribed = session.subscribe(characteristic.value_handle); !subscribed)
                return std::unexpected(subscribed.error());
        }
    }
    std::stop_source ending;
    std::stop_callback on_interrupt(interrupted, [&ending] { ending.request_stop(); });
    Deadline deadline(ending, duration);
    gattlink::NotificationLog log;
    while (auto event = session.events().recv(ending.get_token())) {
        const auto* notification = std::get_if<gattlink::events::AttributeNotify>(&*event);
        if (!notification || notification->device_id != session.device_id()) continue;
        auto uuid = gattlink::Uuid::parse(notification->char_uuid);
        auto value = gattlink::hex_to_bytes(notification->value);
        if (uuid && value) log.record(session.device_id(), *uuid, notification->handle, std::move(*value));
    }
    return log.for_device(session.device_id());
}

// With --listen the device's notifications are recorded first; an interruption ends the listening
// early and the profile is still saved.
Result<void> capture_profile(const Options& options, Session& session, std::stop_token interrupted) {
    // The output file comes first, so a path that cannot be created fails before the device is
    // searched for or connected.
    auto file = ProfileFile::create(options.output);
    if (!file) return std::unexpected(file.error());
    auto services = session.open(options.id, options.scan_timeout);
    if (!services) return std::unexpected(services.error());
    std::vector<gattlink::ProfileNotification> notifications;
    // Without a duration nothing is subscribed and the profile is captured with an empty
    // notification list.
    if (options.duration) {
        auto heard = listen(*services, session, *options.duration, interrupted);
        if (!heard) return std::unexpected(heard.error());
        notifications = std::move(*heard);
    }
    auto profile = session.manager().capture_device_profile(session.device_id(), std::move(notifications));
    if (!profile) return std::unexpected(profile.error());
    return file->write(*profile);
}

// Serves until --duration has passed or the run is interrupted, printing what the centrals do; then
// unregisters everything, and prints what came before it did.
Outcome serve_profile(const Options& options, gattlink::server::PeripheralServer& server, LineOutput& out,
                      std::stop_token interrupted) {
    auto profile = gattlink::load_device_profile(options.profile);
    if (!profile) return std::unexpected(Failure{kUsageStatus, profile.error()});
    gattlink::server::ServeOptions serve_options;
    serve_options.adapter = options.adapter;
    auto serving = server.serve(*profile, serve_options);
    if (!serving) return std::unexpected(serving.error());
    auto& served = **serving;
    if (options.json) {
        out.line(gattlink::server::report_json(served.report()));
    } else {
        for (const auto& line : gattlink::server::report_lines(served.report())) out.line(line);
    }
    out.flush();
    auto print = [&](const gattlink::server::Activity& activity) {
        out.line(options.json ? gattlink::server::activity_json(activity)
                              : gattlink::server::activity_text(activity));
        out.flush();
    };
    {
        std::stop_source ending;
        std::stop_callback on_interrupt(interrupted, [&ending] { ending.request_stop(); });
        Deadline deadline(ending, options.duration);
        while (auto activity = served.next_activity(ending.get_token())) print(*activity);
    }
    auto stopped = served.stop();
    while (auto activity = served.next_activity({})) print(*activity);
    out.line(options.json ? R"({"type":"stopped"})" : "Stopped serving");
    if (!stopped) return std::unexpected(stopped.error());
    return {};
}

Outcome dispatch(const Options& options, Session& session, LineOutput& out, std::stop_token interrupted) {
    switch (options.subcommand) {
        case Subcommand::adapters:
            return list_adapters(session, out, options.json);
        case Subcommand::scan:
            return scan(options, session, out);
        case Subcommand::info:
            return print_details(options, session, out);
        case Subcommand::gatt:
            return print_tree(options, session, out);
        case Subcommand::read:
            return read_value(options, session, out);
        case Subcommand::write:
            return write_value(options, session, out);
        case Subcommand::notify:
            return print_notifications(options, session, out, interrupted);
        case Subcommand::capture:
            return capture_profile(options, session, interrupted);
        case Subcommand::serve:
            break;
    }
    return {};
}

// bluetoothd serves the GAP service (0x1800) of every device itself and hides it from its clients,
// so its characteristics are never found; what they hold is in the device's details.
std::optional<std::string> hint_for(const Options& options, const Failure& failure) {
    static constexpr std::uint16_t kGapCharacteristics[] = {0x2A00, 0x2A01, 0x2A02, 0x2A03, 0x2A04, 0x2AA6};
    if (!failure.text.starts_with("Characteristic not found: ")) return std::nullopt;
    auto uuid = gattlink::Uuid::parse(options.target.uuid);
    for (auto number : kGapCharacteristics) {
        if (uuid && *uuid == gattlink::Uuid::from_u16(number))
            return "bluetoothd keeps the GAP service (0x1800) to itself; the name and appearance are in "
                   "`tessaly-cli info " +
                   options.id + "`";
    }
    return std::nullopt;
}

}  // namespace

int run(const Options& options, std::shared_ptr<gattlink::central::Central> central,
        std::shared_ptr<gattlink::server::PeripheralServer> server, LineOutput& out,
        std::stop_token interrupted) {
    Outcome result;
    if (options.subcommand == Subcommand::serve) {
        result = serve_profile(options, *server, out, interrupted);
    } else {
        Session session(std::move(central), interrupted);
        result = dispatch(options, session, out, interrupted);
        // The lines go out before the session ends its subscription, link and scan.
        out.flush();
    }
    out.flush();
    if (!result) {
        if (interrupted.stop_requested()) return kInterruptedStatus;
        std::fprintf(stderr, "%s\n", result.error().text.c_str());
        if (auto hint = hint_for(options, result.error())) std::fprintf(stderr, "%s\n", hint->c_str());
        return result.error().status;
    }
    if (!out.error().empty()) {
        std::fprintf(stderr, "Failed to write the output: %s\n", out.error().c_str());
        return kFailureStatus;
    }
    return 0;
}

}  // namespace tessaly_cli
