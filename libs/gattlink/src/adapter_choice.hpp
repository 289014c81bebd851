// Which adapter the manager uses, and what the page is told about Bluetooth: the user's preferred
// adapter when it exists, else the central's first; and the state that follows from it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"

namespace gattlink {

// What one look at the central found.
struct AdapterLook {
    BleAdapterState state;
    std::shared_ptr<central::Adapter> chosen;  // null when no adapter can be used
};

class AdapterChoice {
  public:
    void prefer(std::string id);
    std::optional<std::string> preferred() const;

    // The preferred adapter among `adapters`, else the first; null when the list is empty.
    std::shared_ptr<central::Adapter> choose(
        const std::vector<std::shared_ptr<central::Adapter>>& adapters) const;

    // Asks the central for its adapters and their state. Adapters whose state cannot be read are
    // left out, as if they had already gone.
    AdapterLook look(central::Central& central) const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> preferred_;
};

}  // namespace gattlink
