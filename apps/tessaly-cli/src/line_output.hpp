// Lines to a file descriptor (standard output), written in blocks: a terminal gets each line as it
// is finished, anything else (a pipe, a file) gets a block when it fills or when flush() is asked
// for, so a flood of lines costs few writes.
#pragma once

#include <string>
#include <string_view>

namespace tessaly_cli {

class LineOutput {
  public:
    explicit LineOutput(int fd);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // The line's text without its newline.
    void line(std::string_view text);
    // A line built in place: append to the returned buffer, then call end_line().
    std::string& begin_line() { return buffer_; }
    void end_line();
    void flush();

    // The reader went away (a closed pipe): what is written from then on is dropped.
    bool closed() const { return closed_; }
    // The error of a failed write other than a closed pipe ("No space left on device"), or empty.
    const std::string& error() const { return error_; }

  private:
    static constexpr std::size_t kBlock = 64 * 1024;

    int fd_;
    bool terminal_;
    bool closed_ = false;
    std::string error_;
    std::string buffer_;
};

}  // namespace tessaly_cli
