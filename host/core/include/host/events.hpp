// The listeners pages registered through "plugin:event|listen", by window and event name.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Event names use only letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view event);

class EventListeners {
  public:
    void add(std::string_view window, std::string_view event, std::uint64_t id);
    void remove(std::string_view window, std::string_view event, std::uint64_t id);
    // A page that reloads loses its handlers; so do its registrations.
    void clear(std::string_view window);
    // Listener ids of `event` in `window`, in registration order.
    std::vector<std::uint64_t> of(std::string_view window, std::string_view event) const;

  private:
    using Key = std::pair<std::string, std::string>;  // window, event
    mutable std::mutex mutex_;
    std::map<Key, std::vector<std::uint64_t>> listeners_;
};

}  // namespace host
