/*
 * Sees that a command is answered no more than once: the first answer takes the sink out, and
 * later ones do nothing. A reply destroyed or overwritten with its sink still in place is
 * rejected.
 */
#include "host/reply.hpp"

#include <utility>

namespace host {

Reply::Reply(std::string command, std::unique_ptr<ReplySink> sink)
    : command_(std::move(command)), sink_(std::move(sink)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        // Must come before the moves, while command_ and sink_ still belong together.
        reject_unanswered();
        command_ = std::move(other.command_);
        sink_ = std::move(other.sink_);
    }
    return *this;
}

Reply::~Reply() {
    reject_unanswered();
}

void Reply::resolve_json(std::string json) {
    if (auto sink = std::exchange(sink_, nullptr)) sink->resolve(std::move(json));
}

void Reply::reject(std::string message) {
    if (auto sink = std::exchange(sink_, nullptr)) sink->reject(std::move(message));
}

void Reply::reject_unanswered() {
    if (sink_) reject("Command " + command_ + " ended without a reply");
}

}  // namespace host
