// A recording as the log's CSV export writes entries: the same header, times, labels and quoting,
// byte for byte, so that a recording and an exported log read alike.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "recording_entry.hpp"

namespace tessaly {

// "Timestamp,Direction,Message"
inline constexpr std::string_view kLogCsvHeader = "Timestamp,Direction,Message";

// One record: local time of day with milliseconds, the direction's label ("TX", "RX", "──", "✗")
// and the message in double quotes (quotes inside doubled), without a line end.
std::string log_csv_record(const RecordingEntry& entry);

// Writes the CSV of the recording at `recording` into the new file `csv`: the header and one record
// per line, joined by line feeds with none after the last. A last line without its line feed (cut
// short) is left out. The number of records, or why it failed.
std::expected<std::uint64_t, std::string> write_recording_csv(const std::filesystem::path& recording,
                                                              const std::filesystem::path& csv);

}  // namespace tessaly
