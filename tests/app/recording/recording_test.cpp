// The session recording: its commands behind the host's dispatch, the forwarder's notifications under
// a flood, a disk that fills up, and the recording's CSV export.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_shell.hpp"
#include "app_state.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/sim.hpp"
#include "host/host_harness.hpp"
#include "recorder.hpp"
#include "recording_csv.hpp"
#include "startup.hpp"
#include "support/eventually.hpp"
#include "support/temporary_folder.hpp"

namespace tessaly {
namespace {

using host::testing::Answer;
using tessaly_test::eventually;
using tessaly_test::TemporaryFolder;
namespace sim = gattlink::sim;

// Binary mode keeps the bytes as they are, for the comparisons with byte counts and exact texts
// below. A file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the lines without their newlines and demands that the text end with one. "a\nb" gives
// only "a" and fails the check, as the search stops at 2 of 3 characters; an empty text gives no
// lines and passes.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the text ends inside a line";
    return lines;
}

// The application together with the recorder that its state shares.
struct Shell {
    host::AppHandle app;
    std::shared_ptr<Recorder> recorder;
};

// The application without its window, recording into `folder` through `open`.
Shell make_shell(std::shared_ptr<gattlink::central::Central> central, const std::filesystem::path& folder,
                 RecordingFileOpener open = open_recording_file) {
    // make_app_shell calls the lambda before it returns, so capturing the local pointer by
    // reference is sound; the state takes a copy of it. The setup hook has not run yet, and a test
    // that needs notifications forwarded must run it.
    auto recorder = std::make_shared<Recorder>(folder, std::move(open));
    auto shell =
        testing::make_app_shell(std::move(central), [&](AppState& state) { state.recorder = recorder; });
    return {std::move(shell.app), std::move(recorder)};
}

Answer call(const Shell& shell, std::string_view command,
            const nlohmann::json& args = nlohmann::json::object()) {
    // The page may be null here because testing::call uses only the application's handle: the
    // answer comes from the posted message, not from the recording page.
    return testing::call({shell.app, nullptr}, command, args);
}

// Parses a successful answer as JSON. An error's text need not be JSON, so after the failed check
// it gives a null value instead of letting the parser throw.
nlohmann::json value_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
}

const std::string kFloodId = "F1:00:00:00:00:01";
const gattlink::Uuid kCounter = gattlink::Uuid::parse("f1000001-0000-4000-8000-000000000001").value();

// Notifies its n-th value as n in four bytes, big-endian, as fast as it is read.
sim::PeripheralBuilder flooding_counter() {
    sim::PeripheralBuilder builder(kFloodId);
    builder.name("Counter")
        .service(gattlink::Uuid::parse("f1000000-0000-4000-8000-000000000001").value())
        .characteristic(kCounter, gattlink::central::property::kNotify)
        .notifier(kCounter, std::chrono::microseconds(0), [](std::uint64_t n) {
            // The highest byte goes first, so n = 258 is sent as 00 00 01 02. Only the low 32 bits
            // of n are kept, far more than the test's notifications need.
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 24),
                                             static_cast<std::uint8_t>(n >> 16),
                                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        });
    return builder;
}

// Undoes flooding_counter's encoding: each byte moves the earlier ones up by eight bits, so
// "00000102" gives 1 * 256 + 2 = 258. Text that is not hex makes value() throw and fails the test.
std::uint32_t counter_value(const std::string& hex) {
    const auto bytes = gattlink::hex_to_bytes(hex).value();
    EXPECT_EQ(bytes.size(), 4u) << hex;
    std::uint32_t n = 0;
    for (const auto byte : bytes) n = (n << 8) | byte;
    return n;
}

