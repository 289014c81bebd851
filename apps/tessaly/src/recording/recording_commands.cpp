/*
 * Answers the page's recording commands by passing them to the recorder in AppState and returning
 * its status as JSON text. Entries sent by the page are checked and converted here before the
 * recorder sees them. The CSV export works from the recording's file and not from memory, so it
 * flushes first and then converts what is on disk. Failures become gattlink errors whose kind
 * separates bad arguments, a recording already running, nothing to export and everything else.
 */
#include "recording_commands.hpp"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "app_state.hpp"
#include "host/downloads.hpp"
#include "host/gtk/run.hpp"
#include "recording_csv.hpp"

namespace tessaly {

namespace {

using Answer = gattlink::Result<std::string>;

gattlink::Error error(gattlink::ErrorKind kind, std::string text) {
    return {kind, std::move(text)};
}

// A value of another type, null included, counts as absent and is not an error; the required
// fields are checked separately in page_entry.
std::optional<std::string> optional_text(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One of the page's entries, or what is wrong with it.
std::expected<RecordingEntry, std::string> page_entry(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::unexpected("expected an object");
    const auto timestamp = entry.find("timestamp");
    if (timestamp == entry.end() || !timestamp->is_number() || !std::isfinite(timestamp->get<double>()))
        return std::unexpected("timestamp must be a number of milliseconds");
    const auto direction = entry.find("direction");
    // The type is tested first because get would throw on a value that is not a string.
    if (direction == entry.end() || !direction->is_string() ||
        !is_log_direction(direction->get<std::string>()))
        return std::unexpected(R"(direction must be "tx", "rx", "info" or "error")");
    const auto message = entry.find("message");
    if (message == entry.end() || !message->is_string()) return std::unexpected("message must be text");
    const auto handle = entry_handle(entry);
    if (!handle) return std::unexpected(handle.error());
    // Milliseconds with a fraction become whole microseconds, rounded and not cut off: 12.3456
    // gives 12345.6 and is stored as 12346. The finite check above matters here, as llround has no
    // defined result for infinity or NaN.
    return RecordingEntry{.timestamp_us = std::llround(timestamp->get<double>() * 1000.0),
                          .direction = direction->get<std::string>(),
                          .device = optional_text(entry, "device"),
                          .uuid = optional_text(entry, "uuid"),
                          .handle = *handle,
                          .value = optional_text(entry, "value"),
                          .message = message->get<std::string>()};
}

}  // namespace

std::shared_ptr<Recorder> make_download_folder_recorder() {
    // The same folder the web view saves the log's CSV export to.
    return std::make_shared<Recorder>(host::gtk::download_folder());
}

Answer start_recording(AppState& state, host::Invocation&) {
    auto started = state.recorder->start(std::chrono::system_clock::now());
    if (!started) {
        // The page can tell a second start from a file that could not be created by the kind
        // alone, without reading the text.
        const auto kind =
            started.error().already_running ? gattlink::ErrorKind::in_progress : gattlink::ErrorKind::other;
        return std::unexpected(error(kind, started.error().text));
    }
    return recording_status_json(*started);
}

Answer stop_recording(AppState& state, host::Invocation&) {
    // Blocks until the writer has finished, so the counts in the answer are final. With nothing
    // running it repeats the last status.
    return recording_status_json(state.recorder->stop());
}

Answer get_recording_status(AppState& state, host::Invocation&) {
    return recording_status_json(state.recorder->status());
}

Answer record_entries(AppState& state, host::Invocation& call) {
    const auto entries = call.args().find("entries");
    if (entries == call.args().end())
        return std::unexpected(error(gattlink::ErrorKind::invalid_argument,
                                     call.invalid_args("entries",
                                                       "command record_entries missing required "
                                                       "key entries")));
    if (!entries->is_array())
        return std::unexpected(error(gattlink::ErrorKind::invalid_argument,
                                     call.invalid_args("entries", "expected an array of log entries")));
    // The whole array is converted before anything is recorded, so one bad entry refuses the call
    // and leaves no part of it in the file.
    std::vector<RecordingEntry> parsed;
    parsed.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
        auto entry = page_entry((*entries)[i]);
        if (!entry) {
            // The index counts from 0, as in the page's own array.
            return std::unexpected(
                error(gattlink::ErrorKind::invalid_argument,
                      call.invalid_args("entries", "entry " + std::to_string(i) + ": " + entry.error())));
        }
        parsed.push_back(std::move(*entry));
    }
    // Asked after the checks, so malformed entries are reported even while nothing is being
    // recorded. The answer is the number of entries handed to the recorder, as text.
    if (!state.recorder->recording()) return std::string("0");
    for (const auto& entry : parsed) state.recorder->record(entry);
    return std::to_string(parsed.size());
}

Answer export_recording_csv(AppState& state, host::Invocation&) {
    // Brings entries accepted so far into the file, so a running recording can be exported without
    // stopping it. Returns at once when none is running.
    state.recorder->flush();
    // The status keeps naming the file after a recording ends, so the last one can still be
    // exported; it is empty only until the first start succeeds.
    const auto recording = state.recorder->status().file;
    if (!recording) return std::unexpected(error(gattlink::ErrorKind::not_found, "No recording to export"));
    auto name = recording->filename();
    // Swaps only the last extension: tessaly-session-2026-03-01T09-15-30Z.jsonl becomes
    // tessaly-session-2026-03-01T09-15-30Z.csv, reserved in the same folder.
    name.replace_extension(".csv");
    const auto csv = host::reserve_download_path(recording->parent_path(), name.string());
    if (!csv) return std::unexpected(error(gattlink::ErrorKind::other, csv.error()));
    const auto written = write_recording_csv(*recording, *csv);
    if (!written) {
        // Removes a partly written CSV; an error in doing so is dropped, so the page gets the
        // reason the export failed.
        std::error_code ignored;
        std::filesystem::remove(*csv, ignored);
        return std::unexpected(error(gattlink::ErrorKind::other, written.error()));
    }
    // A path may hold bytes that are not UTF-8. The replace handler turns them into U+FFFD, where
    // the default one would throw after the export had already succeeded.
    return nlohmann::json{{"file", csv->string()}}.dump(-1, ' ', false,
                                                        nlohmann::json::error_handler_t::replace);
}

}  // namespace tessaly
