/*
 * Turns entries from any thread into lines of one file through a shared text buffer. Recording
 * threads format a line on their own, then append it under mutex_; the writer thread swaps the
 * whole buffer out and writes it with the lock released. Three conditions link them: work_ wakes
 * the writer, room_ wakes recorders held back by a full buffer, and written_ wakes flush. A
 * recording ends through stop, which drains the buffer first, or through a failed write, which
 * drops what is left. Where both locks are needed, control_ is taken before mutex_.
 */
#include "recorder.hpp"

#include <ctime>
#include <utility>

#include "gattlink/central.hpp"
#include "gattlink/json.hpp"
#include "host/downloads.hpp"

namespace tessaly {

namespace {

// A batch this big is written at once; a smaller one waits for the next tick.
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr auto kWriteTick = std::chrono::milliseconds(100);
// Beyond this much unwritten text, recording waits for the writer: memory stays bounded and nothing
// is dropped.
constexpr std::size_t kMostPendingBytes = 16 * 1024 * 1024;

std::uint64_t line_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text) count += c == '\n';
    return count;
}

}  // namespace

// A path is whatever bytes the file system holds (and an error may name one); the page is sent them as
// valid UTF-8.
std::string recording_status_json(const RecordingStatus& status) {
    std::optional<std::string> file;
    std::optional<std::string> error;
    if (status.file) file = gattlink::central::valid_utf8(status.file->string());
    if (status.error) error = gattlink::central::valid_utf8(*status.error);
    std::string out;
    gattlink::json::Object object(out);
    object.key("recording").value(status.recording).key("entries").value(status.entries);
    object.key("bytes").value(status.bytes).key("file").value(file).key("error").value(error);
    object.end();
    return out;
}

std::string recording_file_name(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return std::string("tessaly-session-") + text + ".jsonl";
}

Recorder::Recorder(std::filesystem::path folder, RecordingFileOpener open)
    : folder_(std::move(folder)), open_(std::move(open)) {}

// The writer uses this object's members, and destroying a thread that is still joinable would
// terminate the program.
Recorder::~Recorder() {
    stop();
}

std::expected<RecordingStatus, StartFailure> Recorder::start(std::chrono::system_clock::time_point now) {
    std::lock_guard control(control_);
    // A joinable thread alone does not prove a running recording: after a failed write the thread
    // has finished but is not yet joined, and accepting_ tells the two apart.
    if (writer_.joinable()) {
        std::lock_guard lock(mutex_);
        if (accepting_) return std::unexpected(StartFailure{true, "A recording is already running"});
    }
    if (writer_.joinable()) writer_.join();  // a recording that ended by itself
    auto path = host::reserve_download_path(folder_, recording_file_name(now));
    if (!path) return std::unexpected(StartFailure{false, path.error()});
    auto file = open_(*path);
    if (!file) return std::unexpected(StartFailure{false, file.error()});
    // No writer exists at this point, so file_ can be set without mutex_.
    file_ = std::move(*file);
    std::lock_guard lock(mutex_);
    accepting_ = true;
    stopping_ = false;
    flush_asked_ = false;
    pending_.clear();
    pending_entries_ = accepted_ = settled_ = 0;
    status_ = RecordingStatus{true, 0, 0, *path, std::nullopt};
    recording_.store(true, std::memory_order_relaxed);
    // Started while mutex_ is held: the writer's first lock waits until start returns, so it sees
    // the state above complete.
    writer_ = std::thread([this] { write_loop(); });
    return status_;
}

RecordingStatus Recorder::stop() {
    std::lock_guard control(control_);
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // accepting_ turns new entries away at once, while stopping_ lets the writer finish
            // what is already buffered before it leaves.
            accepting_ = false;
            stopping_ = true;
            recording_.store(false, std::memory_order_relaxed);
        }
        work_.notify_all();
        room_.notify_all();
        // Joined with mutex_ released, because the writer needs it to take its last batches;
        // holding it here would deadlock.
        writer_.join();
        file_.reset();
    }
    return status();
}

