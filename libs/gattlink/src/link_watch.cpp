#include "link_watch.hpp"

namespace gattlink {

void LinkWatch::opened(std::string_view id, std::string name) {
    std::lock_guard lock(mutex_);
    links_.insert_or_assign(std::string(id), std::move(name));
}

bool LinkWatch::close(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = links_.find(id);
    if (found == links_.end()) return false;
    links_.erase(found);
    return true;
}

std::map<std::string, std::string> LinkWatch::open() const {
    std::lock_guard lock(mutex_);
    return {links_.begin(), links_.end()};
}

}  // namespace gattlink
