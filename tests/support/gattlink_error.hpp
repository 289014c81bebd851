// How GoogleTest shows a gattlink::Error: "kind: text".
#pragma once

#include <ostream>

#include "gattlink/error.hpp"

namespace gattlink {

inline void PrintTo(const Error& error, std::ostream* out) {
    *out << kind_name(error.kind) << ": " << error.text;
}

}  // namespace gattlink
