#include "bluez_errors.hpp"

#include <array>
#include <utility>

#include "gattlink/central.hpp"

namespace gattlink::bluez {
namespace {

bool is_any_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// dbus-daemon answers a pending call with NoReply and this text when bluetoothd leaves the bus.
constexpr std::string_view kPeerLeft = "Message recipient disconnected from message bus without replying";
// sd-bus answers the calls still pending on a connection that broke with NoReply and this text.
constexpr std::string_view kConnectionTerminated = "Connection terminated";

// Errors whose text is bluetoothd's own message, by the kind their name means (org.bluez.Error.*
// as BlueZ's doc/*-api.txt lists them).
constexpr std::array<std::pair<std::string_view, ErrorKind>, 12> kKindsByName{{
    {"org.bluez.Error.NotReady", ErrorKind::not_ready},
    // Setting Powered: "Blocked through rfkill", and a change still pending.
    {"org.bluez.Error.Blocked", ErrorKind::not_ready},
    {"org.bluez.Error.Busy", ErrorKind::in_progress},
    {"org.bluez.Error.InProgress", ErrorKind::in_progress},
    {"org.bluez.Error.AuthenticationFailed", ErrorKind::authentication},
    {"org.bluez.Error.AuthenticationCanceled", ErrorKind::authentication},
    {"org.bluez.Error.AuthenticationRejected", ErrorKind::authentication},
    {"org.bluez.Error.AuthenticationTimeout", ErrorKind::authentication},
    {"org.bluez.Error.InvalidArguments", ErrorKind::invalid_argument},
    {"org.bluez.Error.InvalidValueLength", ErrorKind::invalid_argument},
    {"org.bluez.Error.InvalidOffset", ErrorKind::invalid_argument},
    {"org.freedesktop.DBus.Error.InvalidArgs", ErrorKind::invalid_argument},
}};

ErrorKind kind_of(std::string_view name) {
    for (const auto& [candidate, kind] : kKindsByName) {
        if (name == candidate) {
            return kind;
        }
    }
    return ErrorKind::other;
}

}  // namespace

Error naming_operation(Error error, std::string_view operation) {
    if (error.kind == ErrorKind::not_supported &&
        error.text == central::errors::not_supported("Operation is not supported")) {
        error.text = central::errors::not_supported(operation);
    }
    return error;
}

Error timed_out_after(std::chrono::seconds limit) {
    return {ErrorKind::timeout, central::errors::timed_out(std::to_string(limit.count()) + "s")};
}

Error service_unavailable() {
    return {ErrorKind::service_unavailable, std::string(kServiceUnavailable)};
}

Error bus_lost() {
    return {ErrorKind::bus_lost, std::string(kBusLost)};
}

Error bluez_error(std::string_view name, std::string_view message, std::chrono::seconds timeout) {
    namespace errors = central::errors;
    if (name == "org.bluez.Error.NotConnected" ||
        (name == "org.bluez.Error.Failed" && message == "Not connected")) {
        return {ErrorKind::not_connected, std::string(errors::kNotConnected)};
    }
    // bluetoothd words an attribute's insufficient authentication or encryption so; pairing is the way on.
    if (name == "org.bluez.Error.NotPermitted" && message == "Not paired") {
        return {ErrorKind::authentication, std::string(errors::kPermissionDenied)};
    }
    if (is_any_of(name, {"org.bluez.Error.NotPermitted", "org.bluez.Error.NotAuthorized"})) {
        return {ErrorKind::permission, std::string(errors::kPermissionDenied)};
    }
    if (is_any_of(name, {"org.bluez.Error.DoesNotExist", "org.freedesktop.DBus.Error.UnknownObject"})) {
        return {ErrorKind::not_found, std::string(errors::kDeviceNotFound)};
    }
    if (name == "org.bluez.Error.NotSupported") {
        return {ErrorKind::not_supported, errors::not_supported(message)};
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        (name == "org.freedesktop.DBus.Error.NoReply" && message == kPeerLeft)) {
        return service_unavailable();
    }
    // sd-bus reports a call on a broken connection by errno.
    if ((name == "org.freedesktop.DBus.Error.NoReply" && message == kConnectionTerminated) ||
        is_any_of(name, {"org.freedesktop.DBus.Error.Disconnected", "System.Error.ENOTCONN",
                         "System.Error.ECONNRESET", "System.Error.EPIPE"})) {
        return bus_lost();
    }
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        is_any_of(name, {"org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut"})) {
        return timed_out_after(timeout);
    }
    return {kind_of(name), std::string(message.empty() ? name : message)};
}

}  // namespace gattlink::bluez
