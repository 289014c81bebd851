/*
 * Maps error kinds to fixed snake_case names through one switch. The results view string literals,
 * so they stay valid for the whole program.
 */
#include "gattlink/error.hpp"

namespace gattlink {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::not_found:
            return "not_found";
        case ErrorKind::not_connected:
            return "not_connected";
        case ErrorKind::permission:
            return "permission";
        case ErrorKind::not_ready:
            return "not_ready";
        case ErrorKind::not_supported:
            return "not_supported";
        case ErrorKind::in_progress:
            return "in_progress";
        case ErrorKind::authentication:
            return "authentication";
        case ErrorKind::timeout:
            return "timeout";
        case ErrorKind::service_unavailable:
            return "service_unavailable";
        case ErrorKind::bus_lost:
            return "bus_lost";
        case ErrorKind::invalid_argument:
            return "invalid_argument";
        // With no default label, compilers that check switches can report a newly added kind; a
        // value outside the enumerators also comes out as "other".
        case ErrorKind::other:
            break;
    }
    return "other";
}

}  // namespace gattlink
