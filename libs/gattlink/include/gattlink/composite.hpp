// A central that lists a second central's peripherals beside the first's: the system adapter's devices
// and simulated ones (twins) side by side.
//
// The first adapter of `primary` is wrapped: its scans also start and stop `beside`'s first adapter
// (whose failures are ignored: the primary's answer is the answer), and its listing is the primary's
// followed by `beside`'s. While `primary` has no adapter or cannot list them, its answer stands unless
// `beside` holds peripherals, in which case `beside`'s adapters are listed alone. Calls block as the
// wrapped centrals' do. A peripheral of `beside` whose identifier a peripheral of `primary` is listed
// with (the device a twin was captured from, come into range) is listed under twin_id's name from then
// on, so that an identifier names one device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gattlink/central.hpp"

namespace gattlink {

// The identifier a twin of a device with this identifier gets: the identifier itself while nothing in
// `taken` holds it, else "{id} (twin)", "{id} (twin 2)", ... (a twin beside the device it was captured
// from).
std::string twin_id(const std::string& id, const std::vector<std::string>& taken);

std::shared_ptr<central::Central> make_composite_central(std::shared_ptr<central::Central> primary,
                                                         std::shared_ptr<central::Central> beside);

}  // namespace gattlink
