// The session recorder: every log entry of a session, uncapped, appended to a JSON Lines file in the
// download folder (see recording_entry.hpp for a line).
//
// Any thread may record; recording copies the entry's line into a buffer that a writer thread of the
// recorder's own appends to the file, in the order the entries were recorded. While the file falls
// far behind, recording waits for it instead of dropping entries. A write that fails stops the
// recording: the file is cut back to its last whole line and closed, and the failure's reason is kept
// for the status.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "recording_entry.hpp"
#include "recording_file.hpp"

namespace tessaly {

struct RecordingStatus {
    bool recording = false;
    std::uint64_t entries = 0;                  // whole lines in the file
    std::uint64_t bytes = 0;                    // the file's size
    std::optional<std::filesystem::path> file;  // the running or the last recording
    std::optional<std::string> error;           // why the last recording stopped by itself

    friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};

// Why a recording did not start: one is running already ("A recording is already running"), or its
// file cannot be created (the reason).
struct StartFailure {
    bool already_running = false;
    std::string text;
};

// {"recording","entries","bytes","file","error"}; "file" and "error" may be null.
std::string recording_status_json(const RecordingStatus& status);

// "tessaly-session-2026-03-01T09-15-30Z.jsonl": the recording's name for a start at `now`, in UTC.
std::string recording_file_name(std::chrono::system_clock::time_point now);

class Recorder {
  public:
    explicit Recorder(std::filesystem::path folder, RecordingFileOpener open = open_recording_file);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a recording into a new file of the folder.
    std::expected<RecordingStatus, StartFailure> start(std::chrono::system_clock::time_point now);
    // Writes what was recorded, closes the file and answers the final status. Stopping a recorder
    // that is not recording answers the last status.
    RecordingStatus stop();
    RecordingStatus status() const;
    // Waits until every entry recorded before the call is in the file, or the recording has ended.
    void flush();

    // Cheap enough to ask for every notification.
    bool recording() const { return recording_.load(std::memory_order_relaxed); }
    // Either is ignored while not recording.
    void record(const RecordingEntry& entry);
    void record_notification(std::int64_t timestamp_us, std::string_view device, std::string_view uuid,
                             std::uint16_t handle, std::string_view value);

  private:
    void accept(std::string_view lines, std::uint64_t count);
    void write_loop();
    // Keeps the whole lines of a failed write, closes the file, ends the recording with `reason`. Holds
    // mutex_.
    void fail(std::string_view batch, std::size_t written, std::string reason);

    const std::filesystem::path folder_;
    const RecordingFileOpener open_;
    std::mutex control_;  // start and stop, one at a time
    std::thread writer_;
    std::unique_ptr<RecordingFile> file_;

    std::atomic<bool> recording_{false};
    mutable std::mutex mutex_;
    std::condition_variable work_;     // the writer has something to do
    std::condition_variable room_;     // the buffer has room again
    std::condition_variable written_;  // a batch reached the file, or the recording ended
    bool accepting_ = false;
    bool stopping_ = false;
    bool flush_asked_ = false;
    std::string pending_;
    std::uint64_t pending_entries_ = 0;
    std::uint64_t accepted_ = 0;
    std::uint64_t settled_ = 0;  // entries written or given up
    RecordingStatus status_;
};

}  // namespace tessaly
