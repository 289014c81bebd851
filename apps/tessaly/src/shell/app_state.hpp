// The one piece of application state the host manages for the commands.
#pragma once

#include <memory>

#include "adapter_preference.hpp"
#include "gattlink/manager.hpp"
#include "gattlink/notification_log.hpp"
#include "gattlink/sim/central.hpp"
#include "preference_store.hpp"
#include "recording_commands.hpp"
#include "servings.hpp"
#include "uuid_name_store.hpp"

namespace tessaly {

struct AppState {
    // The process's single BleManager, shared with the adapter start-up task and every running command.
    std::shared_ptr<gattlink::BleManager> manager;
    // The user's own UUID names (get_uuid_names, set_uuid_name).
    std::shared_ptr<UuidNameStore> uuid_names = make_user_uuid_name_store();
    // The session recording: the forwarder's notifications and the page's own entries.
    std::shared_ptr<Recorder> recorder = make_download_folder_recorder();
    // The adapter the user picked (select_adapter), handed to the manager at start-up.
    std::shared_ptr<AdapterPreference> adapter_preference = make_user_adapter_preference();
    // The page's preferences that outlive the process (get_preferences, set_preference).
    std::shared_ptr<PreferenceStore> preferences = make_user_preference_store();
    // The simulated peripherals opened from device profiles, listed beside the central's own.
    std::shared_ptr<gattlink::sim::SimCentral> twins = std::make_shared<gattlink::sim::SimCentral>();
    // Each device's notifications this session, for its profile.
    std::shared_ptr<gattlink::NotificationLog> notifications = std::make_shared<gattlink::NotificationLog>();
    // The profiles served on the air (serve_device), by the launch's server.
    std::shared_ptr<Servings> servings = std::make_shared<Servings>(nullptr, recorder);
};

}  // namespace tessaly
