// The links the manager opened: which devices it connected and has not disconnected, so that a link
// that drops by itself can be told from a disconnect of ours. Keyed by device identifier; several
// devices may be connected at once.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gattlink {

class LinkWatch {
  public:
    // A connect of ours succeeded.
    void opened(std::string_view id);
    // Ends the watch of a link (a disconnect of ours begins, or the drop has been reported); false when
    // it was not watched any more, so that one drop is reported once and a disconnect never as a loss.
    bool close(std::string_view id);
    // The identifiers of the links opened and not closed.
    std::vector<std::string> open() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> links_;
};

}  // namespace gattlink
