#include "recording_csv.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace tessaly {

namespace {

std::string_view direction_label(std::string_view direction) {
    if (direction == "tx") return "TX";
    if (direction == "rx") return "RX";
    if (direction == "info") return "\u2500\u2500";
    return "\u2717";
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// 14:05:09.042 in local time, from the millisecond the entry's microsecond falls in.
std::string time_of_day(std::int64_t timestamp_us) {
    const std::int64_t ms = floor_div(timestamp_us, 1000);
    const std::time_t seconds = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms - floor_div(ms, 1000) * 1000));
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string log_csv_record(const RecordingEntry& entry) {
    std::string out = time_of_day(entry.timestamp_us);
    out += ',';
    out += direction_label(entry.direction);
    out += ",\"";
    for (const char c : entry.message) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::expected<std::uint64_t, std::string> write_recording_csv(const std::filesystem::path& recording,
                                                              const std::filesystem::path& csv) {
    std::ifstream in(recording, std::ios::binary);
    if (!in) return std::unexpected("Cannot read " + recording.string() + ": " + std::strerror(errno));
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(csv.c_str(), "wb"));
    if (!out) return std::unexpected("Cannot save " + csv.string() + ": " + std::strerror(errno));

    std::string text(kLogCsvHeader);
    std::uint64_t records = 0;
    std::uint64_t line_number = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++line_number;
        if (in.eof()) break;  // no line feed after it: cut short
        const auto entry = parse_recording_line(line);
        if (!entry) {
            return std::unexpected("Line " + std::to_string(line_number) + " of " + recording.string() +
                                   " is not a log entry: " + entry.error());
        }
        text += '\n';
        text += log_csv_record(*entry);
        ++records;
        if (text.size() >= 64 * 1024) {
            if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) break;
            text.clear();
        }
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() &&
                         std::fflush(out.get()) == 0 && !std::ferror(out.get());
    if (!written) return std::unexpected("Cannot save " + csv.string() + ": " + std::strerror(errno));
    return records;
}

}  // namespace tessaly
