#include "bluez_errors.hpp"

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

}  // namespace

std::string timed_out_after(std::chrono::seconds limit) {
    return central::errors::timed_out(std::to_string(limit.count()) + "s");
}

std::string error_text(std::string_view name, std::string_view message, std::chrono::seconds timeout) {
    namespace errors = central::errors;
    if (name == "org.bluez.Error.NotConnected" ||
        (name == "org.bluez.Error.Failed" && message == "Not connected")) {
        return std::string(errors::kNotConnected);
    }
    if (is_any_of(name, {"org.bluez.Error.NotPermitted", "org.bluez.Error.NotAuthorized"})) {
        return std::string(errors::kPermissionDenied);
    }
    if (is_any_of(name, {"org.bluez.Error.DoesNotExist", "org.freedesktop.DBus.Error.UnknownObject"})) {
        return std::string(errors::kDeviceNotFound);
    }
    if (name == "org.bluez.Error.NotSupported") {
        return errors::not_supported(message);
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        (name == "org.freedesktop.DBus.Error.NoReply" && message == kPeerLeft)) {
        return std::string(kServiceUnavailable);
    }
    // sd-bus reports a call on a broken connection by errno.
    if ((name == "org.freedesktop.DBus.Error.NoReply" && message == kConnectionTerminated) ||
        is_any_of(name, {"org.freedesktop.DBus.Error.Disconnected", "System.Error.ENOTCONN",
                         "System.Error.ECONNRESET", "System.Error.EPIPE"})) {
        return std::string(kBusLost);
    }
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        is_any_of(name, {"org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut"})) {
        return timed_out_after(timeout);
    }
    return std::string(message.empty() ? name : message);
}

}  // namespace gattlink::bluez
