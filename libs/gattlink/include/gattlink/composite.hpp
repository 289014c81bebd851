// A central that lists a second central's peripherals beside the first's: the system adapter's devices
// and simulated ones (twins) side by side.
//
// The first adapter of `primary` is wrapped: its scans also start and stop `beside`'s first adapter
// (whose failures are ignored: the primary's answer is the answer), and its listing is the primary's
// followed by `beside`'s. While `primary` has no adapter or cannot list them, its answer stands unless
// `beside` holds peripherals, in which case `beside`'s adapters are listed alone. Calls block as the
// wrapped centrals' do.
#pragma once

#include <memory>

#include "gattlink/central.hpp"

namespace gattlink {

std::shared_ptr<central::Central> make_composite_central(std::shared_ptr<central::Central> primary,
                                                         std::shared_ptr<central::Central> beside);

}  // namespace gattlink
