// How a batch of event emissions crosses into a page: the arguments of the delivery function
// (host/bridge_script.hpp) as the web view's call takes them.
#pragma once

#include <glib.h>

#include <string>

namespace host::gtk {

// A floating GVariant: {kDeliveryArgument: the batch's text}, which it takes over.
GVariant* delivery_arguments(std::string emissions);

}  // namespace host::gtk
