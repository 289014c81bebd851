// The one error vocabulary of gattlink: a kind a program can act on beside the exact display text.
#pragma once

#include <string>
#include <string_view>

namespace gattlink {

// What went wrong, so a caller can offer the next step without comparing texts.
enum class ErrorKind {
    not_found,            // no such device, adapter or characteristic
    not_connected,        // the peripheral's link is down
    permission,           // the peripheral or bluetoothd refused the operation
    not_ready,            // no adapter, or the adapter is off or not initialised
    not_supported,        // the characteristic or the stack does not offer the operation
    in_progress,          // the same operation is already running
    authentication,       // pairing or encryption failed
    timeout,              // no answer within the time limit
    service_unavailable,  // bluetoothd or the system bus cannot be reached
    bus_lost,             // the connection to the system bus broke; the next use reconnects
    invalid_argument,     // the caller's input cannot be used (identifier, UUID, hex value)
    other,                // anything else; the text says what
};

// The kind's name as the page sees it ("not_found", "bus_lost", ...).
std::string_view kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::other;
    std::string text;  // the product's words, shown as they are

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace gattlink
