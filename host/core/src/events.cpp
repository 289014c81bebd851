/*
 * Keeps the listener ids for each pair of window and event name, in the order they were added, and
 * checks the spelling of event names. One mutex guards the map in every method that touches it.
 * Lookups return a copy of the ids, so callers can walk them without the lock while others add or
 * remove.
 */
#include "host/events.hpp"

#include <algorithm>

namespace host {

bool valid_event_name(std::string_view event) {
    return !event.empty() && std::ranges::all_of(event, [](char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void EventListeners::add(std::string_view window, std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto& ids = listeners_[Key(window, event)];
    // Adding the same id twice keeps one entry, so one remove is enough.
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
}

void EventListeners::remove(std::string_view window, std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = listeners_.find(Key(window, event));
    if (it == listeners_.end()) return;
    std::erase(it->second, id);
    // Dropping the emptied list keeps the map from growing with pairs that have no listeners left.
    if (it->second.empty()) listeners_.erase(it);
}

void EventListeners::clear(std::string_view window) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first.first == window; });
}

std::vector<std::uint64_t> EventListeners::of(std::string_view window, std::string_view event) const {
    std::lock_guard lock(mutex_);
    const auto it = listeners_.find(Key(window, event));
    return it == listeners_.end() ? std::vector<std::uint64_t>{} : it->second;
}

}  // namespace host
