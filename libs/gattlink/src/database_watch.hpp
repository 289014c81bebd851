// The attribute databases the manager discovered: by device, the central's services_version() at that
// discovery, so that a database that changed since (Service Changed) is noticed once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace gattlink {

class DatabaseWatch {
  public:
    void discovered(std::string_view id, std::uint64_t version);
    // The device's discovery no longer stands (its link went down, it was forgotten).
    void forget(std::string_view id);
    // True once for each change: the device was discovered and its version is no longer the one
    // recorded, which `version` replaces.
    bool changed(std::string_view id, std::uint64_t version);

  private:
    std::mutex mutex_;
    std::map<std::string, std::uint64_t, std::less<>> versions_;
};

}  // namespace gattlink