RecordingStatus Recorder::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Recorder::flush() {
    std::unique_lock lock(mutex_);
    // Fixed at the call, so entries that keep arriving do not prolong the wait. With 10 accepted
    // and 7 settled it waits for 10, even if 50 have been accepted by then.
    const std::uint64_t target = accepted_;
    flush_asked_ = true;
    work_.notify_all();
    written_.wait(lock, [&] { return settled_ >= target || !status_.recording; });
}

void Recorder::record(const RecordingEntry& entry) {
    // Only a cheap early exit that spares the formatting; accept decides again under mutex_, since
    // the recording may end in between.
    if (!recording()) return;
    // Kept per thread, so its memory is reused from entry to entry and lines are formatted without
    // holding the lock.
    thread_local std::string line;
    line.clear();
    append_recording_line(line, entry);
    accept(line, 1);
}

void Recorder::record_notification(std::int64_t timestamp_us, std::string_view device, std::string_view uuid,
                                   std::uint16_t handle, std::string_view value) {
    if (!recording()) return;
    thread_local std::string line;
    line.clear();
    append_notification_line(line, timestamp_us, device, uuid, handle, value);
    accept(line, 1);
}

void Recorder::accept(std::string_view lines, std::uint64_t count) {
    std::unique_lock lock(mutex_);
    // The size is tested before the line is added, so the buffer can pass the limit by one line.
    // Ending the recording also wakes the waiters, whose entries are then dropped.
    room_.wait(lock, [&] { return !accepting_ || pending_.size() < kMostPendingBytes; });
    if (!accepting_) return;
    pending_ += lines;
    pending_entries_ += count;
    accepted_ += count;
    if (pending_.size() >= kBatchBytes) work_.notify_one();
}

void Recorder::write_loop() {
    std::string batch;
    for (;;) {
        std::uint64_t batch_entries = 0;
        {
            std::unique_lock lock(mutex_);
            // The timeout is what writes small amounts: accept does not wake the writer below
            // kBatchBytes, so a lone line waits for the tick.
            work_.wait_for(lock, kWriteTick,
                           [&] { return stopping_ || flush_asked_ || pending_.size() >= kBatchBytes; });
            flush_asked_ = false;
            // The writer leaves only once stopping_ is set and the buffer is empty, so entries
            // accepted before stop are still written.
            if (pending_.empty()) {
                if (stopping_) {
                    status_.recording = false;
                    written_.notify_all();
                    return;
                }
                written_.notify_all();
                continue;
            }
            // Swapping passes the text over without copying and gives recorders the emptied
            // string, whose memory is used again.
            batch.swap(pending_);
            pending_.clear();
            batch_entries = std::exchange(pending_entries_, 0);
        }
        // Recorders may go on filling the buffer while the append below runs without the lock.
        room_.notify_all();
        const auto appended = file_->append(batch);
        std::lock_guard lock(mutex_);
        if (!appended) {
            fail(batch, appended.error().written, appended.error().reason);
            return;
        }
        status_.bytes += batch.size();
        status_.entries += batch_entries;
        settled_ += batch_entries;
        batch.clear();
        written_.notify_all();
    }
}

void Recorder::fail(std::string_view batch, std::size_t written, std::string reason) {
    // For the batch "aa\nbbbb\n" with 5 bytes written, the last newline within them is at index 2,
    // so 3 bytes are kept and the partial second line is cut. Zero is handled apart because
    // written - 1 would wrap round and search the whole batch.
    const auto last_line_end = written == 0 ? std::string_view::npos : batch.rfind('\n', written - 1);
    const std::size_t kept = last_line_end == std::string_view::npos ? 0 : last_line_end + 1;
    file_->truncate(status_.bytes + kept);
    // Closed before the status says the recording stopped: a stopped recording keeps no file open (its
    // folder can be unmounted).
    file_.reset();
    status_.bytes += kept;
    status_.entries += line_count(batch.substr(0, kept));
    status_.recording = false;
    status_.error = std::move(reason);
    accepting_ = false;
    recording_.store(false, std::memory_order_relaxed);
    pending_.clear();
    pending_entries_ = 0;
    // Counts the lost entries as settled, so a waiting flush does not wait for lines that will
    // never be written.
    settled_ = accepted_;
    room_.notify_all();
    written_.notify_all();
}

}  // namespace tessaly
