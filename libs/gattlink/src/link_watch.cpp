/*
 * Keeps the watched identifiers in a mutex-guarded set, so when two threads close the same link at
 * once, one of them gets true.
 */
#include "link_watch.hpp"

namespace gattlink {

void LinkWatch::opened(std::string_view id) {
    std::lock_guard lock(mutex_);
    links_.emplace(id);
}

bool LinkWatch::close(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = links_.find(id);
    if (found == links_.end()) return false;
    links_.erase(found);
    return true;
}

std::vector<std::string> LinkWatch::open() const {
    std::lock_guard lock(mutex_);
    return {links_.begin(), links_.end()};
}

}  // namespace gattlink
