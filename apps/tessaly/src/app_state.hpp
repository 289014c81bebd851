// The one piece of application state the host manages for the commands.
#pragma once

#include <memory>

#include "gattlink/manager.hpp"

namespace tessaly {

struct AppState {
    // The process's single BleManager, shared with the adapter start-up task and every running command.
    std::shared_ptr<gattlink::BleManager> manager;
};

}  // namespace tessaly
