// The session recording's commands:
//   start_recording {}          → status; rejects "A recording is already running" or a file error
//   stop_recording {}           → the final status (the last one when none is running)
//   get_recording_status {}     → status
//   record_entries {entries}    → how many were recorded (0 while not recording); each entry is
//                                 {timestamp: ms since the epoch, direction, message, device?, uuid?, value?}
//   export_recording_csv {}     → {"file": path} of the recording written as the log's CSV export,
//                                 beside it; rejects "No recording to export"
// where status is {"recording", "entries", "bytes", "file": path|null, "error": text|null}.
// Notifications reach the recorder from the event forwarder; the page sends its own entries.
#pragma once

#include <memory>

#include "gattlink/manager.hpp"
#include "host/invocation.hpp"
#include "recorder.hpp"

namespace tessaly {

struct AppState;

// A recorder that writes into the user's download folder (the working folder when there is none).
std::shared_ptr<Recorder> make_download_folder_recorder();

gattlink::Result<std::string> start_recording(AppState& state, host::Invocation& call);
gattlink::Result<std::string> stop_recording(AppState& state, host::Invocation& call);
gattlink::Result<std::string> get_recording_status(AppState& state, host::Invocation& call);
gattlink::Result<std::string> record_entries(AppState& state, host::Invocation& call);
gattlink::Result<std::string> export_recording_csv(AppState& state, host::Invocation& call);

}  // namespace tessaly