// Runs the whole path from the simulated device through the manager's event channel and the
// recorder to the file, then reads the file back line by line. The device numbers its
// notifications, so a loss, a repeat or a swap shows as a break in the count.
TEST(Recording, AFloodOfNotificationsIsRecordedCompleteAndInOrderBesideThePagesEntries) {
    const TemporaryFolder folder("tessaly-recording");
    auto central = std::make_shared<sim::SimCentral>();
    central->add(flooding_counter());
    const Shell shell = make_shell(central, folder.path());
    // The setup hook owns the receiving end of the event channel; without it the notifications
    // would not be taken from there.
    ASSERT_TRUE(shell.app->run_setup().has_value());
    const nlohmann::json counter{{"deviceId", kFloodId}, {"charUuid", kCounter.to_string()}};
    // The order matters: the device is connected and its services discovered before the
    // subscription, and the recording starts before it too, so the flood's first notifications
    // already find a running recording.
    for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"init_ble", nlohmann::json::object()},
             {"get_devices", nlohmann::json::object()},
             {"connect_device", {{"id", kFloodId}}},
             {"discover_services", {{"id", kFloodId}}},
             {"start_recording", nlohmann::json::object()},
             {"subscribe_characteristic", counter},
         }) {
        EXPECT_TRUE(call(shell, command, args).ok) << command;
    }
    // The page gives milliseconds, while the recording keeps microseconds: 1740820530042 must come
    // back from the file as 1740820530042000.
    const nlohmann::json page_entry{
        {"timestamp", 1740820530042}, {"direction", "info"}, {"message", "Subscribed to notifications"}};
    // The answer is the number of entries the recorder took.
    EXPECT_EQ(call(shell, "record_entries", {{"entries", {page_entry}}}), host::testing::ok("1"));
    // A hundred times what the page's log keeps, in many of the recorder's batches.
    ASSERT_TRUE(
        eventually([&] { return value_of(call(shell, "get_recording_status"))["entries"] > 50'000; }));
    EXPECT_TRUE(call(shell, "unsubscribe_characteristic", counter).ok);
    // The flood goes on past the awaited count, so the final number is not known beforehand. The
    // answer to stop is compared with the file instead: its bytes and entries must match what is
    // on disk by the time it arrives.
    const auto stopped = value_of(call(shell, "stop_recording"));

    EXPECT_EQ(stopped["recording"], false);
    EXPECT_EQ(stopped["error"], nullptr);
    const std::filesystem::path file = stopped["file"].get<std::string>();
    EXPECT_EQ(file.parent_path(), folder.path());
    EXPECT_TRUE(file.filename().string().starts_with("tessaly-session-")) << file;
    EXPECT_EQ(file.extension(), ".jsonl");
    const std::string text = read_file(file);
    EXPECT_EQ(stopped["bytes"], text.size());
    const auto lines = lines_of(text);
    EXPECT_EQ(stopped["entries"], lines.size());

    std::size_t page_entries = 0;
    // Empty until the first notification, so the count may begin at any number; only the steps
    // after it are checked.
    std::optional<std::uint32_t> previous;
    std::size_t breaks = 0;
    for (const auto& line : lines) {
        const auto entry = parse_recording_line(line);
        ASSERT_TRUE(entry.has_value()) << line;
        // The device's notifications are recorded as "rx", so an "info" line can only be the
        // page's entry. It may stand anywhere among them and does not interrupt the count.
        if (entry->direction == "info") {
            ++page_entries;
            EXPECT_EQ(*entry, (RecordingEntry{.timestamp_us = 1740820530042000,
                                              .direction = "info",
                                              .device = std::nullopt,
                                              .uuid = std::nullopt,
                                              .handle = std::nullopt,
                                              .value = std::nullopt,
                                              .message = "Subscribed to notifications"}));
            continue;
        }
        ASSERT_EQ(entry->direction, "rx") << line;
        ASSERT_EQ(entry->device, kFloodId);
        ASSERT_EQ(entry->uuid, kCounter.to_string());
        ASSERT_EQ(entry->handle, 0x0003);
        // The message repeats the UUID and the hex value that the line also carries as fields of
        // their own.
        ASSERT_EQ(entry->message, "Notify " + kCounter.to_string() + ": " + entry->value.value());
        const auto n = counter_value(*entry->value);
        // The numbers 5, 6, 8, 9 count one break, at 8. A repeated number or a step back counts as
        // well.
        if (previous && n != *previous + 1) ++breaks;
        previous = n;
    }
    EXPECT_EQ(page_entries, 1u);
    EXPECT_EQ(breaks, 0u) << "notifications lost, repeated or out of order";
    EXPECT_GT(lines.size(), 50'000u);
}

// A disk with `room` bytes left: a write stops where it runs out, as write(2) does on a full disk.
class FullDisk final : public RecordingFile {
  public:
    // Takes over the real file and passes on to it only what the room allows, so the bytes before
    // the failure do reach the disk.
    FullDisk(std::unique_ptr<RecordingFile> file, std::size_t room) : file_(std::move(file)), room_(room) {}

    std::expected<void, WriteFailure> append(std::string_view bytes) override {
        // With 10 bytes of room, a first append of 8 fits and leaves 2; a second of 8 writes 2 and
        // fails. The failure carries that 2, so the caller learns how much of its text is in the
        // file.
        const std::size_t fits = std::min(room_, bytes.size());
        EXPECT_TRUE(file_->append(bytes.substr(0, fits)).has_value());
        room_ -= fits;
        if (fits < bytes.size()) return std::unexpected(WriteFailure{fits, "No space left on device"});
        return {};
    }
    // Cutting the file does not give the room back: after a failed append the room is 0, and a
    // later append of even one byte fails too.
    void truncate(std::uint64_t size) override { file_->truncate(size); }

  private:
    std::unique_ptr<RecordingFile> file_;
    std::size_t room_;
};

// The number goes into the timestamp, the value and the message, which makes every entry distinct.
// The quotes in the message have to be escaped in the JSON. The lines differ in length, by
// direction and by the digits of n, so sizes must be added up line by line.
RecordingEntry numbered_entry(int n) {
    return {.timestamp_us = 1740820530042000 + n,
            .direction = n % 2 ? "tx" : "error",
            .device = "AA:BB:CC:DD:EE:01",
            .uuid = std::nullopt,
            .handle = std::nullopt,
            .value = std::to_string(n),
            .message = "Entry \"" + std::to_string(n) + "\""};
}

// Fills the disk at chosen points inside or between lines and demands that the file hold whole
// lines only. The entries are formatted here as well, so the expected contents and the room for
// each case come from the same lines.
TEST(Recording, AFullDiskStopsTheRecordingWithTheFileValidUpToItsLastLine) {
    constexpr int kEntries = 40;
    std::vector<std::string> lines;
    for (int n = 0; n < kEntries; ++n) {
        std::string line;
        append_recording_line(line, numbered_entry(n));
        lines.push_back(line);
    }
    // The size of the first `count` lines.
    const auto size_of = [&](std::size_t count) {
        std::size_t size = 0;
        for (std::size_t i = 0; i < count; ++i) size += lines[i].size();
        return size;
    };
    // A line counts as whole only with its newline: room for two lines but one byte holds all the
    // visible text of the second, yet keeps just the first. With three bytes of the tenth line
    // written, the file must be cut back to nine lines.
    const struct {
        const char* name;
        std::size_t room;
        std::size_t whole_lines;
    } cases[] = {
        {"no room at all", 0, 0},
        {"room for part of the first line", size_of(1) / 2, 0},
        {"room for exactly one line", size_of(1), 1},
        {"room for two lines but one byte", size_of(2) - 1, 1},
        {"room ending inside the tenth line", size_of(9) + 3, 9},
        {"room for every line but the last", size_of(kEntries - 1), kEntries - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder("tessaly-recording");
        // The recorder gets its file through this opener, which puts the real file behind a disk
        // of the case's size. The lambda refers to the loop's row, which outlives the recorder.
        Recorder recorder(folder.path(),
                          [&](const std::filesystem::path& path)
                              -> std::expected<std::unique_ptr<RecordingFile>, std::string> {
                              auto file = open_recording_file(path);
                              if (!file) return std::unexpected(file.error());
                              return std::make_unique<FullDisk>(std::move(*file), c.room);
                          });
        const auto started = recorder.start(std::chrono::system_clock::now());
        ASSERT_TRUE(started.has_value()) << started.error().text;
        for (int n = 0; n < kEntries; ++n) recorder.record(numbered_entry(n));
        // The status is read below without waiting, so flush() may return only after the entries
        // have been written or the write has failed.
        recorder.flush();
        // Offered after the failure, this entry must change neither the file nor the counts.
        recorder.record(numbered_entry(kEntries));

        std::string expected;
        for (std::size_t i = 0; i < c.whole_lines; ++i) expected += lines[i];
        const auto status = recorder.status();
        // Entries and bytes tell what the file holds, not how many entries were offered: with room
        // for one line and a byte short of the second, they are 1 and that line's size.
        EXPECT_EQ(status, (RecordingStatus{false, c.whole_lines, expected.size(), started->file,
                                           "No space left on device"}));
        EXPECT_EQ(read_file(*started->file), expected);
        EXPECT_FALSE(recorder.recording());
        // Stopping a recording that has already ended answers the same status again, with its
        // error.
        EXPECT_EQ(recorder.stop(), status);

        // The next recording starts afresh, in a file of its own.
        const auto again = recorder.start(std::chrono::system_clock::now());
        // This start can fall in the same second as the first, so the name must differ even when
        // the time does not. The old error must be gone as well.
        ASSERT_TRUE(again.has_value()) << again.error().text;
        EXPECT_NE(again->file, started->file);
        EXPECT_EQ(again->error, std::nullopt);
    }
}

// How many of this process's descriptors are open on `file`.
std::size_t descriptors_open_on(const std::filesystem::path& file) {
    // /proc/self/fd has one symlink for each open descriptor, leading to the file it is open on.
    // The kernel gives the resolved path, so `file` matches only when it is absolute and free of
    // symlinks. A link that cannot be read gives an empty path and is not counted.
    std::size_t open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == file) ++open;
    }
    return open;
}

// The recorder is still alive at the last check, so the file must be closed by the failure itself
// rather than by a destructor.
TEST(Recording, ARecordingStoppedByAFailedWriteKeepsItsFileOpenNoLonger) {
    const TemporaryFolder folder("tessaly-recording");
    Recorder recorder(
        folder.path(),
        [](const std::filesystem::path& path) -> std::expected<std::unique_ptr<RecordingFile>, std::string> {
            auto file = open_recording_file(path);
            if (!file) return std::unexpected(file.error());
            return std::make_unique<FullDisk>(std::move(*file), 0);
        });
    const auto started = recorder.start(std::chrono::system_clock::now());
    ASSERT_TRUE(started.has_value()) << started.error().text;
    // Shows that the count does find the file while it is recorded into; without this, the 0 at
    // the end would prove nothing.
    EXPECT_EQ(descriptors_open_on(*started->file), 1u);
    recorder.record(numbered_entry(1));
    recorder.flush();
    // Makes sure that the write has failed before the descriptors are counted.
    ASSERT_EQ(recorder.status().error, "No space left on device");
    // Nothing holds the stopped recording's folder busy: it could be unmounted now.
    EXPECT_EQ(descriptors_open_on(*started->file), 0u);
}

// Uses a real failing device instead of FullDisk: Linux opens /dev/full for writing but answers
// every write with "No space left on device". The failure has to travel from the system call to
// the status the page asks for.
TEST(Recording, AWriteToAFullDeviceEndsTheRecordingAndTheStatusSaysWhy) {
    const TemporaryFolder folder("tessaly-recording");
    auto central = std::make_shared<sim::SimCentral>();
    const Shell shell = make_shell(central, folder.path(), [](const std::filesystem::path&) {
        // The opener ignores the path it is given, so the status still names the session file
        // although nothing is written there. The result is spelled out as the opener's return type
        // because the lambda would otherwise return a pointer to DescriptorFile.
        return std::expected<std::unique_ptr<RecordingFile>, std::string>(
            std::make_unique<DescriptorFile>(::open("/dev/full", O_WRONLY | O_CLOEXEC)));
    });
    const auto started = value_of(call(shell, "start_recording"));
    EXPECT_EQ(started["recording"], true);
    const nlohmann::json entry{{"timestamp", 1}, {"direction", "tx"}, {"message", "BLE scan started"}};
    // The entry is accepted, hence "1", before the device has refused it; the failure shows only
    // in a later status.
    EXPECT_EQ(call(shell, "record_entries", {{"entries", {entry}}}), host::testing::ok("1"));
    nlohmann::json status;
    // The page's commands offer no flush, so the status is asked for until the recording has
    // ended. The last answer stays in `status` for the checks below.
    ASSERT_TRUE(eventually([&] {
        status = value_of(call(shell, "get_recording_status"));
        return status["recording"] == false;
    }));
    EXPECT_EQ(status, (nlohmann::json{{"recording", false},
                                      {"entries", 0},
                                      {"bytes", 0},
                                      {"file", started["file"]},
                                      {"error", "No space left on device"}}));
    // Entries sent after the end are not an error: the command succeeds and says that it took 0.
    EXPECT_EQ(call(shell, "record_entries", {{"entries", {entry}}}), host::testing::ok("0"));
    EXPECT_EQ(value_of(call(shell, "stop_recording")), status);
}

// Goes through the commands in each state: with no recording yet, while one runs, and after it
// stops. The texts are compared whole, because the page receives them as they stand.
TEST(Recording, CommandsAnswerWithTheirStatusAndExactErrorTexts) {
    const TemporaryFolder folder("tessaly-recording");
    const Shell shell = make_shell(std::make_shared<sim::SimCentral>(), folder.path());
    const nlohmann::json idle{
        {"recording", false}, {"entries", 0}, {"bytes", 0}, {"file", nullptr}, {"error", nullptr}};
    EXPECT_EQ(value_of(call(shell, "get_recording_status")), idle);
    // Stopping with nothing to stop is no error and answers the idle status, whereas exporting
    // without any recording is one.
    EXPECT_EQ(value_of(call(shell, "stop_recording")), idle);
    EXPECT_EQ(call(shell, "export_recording_csv"), host::testing::error("No recording to export"));
    const nlohmann::json entry{{"timestamp", 1}, {"direction", "tx"}, {"message", "m"}};
    EXPECT_EQ(call(shell, "record_entries", {{"entries", {entry}}}), host::testing::ok("0"));

    const auto started = value_of(call(shell, "start_recording"));
    EXPECT_EQ(started["recording"], true);
    // The refused start must leave the running recording alone: the status at the end still names
    // the first file.
    EXPECT_EQ(call(shell, "start_recording"), host::testing::error("A recording is already running"));
    // Entries are numbered from 0 in the errors. Two rows put a good entry before the bad one, so
    // a batch recorded entry by entry would leave that first one in the file. Direction is
    // case-sensitive, and a handle must be a JSON number: the text "0x0003" is refused like 0.
    const struct {
        nlohmann::json args;
        std::string error;
    } rejected[] = {
        {nlohmann::json::object(),
         "invalid args `entries` for command `record_entries`: command record_entries missing required key "
         "entries"},
        {{{"entries", "x"}},
         "invalid args `entries` for command `record_entries`: expected an array of log entries"},
        {{{"entries", {entry, 5}}},
         "invalid args `entries` for command `record_entries`: entry 1: expected an object"},
        {{{"entries", {{{"direction", "tx"}, {"message", "m"}}}}},
         "invalid args `entries` for command `record_entries`: entry 0: timestamp must be a number of "
         "milliseconds"},
        {{{"entries", {{{"timestamp", 1}, {"direction", "TX"}, {"message", "m"}}}}},
         R"(invalid args `entries` for command `record_entries`: entry 0: direction must be "tx", "rx", "info" or "error")"},
        {{{"entries", {{{"timestamp", 1}, {"direction", "rx"}, {"message", 3}}}}},
         "invalid args `entries` for command `record_entries`: entry 0: message must be text"},
        {{{"entries", {entry, {{"timestamp", 1}, {"direction", "rx"}, {"message", "m"}, {"handle", 0}}}}},
         "invalid args `entries` for command `record_entries`: entry 1: handle is not a whole number from 1 "
         "to "
         "65535"},
        {{{"entries", {{{"timestamp", 1}, {"direction", "rx"}, {"message", "m"}, {"handle", "0x0003"}}}}},
         "invalid args `entries` for command `record_entries`: entry 0: handle is not a whole number from 1 "
         "to "
         "65535"},
    };
    for (const auto& c : rejected)
        EXPECT_EQ(call(shell, "record_entries", c.args), host::testing::error(c.error)) << c.args;

    const auto stopped = value_of(call(shell, "stop_recording"));
    EXPECT_EQ(stopped, (nlohmann::json{{"recording", false},
                                       {"entries", 0},
                                       {"bytes", 0},
                                       {"file", started["file"]},
                                       {"error", nullptr}}))
        << "a rejected batch records none of its entries";
    // The file was created when the recording started and has stayed empty.
    EXPECT_EQ(read_file(started["file"].get<std::string>()), "");
}

// Two characteristics with one UUID are told apart by the handle each line carries.
TEST(Recording, ALineNamesTheInstanceByItsHandle) {
    const RecordingEntry entry{.timestamp_us = 1,
                               .direction = "rx",
                               .device = "d",
                               .uuid = "u",
                               .handle = 0x000c,
                               .value = "01",
                               .message = "m"};
    std::string line;
    append_recording_line(line, entry);
    EXPECT_EQ(
        line,
        R"({"timestamp":1,"direction":"rx","device":"d","uuid":"u","handle":12,"value":"01","message":"m"})"
        "\n");
    // The parser takes a line without its newline, and parsing must give back every field of the
    // entry that was written.
    EXPECT_EQ(parse_recording_line(line.substr(0, line.size() - 1)), entry);
    line.clear();
    // Appends to the text it is given, hence the clear() before it. A handle of 0 means that there
    // is none and is written as null; the message is put together from the UUID and the value.
    append_notification_line(line, 2, "d", "u", 0, "02");
    EXPECT_EQ(
        line,
        R"({"timestamp":2,"direction":"rx","device":"d","uuid":"u","handle":null,"value":"02","message":"Notify u: 02"})"
        "\n");
    // The outer result says whether the line can be read, the inner optional whether it has a
    // handle; a missing key and null both give none. The range must be checked before the number
    // is narrowed to 16 bits, where 65536 would become 0 and -3 would become 65533.
    const struct {
        std::string line;
        std::expected<std::optional<std::uint16_t>, std::string> handle;
    } cases[] = {
        {R"({"timestamp":1,"direction":"rx","message":"m"})", std::nullopt},
        {R"({"timestamp":1,"direction":"rx","handle":null,"message":"m"})", std::nullopt},
        {R"({"timestamp":1,"direction":"rx","handle":65535,"message":"m"})", 0xffff},
        {R"({"timestamp":1,"direction":"rx","handle":65536,"message":"m"})",
         std::unexpected("handle is not a whole number from 1 to 65535")},
        {R"({"timestamp":1,"direction":"rx","handle":-3,"message":"m"})",
         std::unexpected("handle is not a whole number from 1 to 65535")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse_recording_line(c.line);
        // Asks whether the row expects the line to be readable, not whether it expects a handle:
        // rows with std::nullopt take this branch too.
        if (c.handle) {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
            EXPECT_EQ(parsed->handle, *c.handle);
        } else {
            EXPECT_EQ(parsed.error(), c.handle.error());
        }
    }
}

// The log's CSV export and the recording's, for the same entries, read from one fixture the page's
// tests check buildCsv against too.
TEST(Recording, ExportedAsCsvItIsByteForByteTheLogsExportOfTheSameEntries) {
    // The fixture holds the time zone, the entries and the finished CSV text. The records show
    // local time, so the zone has to be set, and tzset() called, before anything is exported.
    const auto fixture = nlohmann::json::parse(read_file(TESSALY_APP_FIXTURES "/log_csv.json"));
    ::setenv("TZ", fixture["zone"].get<std::string>().c_str(), 1);
    ::tzset();
    const TemporaryFolder folder("tessaly-recording");
    const Shell shell = make_shell(std::make_shared<sim::SimCentral>(), folder.path());
    const auto started = value_of(call(shell, "start_recording"));
    EXPECT_EQ(call(shell, "record_entries", {{"entries", fixture["entries"]}}),
              host::testing::ok(std::to_string(fixture["entries"].size())));

    // The recording is still running, so the export must also include entries that were accepted
    // only just before.
    const auto exported = value_of(call(shell, "export_recording_csv"));
    const std::filesystem::path csv = exported["file"].get<std::string>();
    // The export lies in the recording's folder under the session file's name, with .csv in place
    // of .jsonl.
    std::filesystem::path expected_name =
        std::filesystem::path(started["file"].get<std::string>()).filename();
    expected_name.replace_extension(".csv");
    EXPECT_EQ(csv, folder.path() / expected_name);
    EXPECT_EQ(read_file(csv), fixture["csv"].get<std::string>());

    // Exported again, it takes the next free name and holds the same text.
    const std::filesystem::path again =
        value_of(call(shell, "export_recording_csv"))["file"].get<std::string>();
    EXPECT_NE(again, csv);
    EXPECT_EQ(read_file(again), fixture["csv"].get<std::string>());
}

// The zone is five and a half hours ahead of UTC, so the epoch falls at 05:30:00 and the rows'
// times can be worked out by hand.
TEST(Recording, ACsvRecordTakesTheMillisecondItsMicrosecondFallsIn) {
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    // Microseconds are rounded down, also before 1970. 42,999 µs into the second stays at .042.
    // For -1 the millisecond is -1, giving 05:29:59.999, where cutting towards zero would give
    // 05:30:00.000; for -1001 it is -2, giving .998.
    const struct {
        std::int64_t timestamp_us;
        std::string record;
    } cases[] = {
        {1740820530042999, R"(14:45:30.042,RX,"m")"},
        {1740820530042000, R"(14:45:30.042,RX,"m")"},
        {1740820530043001, R"(14:45:30.043,RX,"m")"},
        {-1, R"(05:29:59.999,RX,"m")"},
        {-1001, R"(05:29:59.998,RX,"m")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_csv_record({.timestamp_us = c.timestamp_us,
                                  .direction = "rx",
                                  .device = std::nullopt,
                                  .uuid = std::nullopt,
                                  .handle = std::nullopt,
                                  .value = std::nullopt,
                                  .message = "m"}),
                  c.record)
            << c.timestamp_us;
    }
}

}  // namespace
}  // namespace tessaly
