/*
 * Gathers finished lines in one buffer and hands them to the descriptor, at once for a terminal
 * and otherwise by the block.
 */
#include "line_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly_cli {

LineOutput::LineOutput(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {
    buffer_.reserve(kBlock + 4096);
}

LineOutput::~LineOutput() {
    flush();
}

void LineOutput::line(std::string_view text) {
    buffer_.append(text);
    end_line();
}

void LineOutput::end_line() {
    buffer_.push_back('\n');
    if (terminal_ || buffer_.size() >= kBlock) flush();
}

void LineOutput::flush() {
    std::size_t written = 0;
    // A write may take only part of the buffer, so each round resumes at the offset reached.
    while (written < buffer_.size() && !closed_ && error_.empty()) {
        const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
        } else if (errno == EPIPE) {
            closed_ = true;
        } else if (errno != EINTR) {
            error_ = std::strerror(errno);
        }
    }
    // Cleared after a failure too, so undeliverable lines don't pile up.
    buffer_.clear();
}

}  // namespace tessaly_cli
